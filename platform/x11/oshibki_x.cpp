#include "platform/x11/oshibki_x.h"

#include <map>
#include <mutex>

namespace lad::platform::x11 {
namespace {

std::mutex g_mu;
std::map<Display*, int>* g_oshibki = nullptr;  // свои соединения → первая ошибка
XErrorHandler g_prezhniy = nullptr;

int obrabotchik(Display* d, XErrorEvent* e) {
    {
        std::lock_guard lock(g_mu);
        if (g_oshibki) {
            auto it = g_oshibki->find(d);
            if (it != g_oshibki->end()) {
                if (it->second == 0) it->second = e->error_code;
                return 0;
            }
        }
    }
    return g_prezhniy ? g_prezhniy(d, e) : 0;
}

}  // namespace

Display* otkryt_svoy_displey() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return nullptr;
    std::lock_guard lock(g_mu);
    if (!g_oshibki) {
        g_oshibki = new std::map<Display*, int>();
        g_prezhniy = XSetErrorHandler(obrabotchik);
    }
    (*g_oshibki)[d] = 0;
    return d;
}

void zakryt_svoy_displey(Display* d) {
    if (!d) return;
    XSync(d, False);
    {
        std::lock_guard lock(g_mu);
        if (g_oshibki) g_oshibki->erase(d);
    }
    XCloseDisplay(d);
}

void sbrosit_oshibku(Display* d) {
    std::lock_guard lock(g_mu);
    if (g_oshibki) {
        auto it = g_oshibki->find(d);
        if (it != g_oshibki->end()) it->second = 0;
    }
}

int proverit_oshibku(Display* d) {
    XSync(d, False);
    std::lock_guard lock(g_mu);
    if (!g_oshibki) return 0;
    auto it = g_oshibki->find(d);
    return it == g_oshibki->end() ? 0 : it->second;
}

}  // namespace lad::platform::x11
