// Замеры картинок значка в трее: четыре состояния при 64 px и при размерах,
// которые просят области уведомлений (16–48 px). Запуск: bench/tray/bench_tray.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "tray/znachok.h"

using Clock = std::chrono::steady_clock;

int main() {
    const lad::Icon sostoyaniya[] = {lad::Icon::IDLE, lad::Icon::REC, lad::Icon::BUSY, lad::Icon::SPEAK};
    for (int size : {16, 22, 24, 32, 48, 64}) {
        std::vector<double> t;
        for (int povtor = 0; povtor < 9; ++povtor) {
            auto a = Clock::now();
            for (lad::Icon i : sostoyaniya) lad::make_icon(lad::cvet_sostoyaniya(i), size);
            t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
        }
        std::sort(t.begin(), t.end());
        std::printf("make_icon, 4 состояния, %d px: %.2f мс (медиана из 9)\n", size, t[t.size() / 2]);
    }
    return 0;
}
