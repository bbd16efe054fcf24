// Окна X11: окно с фокусом из _NET_ACTIVE_WINDOW, когда работает оконный
// менеджер, иначе из XGetInputFocus; подъём окна, окно под точкой,
// указатель и щелчок через XTest. Своё соединение, свои ошибки.
#include "platform/okna_sistemy.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <vector>

#include "platform/pointer.h"
#include "platform/x11/oshibki_x.h"

namespace lad::platform {
namespace {

class X11Okna final : public OknaSistemy {
  public:
    X11Okna() : d_(x11::otkryt_svoy_displey()) {
        if (!d_) return;
        root_ = DefaultRootWindow(d_);
        a_active_ = XInternAtom(d_, "_NET_ACTIVE_WINDOW", False);
        a_check_ = XInternAtom(d_, "_NET_SUPPORTING_WM_CHECK", False);
        a_wm_state_ = XInternAtom(d_, "WM_STATE", False);
        a_net_name_ = XInternAtom(d_, "_NET_WM_NAME", False);
        a_utf8_ = XInternAtom(d_, "UTF8_STRING", False);
        a_type_ = XInternAtom(d_, "_NET_WM_WINDOW_TYPE", False);
        a_type_desktop_ = XInternAtom(d_, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
        a_type_dock_ = XInternAtom(d_, "_NET_WM_WINDOW_TYPE_DOCK", False);
    }
    ~X11Okna() override { x11::zakryt_svoy_displey(d_); }

    WindowId foreground() override {
        std::lock_guard lock(mu_);
        if (!d_) return 0;
        if (est_menedzher()) {
            auto v = svoystvo_okna(root_, a_active_);
            return (v && *v != 0 && zhivoe(*v)) ? *v : 0;
        }
        Window f = 0;
        int revert = 0;
        XGetInputFocus(d_, &f, &revert);
        if (f == None || f == PointerRoot || f == root_) return 0;
        Window top = verkhnee(f);
        return top ? klient(top) : 0;
    }

    bool exists(WindowId w) override {
        std::lock_guard lock(mu_);
        return d_ && w && zhivoe(w);
    }

    std::string title(WindowId w) override {
        std::lock_guard lock(mu_);
        if (!d_ || !w) return "";
        x11::sbrosit_oshibku(d_);
        std::string t = tekst_svoystva(w, a_net_name_, a_utf8_);
        if (t.empty()) {
            char* name = nullptr;
            if (XFetchName(d_, w, &name) && name) {
                t = name;
                XFree(name);
            }
        }
        return x11::proverit_oshibku(d_) ? "" : t;
    }

    std::string class_name(WindowId w) override {
        std::lock_guard lock(mu_);
        if (!d_ || !w) return "";
        x11::sbrosit_oshibku(d_);
        XClassHint h{};
        std::string c;
        if (XGetClassHint(d_, w, &h)) {
            if (h.res_class) c = h.res_class;
            if (h.res_name) XFree(h.res_name);
            if (h.res_class) XFree(h.res_class);
        }
        if (x11::proverit_oshibku(d_)) return "";
        return c.size() > 64 ? c.substr(0, 64) : c;
    }

    bool desktop_or_taskbar(WindowId w) override {
        std::lock_guard lock(mu_);
        if (!d_ || !w) return false;
        if (w == root_) return true;
        x11::sbrosit_oshibku(d_);
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        bool da = false;
        if (XGetWindowProperty(d_, w, a_type_, 0, 32, False, XA_ATOM, &type, &format, &n, &after, &data) ==
                Success &&
            data) {
            if (format == 32) {
                auto* atoms = reinterpret_cast<Atom*>(data);
                for (unsigned long i = 0; i < n; ++i)
                    if (atoms[i] == a_type_desktop_ || atoms[i] == a_type_dock_) da = true;
            }
            XFree(data);
        }
        return x11::proverit_oshibku(d_) ? false : da;
    }

    // Tk не ставит окнам _NET_WM_PID: чьё окно, спрашиваем у самого
    // X-сервера (как и сторож щелчков).
    bool is_own(WindowId w) override {
        // Сервер отвечает по диапазону номеров клиента, даже если окна уже
        // нет: сначала — есть ли оно.
        if (!w || !exists(w)) return false;
        std::lock_guard lock(pointer_mu_);
        if (!pointer_) pointer_ = make_pointer();
        return pointer_ && pointer_->is_own_window(w);
    }

    GuiThreadInfo gui_thread_info(WindowId) override { return {}; }

    bool activate(WindowId w) override {
        std::lock_guard lock(mu_);
        if (!d_ || !w || !zhivoe(w)) return false;
        x11::sbrosit_oshibku(d_);
        if (est_menedzher()) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = w;
            e.xclient.message_type = a_active_;
            e.xclient.format = 32;
            e.xclient.data.l[0] = 2;  // просьба от «пейджера»: менеджеры её не отклоняют
            e.xclient.data.l[1] = CurrentTime;
            e.xclient.data.l[2] = 0;
            XSendEvent(d_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        } else {
            XRaiseWindow(d_, w);
            XSetInputFocus(d_, w, RevertToParent, CurrentTime);
        }
        return x11::proverit_oshibku(d_) == 0;
    }

    WindowId window_at(Point p) override {
        std::lock_guard lock(mu_);
        if (!d_) return 0;
        x11::sbrosit_oshibku(d_);
        int x = 0, y = 0;
        Window child = 0;
        XTranslateCoordinates(d_, root_, root_, p.x, p.y, &x, &y, &child);
        if (x11::proverit_oshibku(d_) || !child) return 0;
        return klient(child);
    }

    std::optional<Point> pointer() override {
        std::lock_guard lock(mu_);
        if (!d_) return std::nullopt;
        Window r = 0, c = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(d_, root_, &r, &c, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
        return Point{rx, ry};
    }

    void move_pointer(Point p) override {
        std::lock_guard lock(mu_);
        if (!d_) return;
        x11::sbrosit_oshibku(d_);
        XTestFakeMotionEvent(d_, DefaultScreen(d_), p.x, p.y, CurrentTime);
        x11::proverit_oshibku(d_);
    }

    void left_button(bool down) override {
        std::lock_guard lock(mu_);
        if (!d_) return;
        x11::sbrosit_oshibku(d_);
        XTestFakeButtonEvent(d_, 1, down ? True : False, CurrentTime);
        x11::proverit_oshibku(d_);
    }

  private:
    bool zhivoe(Window w) {
        x11::sbrosit_oshibku(d_);
        XWindowAttributes a{};
        Status ok = XGetWindowAttributes(d_, w, &a);
        return x11::proverit_oshibku(d_) == 0 && ok;
    }

    // Оконный менеджер работает: на корне указано живое окно проверки.
    bool est_menedzher() {
        auto w = svoystvo_okna(root_, a_check_);
        return w && *w && zhivoe(*w);
    }

    // Одно 32-битное значение свойства (окно или число).
    std::optional<unsigned long> svoystvo_okna(Window w, Atom prop, Atom req_type = AnyPropertyType) {
        x11::sbrosit_oshibku(d_);
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<unsigned long> v;
        if (XGetWindowProperty(d_, w, prop, 0, 1, False, req_type, &type, &format, &n, &after, &data) ==
                Success &&
            data) {
            if (format == 32 && n >= 1) v = *reinterpret_cast<unsigned long*>(data);
            XFree(data);
        }
        if (x11::proverit_oshibku(d_)) return std::nullopt;
        return v;
    }

    std::string tekst_svoystva(Window w, Atom prop, Atom req_type) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        std::string s;
        if (XGetWindowProperty(d_, w, prop, 0, 4096, False, req_type, &type, &format, &n, &after, &data) ==
                Success &&
            data) {
            if (format == 8) s.assign(reinterpret_cast<char*>(data), n);
            XFree(data);
        }
        return s;
    }

    // Окно верхнего уровня (ребёнок корня), в котором лежит w.
    Window verkhnee(Window w) {
        x11::sbrosit_oshibku(d_);
        for (int i = 0; i < 64 && w; ++i) {
            Window r = 0, parent = 0;
            Window* kids = nullptr;
            unsigned n = 0;
            if (!XQueryTree(d_, w, &r, &parent, &kids, &n)) return 0;
            if (kids) XFree(kids);
            if (parent == r || parent == 0) return x11::proverit_oshibku(d_) ? 0 : w;
            w = parent;
        }
        return 0;
    }

    bool est_wm_state(Window w) {
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d_, w, a_wm_state_, 0, 0, False, AnyPropertyType, &type, &format, &n, &after,
                               &data) == Success) {
            if (data) XFree(data);
            return type != None;
        }
        return false;
    }

    // Окно клиента внутри рамки менеджера: ближайшее в глубину окно с
    // WM_STATE; без менеджера — само окно верхнего уровня.
    Window klient(Window top) {
        x11::sbrosit_oshibku(d_);
        if (est_wm_state(top)) return top;
        std::deque<Window> ochered{top};
        for (int shag = 0; !ochered.empty() && shag < 512; ++shag) {
            Window w = ochered.front();
            ochered.pop_front();
            Window r = 0, parent = 0;
            Window* kids = nullptr;
            unsigned n = 0;
            if (!XQueryTree(d_, w, &r, &parent, &kids, &n)) continue;
            std::vector<Window> deti(kids, kids + n);
            if (kids) XFree(kids);
            for (Window k : deti) {
                if (est_wm_state(k)) return x11::proverit_oshibku(d_) ? 0 : k;
                ochered.push_back(k);
            }
        }
        return x11::proverit_oshibku(d_) ? 0 : top;
    }

    Display* d_ = nullptr;
    Window root_ = 0;
    Atom a_active_ = 0, a_check_ = 0, a_wm_state_ = 0, a_net_name_ = 0, a_utf8_ = 0, a_type_ = 0,
         a_type_desktop_ = 0, a_type_dock_ = 0;
    std::mutex mu_;
    std::mutex pointer_mu_;
    std::unique_ptr<Pointer> pointer_;
};

}  // namespace

std::unique_ptr<OknaSistemy> make_okna_sistemy() {
    return std::make_unique<X11Okna>();
}

}  // namespace lad::platform
