// Экраны на X11: мониторы RandR по своему соединению. Главный — отмеченный
// главным, а если такого нет (у Xvfb), — тот, что в точке (0, 0), иначе первый.
#include <mutex>

#include "platform/ekrany.h"
#include "platform/x11/oshibki_x.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace lad::platform {
namespace {

class X11Ekrany final : public EkranyIstochnik {
  public:
    X11Ekrany() : d_(x11::otkryt_svoy_displey()) {}
    ~X11Ekrany() override { x11::zakryt_svoy_displey(d_); }

    Ekrany ekrany() override {
        std::lock_guard lock(mu_);
        Ekrany e;
        if (!d_) return e;
        Window root = DefaultRootWindow(d_);
        int n = 0;
        int glavnyi = -1, v_nule = -1;
        x11::sbrosit_oshibku(d_);
        XRRMonitorInfo* m = XRRGetMonitors(d_, root, True, &n);
        for (int i = 0; m && i < n; ++i) {
            e.monitory.push_back({m[i].x, m[i].y, m[i].width, m[i].height});
            if (m[i].primary && glavnyi < 0) glavnyi = i;
            if (m[i].x == 0 && m[i].y == 0 && v_nule < 0) v_nule = i;
        }
        if (m) XRRFreeMonitors(m);
        x11::proverit_oshibku(d_);
        if (e.monitory.empty()) {
            int s = DefaultScreen(d_);
            e.monitory.push_back({0, 0, DisplayWidth(d_, s), DisplayHeight(d_, s)});
        }
        e.glavnyi = glavnyi >= 0 ? glavnyi : (v_nule >= 0 ? v_nule : 0);
        e.virtualnyi = obshchiy(e.monitory);
        return e;
    }

  private:
    std::mutex mu_;
    Display* d_;
};

}  // namespace

std::unique_ptr<EkranyIstochnik> make_ekrany() {
    return std::make_unique<X11Ekrany>();
}

}  // namespace lad::platform
