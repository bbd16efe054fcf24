// Клавиатура X11: XTest с кодами клавиш по их месту на клавиатуре,
// зажатые клавиши из XQueryKeymap. Своё соединение, свои ошибки.
#include "platform/input.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <mutex>

#include "platform/x11/oshibki_x.h"

namespace lad::platform {
namespace {

// Пустая клавиша: код 8 ни к чему не привязан; перехватчик горячих клавиш
// видит у неё скан-код 0 и пропускает её.
constexpr int DUMMY_KEYCODE = 8;

// Места клавиш (коды evdev): буквы по латинской раскладке, как скан-коды.
int fizicheskiy_kod(int v) {
    static const char* const ryad = "QWERTYUIOP";
    static const char* const ryad2 = "ASDFGHJKL";
    static const char* const ryad3 = "ZXCVBNM";
    if (v >= 'A' && v <= 'Z') {
        for (int i = 0; ryad[i]; ++i)
            if (ryad[i] == v) return 24 + i;
        for (int i = 0; ryad2[i]; ++i)
            if (ryad2[i] == v) return 38 + i;
        for (int i = 0; ryad3[i]; ++i)
            if (ryad3[i] == v) return 52 + i;
    }
    if (v >= '1' && v <= '9') return 10 + (v - '1');
    if (v == '0') return 19;
    switch (v) {
        case vk::BACK:
            return 22;
        case vk::TAB:
            return 23;
        case vk::ENTER:
            return 36;
        case vk::ESCAPE:
            return 9;
        case vk::SPACE:
            return 65;
        case vk::DUMMY:
            return DUMMY_KEYCODE;
        default:
            return 0;
    }
}

// Модификаторы — по символу клавиши на этом сервере, запасной вариант —
// обычные коды evdev.
struct Modifikator {
    int vk;
    KeySym sym;
    int zapas;
};
constexpr Modifikator MODIFIKATORY[] = {
    {vk::CTRL, XK_Control_L, 37}, {vk::LCTRL, XK_Control_L, 37}, {vk::RCTRL, XK_Control_R, 105},
    {vk::SHIFT, XK_Shift_L, 50},  {vk::LSHIFT, XK_Shift_L, 50},  {vk::RSHIFT, XK_Shift_R, 62},
    {vk::ALT, XK_Alt_L, 64},      {vk::LALT, XK_Alt_L, 64},      {vk::RALT, XK_Alt_R, 108},
    {vk::LWIN, XK_Super_L, 133},  {vk::RWIN, XK_Super_R, 134},
};

class X11Input final : public Input {
  public:
    X11Input() : d_(x11::otkryt_svoy_displey()) {
        if (!d_) return;
        int ev, err, maj, min;
        est_xtest_ = XTestQueryExtension(d_, &ev, &err, &maj, &min);
        for (const auto& m : MODIFIKATORY) {
            KeyCode kc = XKeysymToKeycode(d_, m.sym);
            kody_mod_[m.vk] = kc ? kc : m.zapas;
        }
        // Правый Alt часто стоит как ISO_Level3_Shift.
        if (!XKeysymToKeycode(d_, XK_Alt_R)) {
            KeyCode kc = XKeysymToKeycode(d_, XK_ISO_Level3_Shift);
            if (kc) kody_mod_[vk::RALT] = kc;
        }
    }
    ~X11Input() override { x11::zakryt_svoy_displey(d_); }

    bool key_event(int v, bool up) override {
        std::lock_guard lock(mu_);
        int kc = kod(v);
        if (!d_ || !est_xtest_ || kc < 8 || kc > 255) return false;
        x11::sbrosit_oshibku(d_);
        XTestFakeKeyEvent(d_, static_cast<unsigned>(kc), up ? False : True, CurrentTime);
        return x11::proverit_oshibku(d_) == 0;
    }

    bool key_held(int v) override {
        std::lock_guard lock(mu_);
        int kc = kod(v);
        if (!d_ || kc < 8 || kc > 255) return false;
        char keys[32] = {};
        XQueryKeymap(d_, keys);
        return (keys[kc / 8] >> (kc % 8)) & 1;
    }

    void tap_dummy_key() override {
        key_event(vk::DUMMY, false);
        key_event(vk::DUMMY, true);
    }

  private:
    int kod(int v) const {
        if (v >= 0 && v < 256 && kody_mod_[v]) return kody_mod_[v];
        return fizicheskiy_kod(v);
    }

    Display* d_ = nullptr;
    bool est_xtest_ = false;
    int kody_mod_[256] = {};
    std::mutex mu_;
};

}  // namespace

std::unique_ptr<Input> make_input() {
    return std::make_unique<X11Input>();
}

}  // namespace lad::platform
