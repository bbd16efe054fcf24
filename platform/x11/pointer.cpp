// Мышь на X11: кнопки и положение из XQueryPointer, окно под точкой —
// потомок корня. Чьё окно, спрашиваем у самого сервера (расширение
// X-Resource, запрос QueryClientIds с PID клиента): Tk не ставит окнам
// _NET_WM_PID, так что одного этого свойства мало; оно остаётся запасным
// путём, когда расширения нет. Своё соединение, свои ошибки.
// Нажатия сторож щелчков ждёт по сырым событиям XInput 2 на корне — они
// приходят при любом захвате — на втором соединении, чтобы ожидание не
// держало замок первого.
// Стандартные заголовки — до Xlibint.h: он определяет min и max макросами.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <vector>

#include "platform/pointer.h"
#include "platform/x11/oshibki_x.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XResproto.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#undef min
#undef max

namespace lad::platform {
namespace {

class X11Pointer final : public Pointer {
  public:
    X11Pointer() : d_(x11::otkryt_svoy_displey()) {
        if (!d_) return;
        root_ = DefaultRootWindow(d_);
        a_pid_ = XInternAtom(d_, "_NET_WM_PID", False);
        int ev = 0, err = 0;
        if (XQueryExtension(d_, XRES_NAME, &xres_opcode_, &ev, &err)) {
            xres_ = true;
        }
    }
    ~X11Pointer() override {
        if (e_) x11::zakryt_svoy_displey(e_);
        x11::zakryt_svoy_displey(d_);
        if (budit_ >= 0) ::close(budit_);
    }

    Ozhidanie zhdat_nazhatiya(double sekund) override {
        if (!gotovy_sobytiya()) return Ozhidanie::NE_UMEYU;
        using clock = std::chrono::steady_clock;
        const auto srok = clock::now() + std::chrono::duration_cast<clock::duration>(
                                             std::chrono::duration<double>(std::max(sekund, 0.0)));
        for (;;) {
            bool nazhali = false;
            while (XPending(e_)) {
                XEvent ev;
                XNextEvent(e_, &ev);
                nazhali |= levoe_nazhatie(ev);
            }
            if (nazhali) return Ozhidanie::NAZHATIE;
            const auto ostalos =
                std::chrono::duration_cast<std::chrono::milliseconds>(srok - clock::now()).count();
            if (ostalos <= 0) return Ozhidanie::NET;
            pollfd fds[2] = {{ConnectionNumber(e_), POLLIN, 0}, {budit_, POLLIN, 0}};
            int r = ::poll(fds, 2, static_cast<int>(std::min<long long>(ostalos + 1, 1 << 30)));
            if (r < 0 && errno != EINTR) return Ozhidanie::NET;
            if (fds[1].revents & POLLIN) {
                uint64_t v;
                [[maybe_unused]] auto n = ::read(budit_, &v, sizeof v);
                return Ozhidanie::NET;
            }
            if (fds[0].revents & (POLLHUP | POLLERR)) {
                // Сервер закрыл соединение: дальше — опросом первого.
                slomano_ = true;
                return Ozhidanie::NE_UMEYU;
            }
        }
    }

    void prervat_ozhidanie() override {
        if (budit_ < 0) return;
        const uint64_t odin = 1;
        [[maybe_unused]] auto n = ::write(budit_, &odin, sizeof odin);
    }

    bool left_button_held() override { return (knopki() & Button1Mask) != 0; }
    bool right_button_held() override { return (knopki() & Button3Mask) != 0; }
    bool middle_button_held() override { return (knopki() & Button2Mask) != 0; }

    bool position(int& x, int& y) override {
        std::lock_guard lock(mu_);
        if (!d_) return false;
        Window r = 0, c = 0;
        int wx = 0, wy = 0;
        unsigned mask = 0;
        return XQueryPointer(d_, root_, &r, &c, &x, &y, &wx, &wy, &mask);
    }

    WindowId root_window_at(int x, int y) override {
        std::lock_guard lock(mu_);
        if (!d_) return 0;
        x11::sbrosit_oshibku(d_);
        int tx = 0, ty = 0;
        Window child = 0;
        XTranslateCoordinates(d_, root_, root_, x, y, &tx, &ty, &child);
        if (x11::proverit_oshibku(d_)) return 0;
        return child;
    }

    WindowId root_of(WindowId w) override {
        std::lock_guard lock(mu_);
        if (!d_ || !w) return 0;
        x11::sbrosit_oshibku(d_);
        Window cur = static_cast<Window>(w);
        if (cur == root_) return 0;
        for (int i = 0; i < 64; ++i) {
            Window r = 0, parent = 0;
            Window* kids = nullptr;
            unsigned n = 0;
            if (!XQueryTree(d_, cur, &r, &parent, &kids, &n)) return 0;
            if (kids) XFree(kids);
            if (parent == r || parent == 0) return x11::proverit_oshibku(d_) ? 0 : cur;
            cur = parent;
        }
        return 0;
    }

    bool is_own_window(WindowId w) override {
        std::lock_guard lock(mu_);
        if (!d_ || !w || static_cast<Window>(w) == root_) return false;
        const long me = static_cast<long>(getpid());
        if (vladelets(static_cast<Window>(w)) == me) return true;
        // Рамка оконного менеджера принадлежит менеджеру, а окно внутри —
        // нам: смотрим и детей рамки (два уровня).
        std::vector<Window> uroven{static_cast<Window>(w)};
        for (int glubina = 0; glubina < 2 && !uroven.empty(); ++glubina) {
            std::vector<Window> sleduyushchiy;
            for (Window u : uroven) {
                for (Window k : deti(u)) {
                    if (vladelets(k) == me) return true;
                    sleduyushchiy.push_back(k);
                }
            }
            uroven.swap(sleduyushchiy);
        }
        return false;
    }

  private:
    // Маска кнопок из XQueryPointer; 0 — не прочесть.
    unsigned knopki() {
        std::lock_guard lock(mu_);
        if (!d_) return 0;
        Window r = 0, c = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(d_, root_, &r, &c, &rx, &ry, &wx, &wy, &mask)) return 0;
        return mask;
    }

    // Второе соединение с подпиской на сырые нажатия кнопок; false — нельзя.
    bool gotovy_sobytiya() {
        if (slomano_) return false;
        if (e_) return true;
        if (proboval_) return false;
        proboval_ = true;
        if (budit_ < 0 || !d_) return false;
        e_ = x11::otkryt_svoy_displey();
        if (!e_) return false;
        int ev = 0, err = 0, major = 2, minor = 2;
        if (!XQueryExtension(e_, "XInputExtension", &xi_opcode_, &ev, &err) ||
            XIQueryVersion(e_, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
            x11::zakryt_svoy_displey(e_);
            e_ = nullptr;
            return false;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawButtonPress);
        XIEventMask m{XIAllMasterDevices, int(sizeof bits), bits};
        x11::sbrosit_oshibku(e_);
        XISelectEvents(e_, DefaultRootWindow(e_), &m, 1);
        prochest_kartu_knopok();
        if (x11::proverit_oshibku(e_)) {
            x11::zakryt_svoy_displey(e_);
            e_ = nullptr;
            return false;
        }
        return true;
    }

    // Сырое событие несёт кнопку устройства до перестановки кнопок
    // (левша меняет их местами): логическую даёт карта кнопок.
    void prochest_kartu_knopok() {
        unsigned char map[256] = {};
        int n = XGetPointerMapping(e_, map, sizeof map);
        karta_.assign(map, map + std::max(n, 0));
    }

    bool levoe_nazhatie(XEvent& ev) {
        if (ev.type == MappingNotify) {
            if (ev.xmapping.request == MappingPointer) prochest_kartu_knopok();
            return false;
        }
        if (ev.type != GenericEvent || ev.xcookie.extension != xi_opcode_) return false;
        if (!XGetEventData(e_, &ev.xcookie)) return false;
        bool levaya = false;
        if (ev.xcookie.evtype == XI_RawButtonPress) {
            int knopka = static_cast<XIRawEvent*>(ev.xcookie.data)->detail;
            if (knopka >= 1 && static_cast<std::size_t>(knopka) <= karta_.size()) knopka = karta_[knopka - 1];
            levaya = knopka == 1;
        }
        XFreeEventData(e_, &ev.xcookie);
        return levaya;
    }

    std::vector<Window> deti(Window w) {
        x11::sbrosit_oshibku(d_);
        Window r = 0, parent = 0;
        Window* kids = nullptr;
        unsigned n = 0;
        std::vector<Window> out;
        if (XQueryTree(d_, w, &r, &parent, &kids, &n) && kids) out.assign(kids, kids + n);
        if (kids) XFree(kids);
        if (x11::proverit_oshibku(d_)) out.clear();
        return out;
    }

    // PID процесса, создавшего окно; −1 — неизвестно.
    long vladelets(Window w) {
        long pid = xres_ ? pid_po_xres(w) : -1;
        if (pid < 0) pid = pid_po_svoystvu(w);
        return pid;
    }

    long pid_po_xres(Window w) {
        x11::sbrosit_oshibku(d_);
        xXResQueryClientIdsReply rep{};
        std::vector<CARD32> buf;
        bool ok = false;
        Display* dpy = d_;  // так его зовут макросы Xlibint.h
        LockDisplay(dpy);
        xXResQueryClientIdsReq* req = nullptr;
        GetReq(XResQueryClientIds, req);
        req->reqType = static_cast<CARD8>(xres_opcode_);
        req->XResReqType = X_XResQueryClientIds;
        req->numSpecs = 1;
        req->length += sz_xXResClientIdSpec >> 2;
        xXResClientIdSpec zapros{};
        zapros.client = static_cast<CARD32>(w);
        zapros.mask = X_XResLocalClientPIDMask;
        Data(dpy, reinterpret_cast<const char*>(&zapros), static_cast<long>(sz_xXResClientIdSpec));
        if (_XReply(dpy, reinterpret_cast<xReply*>(&rep), 0, xFalse)) {
            if (rep.length < (1u << 16)) {
                buf.resize(rep.length);
                if (rep.length) _XRead(dpy, reinterpret_cast<char*>(buf.data()), rep.length * 4L);
                ok = true;
            } else {
                _XEatDataWords(dpy, rep.length);
            }
        }
        UnlockDisplay(dpy);
        SyncHandle();
        if (x11::proverit_oshibku(d_) || !ok) return -1;
        // Значения: клиент, маска, длина в байтах, затем само значение.
        std::size_t i = 0;
        for (CARD32 k = 0; k < rep.numIds && i + 3 <= buf.size(); ++k) {
            CARD32 mask = buf[i + 1];
            CARD32 len = buf[i + 2];
            i += 3;
            if (mask == X_XResLocalClientPIDMask && len >= 4 && i < buf.size())
                return static_cast<long>(buf[i]);
            i += (len + 3) / 4;
        }
        return -1;
    }

    long pid_po_svoystvu(Window w) {
        x11::sbrosit_oshibku(d_);
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;
        if (XGetWindowProperty(d_, w, a_pid_, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                Success &&
            data) {
            if (format == 32 && n >= 1) pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
            XFree(data);
        }
        if (x11::proverit_oshibku(d_)) return -1;
        return pid;
    }

    Display* d_ = nullptr;
    Window root_ = 0;
    Atom a_pid_ = 0;
    bool xres_ = false;
    int xres_opcode_ = 0;
    std::mutex mu_;

    // Ожидание нажатий (только поток сторожа щелчков).
    Display* e_ = nullptr;
    int xi_opcode_ = 0;
    bool proboval_ = false;
    bool slomano_ = false;
    std::vector<unsigned char> karta_;
    const int budit_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
};

}  // namespace

std::unique_ptr<Pointer> make_pointer() {
    return std::make_unique<X11Pointer>();
}

}  // namespace lad::platform
