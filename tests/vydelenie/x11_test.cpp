// Выделенное на настоящем X (свой Xvfb на каждую проверку): выделение Tk в
// другом процессе читается из PRIMARY без единой клавиши, а буфер обмена
// по-прежнему отдаёт цели прежнего владельца; путь Ctrl+C против поля Tk с
// -exportselection 0 приносит выделение, а без выделения после трёх попыток
// возвращает прежний буфер со всеми целями — и никогда не MARKER; выделение
// слова в xterm двойным щелчком читается так же, и xterm не получает ^C.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "delivery/test_app.h"
#include "delivery/x_sreda.h"
#include "hotkeys/hotkeys.h"
#include "platform/clipboard.h"
#include "platform/input.h"
#include "platform/okna_sistemy.h"
#include "speech/vydelenie.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace lad {
namespace {

using test::Protsess;
using test::v_hex;

class XVydelenie : public ::testing::Test {
  protected:
    XVydelenie()
        : app(real_clock()),
          clip(platform::make_clipboard()),
          input(platform::make_input()),
          klav(*input, app.clock()),
          bufer(*clip, app.clock()) {}

    std::unique_ptr<Vydelenie> vydelenie(bool primary) {
        VydelenieSvyazi s;
        s.primary = primary;
        s.speak = [this](const std::string& t, const std::string& l) {
            std::lock_guard lock(mu);
            prochitano.emplace_back(t, l);
        };
        return std::make_unique<Vydelenie>(app, bufer, klav, *input, std::move(s));
    }

    static std::optional<std::string> vid(const platform::ClipSnimok& s, const std::string& imya) {
        for (const auto& v : s.vidy)
            if (v.imya == imya) return v.dannye;
        return std::nullopt;
    }

    static std::vector<std::string> klavishi(Protsess& p) {
        std::vector<std::string> r;
        for (auto& s : p.stroki())
            if (s.rfind("KEY ", 0) == 0) r.push_back(s);
        return r;
    }

    test::XSreda sreda;
    test::TestApp app;
    std::unique_ptr<platform::Clipboard> clip;
    std::unique_ptr<platform::Input> input;
    Klaviatura klav;
    Bufer_ bufer;
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> prochitano;
};

const std::string TEKST = "Выделенный текст в окне Tk";

TEST_F(XVydelenie, TkSelectionIsReadFromPrimaryWithoutKeys) {
    Protsess tk({"wish", LAD_TK_PRIEMNIK, "vydelenie", "1", v_hex(TEKST)});
    ASSERT_TRUE(tk.zhdat("READY", 10));
    tk.poslat("clip " + v_hex("прежний буфер"));
    ASSERT_TRUE(tk.zhdat("OWNED", 5));
    auto v = vydelenie(true);
    // Буфер занят позже выделения: выделения нет.
    EXPECT_FALSE(v->copy_selection().got);
    tk.poslat("sel");
    ASSERT_TRUE(tk.zhdat("SELECTED", 5));
    // Настоящая горячая клавиша: отпускание Ctrl+Alt+R читает выделенное.
    HotkeyManager hk;
    hk.bind("ctrl+alt+r", {}, [&] { v->speak_selection(); });
    ASSERT_EQ(hk.start(), "");
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    for (KeySym k : {XK_Control_L, XK_Alt_L, XK_r})
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
    for (KeySym k : {XK_r, XK_Alt_L, XK_Control_L})
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), False, CurrentTime);
    XFlush(d);
    ASSERT_TRUE(test::dozhdatsya([&] {
        std::lock_guard lock(mu);
        return !prochitano.empty();
    }));
    v->wait_idle();
    XCloseDisplay(d);
    ASSERT_EQ(prochitano.size(), 1u);
    EXPECT_EQ(prochitano[0].first, TEKST);
    // Буфер не тронут: его цели отдаёт всё тот же Tk.
    auto snimok = bufer.snapshot("проверка");
    EXPECT_EQ(vid(snimok, "application/x-svoy"), "svoy");
    EXPECT_EQ(clip->get_text(), "прежний буфер");
    usleep(200 * 1000);
    // До окна доходят только модификаторы самого сочетания: ни «r», ни Ctrl+C.
    for (const auto& k : klavishi(tk)) EXPECT_TRUE(k == "KEY Control_L" || k == "KEY Alt_L") << k;
}

// Выделили до запуска программы: событий о нём не было, время занятия
// спрашивается у владельца; буфер, занятый позже другим процессом, важнее.
TEST_F(XVydelenie, SelectionMadeBeforeStartIsRead) {
    Protsess tk({"wish", LAD_TK_PRIEMNIK, "vydelenie", "1", v_hex(TEKST)});
    ASSERT_TRUE(tk.zhdat("READY", 10));
    tk.poslat("sel");
    ASSERT_TRUE(tk.zhdat("SELECTED", 5));
    EXPECT_EQ(platform::make_clipboard()->selection_text(), TEKST);

    const std::string fayl = "/tmp/lad_vladet_" + std::to_string(::getpid());
    std::ofstream(fayl) << "позже";
    usleep(50 * 1000);
    Protsess vladelets({"wish", LAD_TK_PRIEMNIK, "vladet", fayl});
    ASSERT_TRUE(vladelets.zhdat("OWNED", 10));
    EXPECT_FALSE(platform::make_clipboard()->selection_text());
    std::remove(fayl.c_str());
}

TEST_F(XVydelenie, CtrlCRouteAgainstTkWithoutExportedSelection) {
    Protsess tk({"wish", LAD_TK_PRIEMNIK, "vydelenie", "0", v_hex(TEKST)});
    ASSERT_TRUE(tk.zhdat("READY", 10));
    tk.poslat("clip " + v_hex("прежний буфер"));
    ASSERT_TRUE(tk.zhdat("OWNED", 5));
    tk.poslat("sel");
    ASSERT_TRUE(tk.zhdat("SELECTED", 5));
    // PRIMARY пуст: Tk не отдаёт выделение.
    EXPECT_FALSE(clip->selection_text());
    auto v = vydelenie(false);
    auto k = v->copy_selection();
    EXPECT_TRUE(k.got);
    EXPECT_EQ(k.text, TEKST);
    EXPECT_TRUE(tk.zhdat("KEY c", 5));

    // Без выделения: три попытки, затем прежний буфер со своей целью.
    size_t bylo = tk.stroki().size();
    tk.poslat("clip " + v_hex("прежний буфер"));
    ASSERT_TRUE(tk.zhdat("OWNED", 5, bylo));
    tk.poslat("unsel");
    ASSERT_TRUE(tk.zhdat("UNSELECTED", 5));
    k = v->copy_selection();
    EXPECT_FALSE(k.got);
    EXPECT_EQ(clip->get_text(), "прежний буфер");
    EXPECT_EQ(vid(bufer.snapshot("проверка"), "application/x-svoy"), "svoy");

    // Чтение и перевод разом: MARKER не остаётся.
    std::thread a([&] { v->copy_selection(); });
    std::thread b([&] { v->copy_selection(); });
    a.join();
    b.join();
    EXPECT_EQ(clip->get_text(), "прежний буфер");
    EXPECT_EQ(vid(bufer.snapshot("проверка"), "application/x-svoy"), "svoy");
}

TEST_F(XVydelenie, XtermWordSelectedByDoubleClick) {
    const std::string fayl = "/tmp/lad_xterm_" + std::to_string(::getpid());
    std::remove(fayl.c_str());
    // Терминал пишет в файл каждое прерывание (^C).
    Protsess xterm(
        {"xterm", "-geometry", "40x5+0+0", "-fn", "fixed", "-e", "sh", "-c",
         "trap 'echo INT >> " + fayl + "' INT; printf 'proverka\\n'; while :; do sleep 0.1; done"});
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // Окно появилось и напечатало слово; двойной щелчок по его началу.
    ASSERT_TRUE(test::dozhdatsya(
        [&] {
            Window root_ret, parent;
            Window* deti = nullptr;
            unsigned n = 0;
            XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &deti, &n);
            if (deti) XFree(deti);
            return n > 1;
        },
        10));
    auto v = vydelenie(true);
    usleep(800 * 1000);
    std::optional<std::string> slovo;
    for (int popytka = 0; popytka < 10 && !slovo; ++popytka) {
        XTestFakeMotionEvent(d, -1, 12, 6, CurrentTime);
        for (int i = 0; i < 2; ++i) {
            XTestFakeButtonEvent(d, 1, True, CurrentTime);
            XTestFakeButtonEvent(d, 1, False, CurrentTime);
        }
        XFlush(d);
        test::dozhdatsya([&] { return (slovo = clip->selection_text()).has_value(); }, 1);
    }
    ASSERT_TRUE(slovo);
    auto k = v->copy_selection();
    EXPECT_TRUE(k.got);
    EXPECT_EQ(k.text, "proverka");
    usleep(300 * 1000);
    EXPECT_FALSE(std::ifstream(fayl).good()) << "терминал получил прерывание";
    XCloseDisplay(d);
    std::remove(fayl.c_str());
}

}  // namespace
}  // namespace lad
