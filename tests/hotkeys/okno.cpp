// Окно-приёмник для тестов горячих клавиш: отдельный процесс, окно Xlib с
// фокусом ввода. Печатает каждую полученную клавишу строкой
// «press N» / «release N» (N — код клавиши X). Завершается, когда
// закрывают его стандартный ввод.
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>

int main() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return 2;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 100, 0, 0, 0xFFFFFF);
    XSelectInput(d, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    XMapWindow(d, w);
    for (XEvent e;;) {
        XNextEvent(d, &e);
        if (e.type == MapNotify) break;
    }
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    std::printf("ready\n");
    std::fflush(stdout);
    while (true) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == KeyPress || e.type == KeyRelease) {
                std::printf("%s %u\n", e.type == KeyPress ? "press" : "release", e.xkey.keycode);
                std::fflush(stdout);
            }
        }
        pollfd fds[2] = {{ConnectionNumber(d), POLLIN, 0}, {0, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) break;
        if (fds[1].revents) {
            char buf[64];
            if (::read(0, buf, sizeof buf) <= 0) break;
        }
        if (fds[0].revents & (POLLHUP | POLLERR)) break;
    }
    XCloseDisplay(d);
    return 0;
}
