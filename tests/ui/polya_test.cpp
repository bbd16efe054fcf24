// Поля ввода при русской раскладке: Ctrl+V и Ctrl+A по физическим клавишам.
#include <gtest/gtest.h>
// Xlib после gtest: его макрос None ломает заголовки gtest.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include "ui/polya.h"
#include "ui/tk.h"

namespace {

using lad::ui::Tk;

// Раскладка с кириллицей на клавишах V и A; по выходу — прежняя.
class CyrillicKeys {
public:
    explicit CyrillicKeys(Display* d) : d_(d) {
        for (int code : {55, 38}) {
            int n = 0;
            KeySym* syms = XGetKeyboardMapping(d_, static_cast<KeyCode>(code), 1, &n);
            saved_.push_back({code, std::vector<KeySym>(syms, syms + n)});
            XFree(syms);
        }
        set(55, {XK_Cyrillic_em, XK_Cyrillic_EM});
        set(38, {XK_Cyrillic_ef, XK_Cyrillic_EF});
        XSync(d_, False);
    }
    ~CyrillicKeys() {
        for (auto& [code, syms] : saved_) set(code, syms);
        XSync(d_, False);
    }

private:
    void set(int code, std::vector<KeySym> syms) {
        XChangeKeyboardMapping(d_, code, static_cast<int>(syms.size()), syms.data(), 1);
    }
    Display* d_;
    std::vector<std::pair<int, std::vector<KeySym>>> saved_;
};

void pump(Tk& tk, int ms) {
    for (int i = 0; i < ms / 5; ++i) {
        tk.update();
        usleep(5000);
    }
}

void ctrl_key(Display* d, int code) {
    KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
    XTestFakeKeyEvent(d, ctrl, True, 0);
    XTestFakeKeyEvent(d, static_cast<KeyCode>(code), True, 0);
    XTestFakeKeyEvent(d, static_cast<KeyCode>(code), False, 0);
    XTestFakeKeyEvent(d, ctrl, False, 0);
    XSync(d, False);
}

TEST(Polya, ClipboardKeysWorkWithCyrillicLayout) {
    auto tk = Tk::create();
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    auto layout = std::make_unique<CyrillicKeys>(d);
    lad::ui::pochinit_vstavku(*tk);
    tk->call({"entry", ".e"});
    tk->call({"text", ".t", "-height", "3"});
    tk->call({"pack", ".e", ".t"});
    tk->call({"wm", "geometry", ".", "+0+0"});
    pump(*tk, 200);

    const std::string text = "вставка [exec x] 😀";
    tk->call({"clipboard", "clear"});
    tk->call({"clipboard", "append", "--", text});

    tk->call({"focus", "-force", ".e"});
    pump(*tk, 100);
    ctrl_key(d, 55);  // Ctrl + «м» на месте V
    pump(*tk, 200);
    EXPECT_EQ(tk->call({".e", "get"}), text);

    ctrl_key(d, 38);  // Ctrl + «ф» на месте A: выделить всё
    pump(*tk, 200);
    EXPECT_EQ(tk->call({".e", "selection", "present"}), "1");
    EXPECT_EQ(tk->call({".e", "index", "insert"}), tk->call({".e", "index", "end"}));

    tk->call({".t", "insert", "1.0", "две\nстроки"});
    tk->call({"focus", "-force", ".t"});
    pump(*tk, 100);
    ctrl_key(d, 38);
    pump(*tk, 200);
    EXPECT_EQ(tk->call({".t", "get", "sel.first", "sel.last"}), "две\nстроки");
    layout.reset();
    XCloseDisplay(d);
}

}  // namespace
