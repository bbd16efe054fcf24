// Под Xvfb: время от нажатия клавиши через XTest до начала действия
// нажатия (сырое событие XInput2, автомат, новый поток, действие).
// Запуск: scripts/test-env build/<папка>/bench/hotkeys/bench_hotkeys_x11
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

#include "hotkeys/hotkeys.h"

using namespace lad;
using Clock = std::chrono::steady_clock;

int main() {
    Display* xt = XOpenDisplay(nullptr);
    if (!xt) {
        std::printf("нет X-сервера: запускайте через scripts/test-env\n");
        return 1;
    }
    std::mutex mu;
    std::condition_variable cv;
    Clock::time_point fired{};
    bool got = false;

    HotkeyManager mgr;
    mgr.bind(
        "windows+alt",
        [&] {
            auto t = Clock::now();
            std::lock_guard lock(mu);
            fired = t;
            got = true;
            cv.notify_all();
        },
        nullptr);
    if (!mgr.start().empty()) return 1;
    KeyCode win = XKeysymToKeycode(xt, XK_Super_L), alt = XKeysymToKeycode(xt, XK_Alt_L);

    std::vector<double> ms;
    for (int i = 0; i < 300; ++i) {
        XTestFakeKeyEvent(xt, win, True, CurrentTime);
        XSync(xt, False);
        {
            std::lock_guard lock(mu);
            got = false;
        }
        auto t0 = Clock::now();
        XTestFakeKeyEvent(xt, alt, True, CurrentTime);
        XFlush(xt);
        {
            std::unique_lock lock(mu);
            if (!cv.wait_for(lock, std::chrono::seconds(2), [&] { return got; })) {
                std::printf("действие не сработало на %d-м нажатии\n", i);
                return 1;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(fired - t0).count());
        }
        XTestFakeKeyEvent(xt, alt, False, CurrentTime);
        XTestFakeKeyEvent(xt, win, False, CurrentTime);
        XSync(xt, False);
    }
    std::sort(ms.begin(), ms.end());
    auto q = [&](double p) { return ms[std::size_t(p * (ms.size() - 1))]; };
    std::printf("XTest: нажатие Alt при зажатом Win → начало действия, %zu раз:\n", ms.size());
    std::printf("  медиана %.3f мс, 95%% %.3f мс, худшее %.3f мс\n", q(0.5), q(0.95), ms.back());
    std::printf("  цель — меньше 20 мс: запас в %.0f раз по 95%%\n", 20.0 / q(0.95));
    mgr.stop();
    XCloseDisplay(xt);
    return 0;
}
