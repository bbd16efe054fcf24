// Окно панели на X11. Панель — окно без менеджера (override-redirect,
// ставится до первого показа средствами Tk), поэтому фокус ему никто не
// даёт; программа сама фокус не берёт никогда. Окнам под менеджером
// (подсказка, всплывающие окна) WM_HINTS input = False. Углы — расширение
// SHAPE, подъём — XRaiseWindow. Своё соединение, свои ошибки.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/okno_paneli.h"
#include "platform/x11/oshibki_x.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace lad::platform {
namespace {

class X11OknoPaneli final : public OknoPaneli {
  public:
    X11OknoPaneli() : d_(x11::otkryt_svoy_displey()) {}
    ~X11OknoPaneli() override { x11::zakryt_svoy_displey(d_); }

    WindowId verhnee(WindowId vnutrennee) override {
        std::lock_guard lock(mu_);
        if (!d_ || !vnutrennee) return 0;
        x11::sbrosit_oshibku(d_);
        Window root = 0, parent = 0, *kids = nullptr;
        unsigned n = 0;
        Status ok = XQueryTree(d_, vnutrennee, &root, &parent, &kids, &n);
        if (kids) XFree(kids);
        if (x11::proverit_oshibku(d_) || !ok) return 0;
        return parent && parent != root ? parent : vnutrennee;
    }

    bool ne_aktiviruemoe(WindowId w, std::string* err) override {
        std::lock_guard lock(mu_);
        if (!d_ || !w) return oshibka(err, "нет окна");
        x11::sbrosit_oshibku(d_);
        XWMHints* h = XGetWMHints(d_, w);
        XWMHints nov{};
        if (h) nov = *h, XFree(h);
        nov.flags |= InputHint;
        nov.input = False;
        XSetWMHints(d_, w, &nov);
        // Без строки в панели задач и в переключателе окон.
        Atom state = XInternAtom(d_, "_NET_WM_STATE", False);
        Atom props[2] = {XInternAtom(d_, "_NET_WM_STATE_SKIP_TASKBAR", False),
                         XInternAtom(d_, "_NET_WM_STATE_SKIP_PAGER", False)};
        XChangeProperty(d_, w, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(props),
                        2);
        int e = x11::proverit_oshibku(d_);
        if (e) return oshibka(err, "ошибка X " + std::to_string(e));
        return true;
    }

    bool skruglit(WindowId w, int shirina, int vysota, int r, std::string* err) override {
        std::lock_guard lock(mu_);
        if (!d_ || !w) return oshibka(err, "нет окна");
        int ev = 0, er = 0;
        if (!XShapeQueryExtension(d_, &ev, &er)) return oshibka(err, "нет расширения SHAPE");
        x11::sbrosit_oshibku(d_);
        // Область — полосы строк: в каждой строке угла отрезано столько точек,
        // сколько лежит вне окружности радиуса r.
        std::vector<XRectangle> polosy;
        polosy.reserve(static_cast<std::size_t>(vysota));
        for (int y = 0; y < vysota; ++y) {
            int otstup = 0;
            int dy = y < r ? r - y : (y >= vysota - r ? y - (vysota - r - 1) : 0);
            if (dy > 0) {
                double dx = r - std::sqrt(std::max(0.0, double(r) * r - double(dy - 0.5) * (dy - 0.5)));
                otstup = static_cast<int>(dx + 0.5);
            }
            polosy.push_back({static_cast<short>(otstup), static_cast<short>(y),
                              static_cast<unsigned short>(std::max(0, shirina - 2 * otstup)), 1});
        }
        XShapeCombineRectangles(d_, w, ShapeBounding, 0, 0, polosy.data(), static_cast<int>(polosy.size()),
                                ShapeSet, YXBanded);
        int e = x11::proverit_oshibku(d_);
        if (e) return oshibka(err, "ошибка X " + std::to_string(e));
        return true;
    }

    void podnyat(WindowId w) override {
        std::lock_guard lock(mu_);
        if (!d_ || !w) return;
        x11::sbrosit_oshibku(d_);
        XRaiseWindow(d_, w);
        x11::proverit_oshibku(d_);
    }

    bool pokazano(WindowId w) override {
        std::lock_guard lock(mu_);
        if (!d_ || !w) return false;
        x11::sbrosit_oshibku(d_);
        XWindowAttributes a{};
        Status ok = XGetWindowAttributes(d_, w, &a);
        if (x11::proverit_oshibku(d_) || !ok) return false;
        return a.map_state == IsViewable;
    }

    std::optional<Pryamougolnik> mesto(WindowId w) override {
        std::lock_guard lock(mu_);
        if (!d_ || !w) return std::nullopt;
        x11::sbrosit_oshibku(d_);
        XWindowAttributes a{};
        Status ok = XGetWindowAttributes(d_, w, &a);
        Window child = 0;
        int x = 0, y = 0;
        if (ok) XTranslateCoordinates(d_, w, a.root, 0, 0, &x, &y, &child);
        if (x11::proverit_oshibku(d_) || !ok) return std::nullopt;
        return Pryamougolnik{x, y, a.width, a.height};
    }

    WindowId okno_v_tochke(int x, int y) override {
        std::lock_guard lock(mu_);
        if (!d_) return 0;
        x11::sbrosit_oshibku(d_);
        Window root = DefaultRootWindow(d_), child = 0;
        int wx = 0, wy = 0;
        Bool ok = XTranslateCoordinates(d_, root, root, x, y, &wx, &wy, &child);
        if (x11::proverit_oshibku(d_) || !ok) return 0;
        return child;
    }

    bool chuzhoy_polnoekrannyi_sverhu(WindowId panel) override {
        std::lock_guard lock(mu_);
        if (!d_) return false;
        x11::sbrosit_oshibku(d_);
        Window root = DefaultRootWindow(d_), r = 0, p = 0, *kids = nullptr;
        unsigned n = 0;
        bool est = false;
        int s = DefaultScreen(d_);
        int sw = DisplayWidth(d_, s), sh = DisplayHeight(d_, s);
        if (XQueryTree(d_, root, &r, &p, &kids, &n) && kids) {
            // Сверху вниз, до самой панели.
            for (int i = static_cast<int>(n) - 1; i >= 0 && kids[i] != panel; --i) {
                XWindowAttributes a{};
                if (!XGetWindowAttributes(d_, kids[i], &a)) continue;
                if (a.map_state == IsViewable && a.override_redirect && a.x <= 0 && a.y <= 0 &&
                    a.x + a.width >= sw && a.y + a.height >= sh) {
                    est = true;
                    break;
                }
            }
            XFree(kids);
        }
        x11::proverit_oshibku(d_);
        return est;
    }

    int dpi_okna(WindowId) override { return 0; }  // у X11 нет плотности окна

    int dpi_sistemy() override {
        std::lock_guard lock(mu_);
        if (!d_) return 0;
        // Xft.dpi из RESOURCE_MANAGER корня; без него — 0 (вызывающий берёт 96).
        char* rm = XResourceManagerString(d_);
        if (!rm) return 0;
        static std::once_flag once;
        std::call_once(once, [] { XrmInitialize(); });
        XrmDatabase db = XrmGetStringDatabase(rm);
        if (!db) return 0;
        char* type = nullptr;
        XrmValue v{};
        int dpi = 0;
        if (XrmGetResource(db, "Xft.dpi", "Xft.Dpi", &type, &v) && v.addr) dpi = std::atoi(v.addr);
        XrmDestroyDatabase(db);
        return dpi > 0 ? dpi : 0;
    }

  private:
    static bool oshibka(std::string* err, const std::string& t) {
        if (err) *err = t;
        return false;
    }
    std::mutex mu_;
    Display* d_;
};

}  // namespace

std::unique_ptr<OknoPaneli> make_okno_paneli() {
    return std::make_unique<X11OknoPaneli>();
}

}  // namespace lad::platform
