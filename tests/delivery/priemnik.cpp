// Окно-приёмник для проверок доставки: отдельный процесс со своим окном X,
// который печатает всё, что получил: клавиши, вставку (сам забирает буфер
// обмена по Ctrl+V, в том числе по частям — INCR), щелчки, фокус.
//
//   priemnik okno ЗАГОЛОВОК [x y ширина высота]   — окно; команды на stdin:
//       quit | move X Y | focus
//   priemnik chitat [ЦЕЛЬ]                        — прочесть буфер один раз
//       (ЦЕЛЬ: UTF8_STRING по умолчанию, STRING, TEXT, TARGETS)
//   priemnik menedzher                            — простой хранитель буфера:
//       по SAVE_TARGETS забирает текст у владельца и сам владеет буфером
//
// Вывод — строки: READY <окно>, KEY press|release <код> <состояние>,
// PASTE <hex>, CLICK <x> <y>, FOCUS in|out, TEXT <hex>, NONE, TARGETS ...,
// MANAGER, SAVED <hex>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

Display* d;
Atom a_clipboard, a_utf8, a_incr, a_prop;

std::string hex(const std::string& s) {
    static const char* h = "0123456789abcdef";
    std::string r;
    for (unsigned char c : s) r += h[c >> 4], r += h[c & 15];
    return r.empty() ? "-" : r;
}

bool vzyat(Window w, Atom& type, std::string& out) {
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, a_prop, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &n, &after,
                           &data) != Success)
        return false;
    out.clear();
    if (data) {
        if (format == 8) {
            out.assign(reinterpret_cast<char*>(data), n);
        } else if (format == 32 && type == XA_ATOM) {
            auto* atoms = reinterpret_cast<Atom*>(data);
            for (unsigned long i = 0; i < n; ++i) {
                char* name = XGetAtomName(d, atoms[i]);
                if (name) out += std::string(out.empty() ? "" : " ") + name, XFree(name);
            }
        }
        XFree(data);
    }
    return true;
}

// Забирает буфер обмена целью target; ждёт не дольше 3 с на шаг.
bool prochest(Window w, Atom target, std::string& out, Atom& type) {
    XDeleteProperty(d, w, a_prop);
    XConvertSelection(d, a_clipboard, target, a_prop, w, CurrentTime);
    XFlush(d);
    auto srok = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool incr = false;
    std::string nakopleno;
    struct Ctx {
        Window w;
    } ctx{w};
    // Берём только события чтения; клавиши и прочее остаются в очереди.
    auto nashe = [](Display*, XEvent* ev, XPointer p) -> Bool {
        Window w = reinterpret_cast<Ctx*>(p)->w;
        return (ev->type == SelectionNotify && ev->xselection.requestor == w) ||
               (ev->type == PropertyNotify && ev->xproperty.window == w && ev->xproperty.atom == a_prop);
    };
    while (std::chrono::steady_clock::now() < srok) {
        XEvent e;
        if (!XCheckIfEvent(d, &e, nashe, reinterpret_cast<XPointer>(&ctx))) {
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            poll(&p, 1, 20);
            XEventsQueued(d, QueuedAfterReading);
            continue;
        }
        if (!incr && e.type == SelectionNotify && e.xselection.requestor == w) {
            if (e.xselection.property == None) return false;
            if (!vzyat(w, type, out)) return false;
            if (type != a_incr) return true;
            incr = true;
            srok = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        } else if (incr && e.type == PropertyNotify && e.xproperty.window == w &&
                   e.xproperty.atom == a_prop && e.xproperty.state == PropertyNewValue) {
            std::string chast;
            if (!vzyat(w, type, chast)) return false;
            if (chast.empty()) {
                out = nakopleno;
                return true;
            }
            nakopleno += chast;
            srok = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        }
    }
    return false;
}

int chitat(const char* tsel) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    Atom target = XInternAtom(d, tsel, False);
    std::string out;
    Atom type = 0;
    if (!prochest(w, target, out, type)) {
        std::printf("NONE\n");
        return 0;
    }
    char* tn = type ? XGetAtomName(d, type) : nullptr;
    if (target == XInternAtom(d, "TARGETS", False))
        std::printf("TARGETS %s\n", out.c_str());
    else
        std::printf("TEXT %s %s\n", tn ? tn : "-", hex(out).c_str());
    if (tn) XFree(tn);
    return 0;
}

int menedzher() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, w, PropertyChangeMask);
    Atom a_manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
    Atom a_save = XInternAtom(d, "SAVE_TARGETS", False);
    XSetSelectionOwner(d, a_manager, w, CurrentTime);
    XSync(d, False);
    std::printf("MANAGER\n");
    std::string sokhraneno;
    while (true) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type != SelectionRequest) continue;
        XSelectionRequestEvent r = e.xselectionrequest;
        XSelectionEvent otv{};
        otv.type = SelectionNotify;
        otv.requestor = r.requestor;
        otv.selection = r.selection;
        otv.target = r.target;
        otv.time = r.time;
        otv.property = None;
        if (r.selection == a_manager && r.target == a_save) {
            std::string text;
            Atom type = 0;
            if (prochest(w, a_utf8, text, type)) {
                sokhraneno = text;
                XSetSelectionOwner(d, a_clipboard, w, CurrentTime);
                otv.property = r.property;
                std::printf("SAVED %s\n", hex(text).c_str());
            }
        } else if (r.selection == a_clipboard && r.target == a_utf8) {
            XChangeProperty(d, r.requestor, r.property, a_utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(sokhraneno.data()),
                            static_cast<int>(sokhraneno.size()));
            otv.property = r.property;
        }
        XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&otv));
        XFlush(d);
    }
}

int okno(int argc, char** argv) {
    const char* title = argv[2];
    int x = argc > 6 ? std::atoi(argv[3]) : 100, y = argc > 6 ? std::atoi(argv[4]) : 100;
    unsigned w_ = argc > 6 ? std::atoi(argv[5]) : 400, h_ = argc > 6 ? std::atoi(argv[6]) : 300;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), x, y, w_, h_, 1, 0, 0xFFFFFF);
    XStoreName(d, w, title);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_NAME", False), a_utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title), std::strlen(title));
    XClassHint ch{const_cast<char*>("priemnik"), const_cast<char*>("Priemnik")};
    XSetClassHint(d, w, &ch);
    long pid = getpid();
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XSizeHints sh{};
    sh.flags = PPosition | USPosition;
    sh.x = x, sh.y = y;
    XSetWMNormalHints(d, w, &sh);
    XWMHints wh{};
    wh.flags = InputHint;
    wh.input = True;
    XSetWMHints(d, w, &wh);
    XSelectInput(d, w,
                 KeyPressMask | KeyReleaseMask | ButtonPressMask | FocusChangeMask | StructureNotifyMask |
                     PropertyChangeMask);
    XMapRaised(d, w);
    XFlush(d);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool gotov = false;
    std::string stroka;
    while (true) {
        if (!XPending(d)) {
            pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {0, POLLIN, 0}};
            poll(p, 2, 100);
            if (p[1].revents & (POLLIN | POLLHUP)) {
                char buf[256];
                ssize_t n = read(0, buf, sizeof buf);
                if (n <= 0) return 0;
                stroka.append(buf, n);
                size_t pos;
                while ((pos = stroka.find('\n')) != std::string::npos) {
                    std::string cmd = stroka.substr(0, pos);
                    stroka.erase(0, pos + 1);
                    int mx, my;
                    if (cmd == "quit") return 0;
                    if (std::sscanf(cmd.c_str(), "move %d %d", &mx, &my) == 2) {
                        XMoveWindow(d, w, mx, my);
                        XSync(d, False);
                        std::printf("MOVED\n");
                    } else if (cmd == "focus") {
                        XRaiseWindow(d, w);
                        XSetInputFocus(d, w, RevertToParent, CurrentTime);
                        XSync(d, False);
                        std::printf("FOCUSED\n");
                    }
                }
            }
            continue;
        }
        XEvent e;
        XNextEvent(d, &e);
        switch (e.type) {
            case MapNotify:
                if (!gotov) {
                    gotov = true;
                    XSync(d, False);
                    std::printf("READY %lu\n", w);
                }
                break;
            case KeyPress:
            case KeyRelease: {
                std::printf("KEY %s %u %u\n", e.type == KeyPress ? "press" : "release", e.xkey.keycode,
                            e.xkey.state);
                if (e.type == KeyPress && e.xkey.keycode == 55 && (e.xkey.state & ControlMask)) {
                    std::string text;
                    Atom type = 0;
                    if (prochest(w, a_utf8, text, type))
                        std::printf("PASTE %s\n", hex(text).c_str());
                    else
                        std::printf("PASTE_FAILED\n");
                }
                break;
            }
            case ButtonPress:
                std::printf("CLICK %d %d\n", e.xbutton.x_root, e.xbutton.y_root);
                break;
            case FocusIn:
                std::printf("FOCUS in\n");
                break;
            case FocusOut:
                std::printf("FOCUS out\n");
                break;
            default:
                break;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    d = XOpenDisplay(nullptr);
    if (!d || argc < 2) return 2;
    a_clipboard = XInternAtom(d, "CLIPBOARD", False);
    a_utf8 = XInternAtom(d, "UTF8_STRING", False);
    a_incr = XInternAtom(d, "INCR", False);
    a_prop = XInternAtom(d, "PRIEMNIK", False);
    std::string rezhim = argv[1];
    if (rezhim == "chitat") return chitat(argc > 2 ? argv[2] : "UTF8_STRING");
    if (rezhim == "okno" && argc > 2) return okno(argc, argv);
    if (rezhim == "menedzher") return menedzher();
    return 2;
}
