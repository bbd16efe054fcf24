// Скорость речи без смены высоты: 10 с звука, похожего на речь (48 кГц), при
// +20 % и +50 %, в одном потоке.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "speech/uskorenie.h"

using Clock = std::chrono::steady_clock;

int main() {
    const int rate = 48000;
    const std::size_t n = std::size_t(10 * rate);
    std::vector<float> x(n);
    std::mt19937 rng(7);
    std::normal_distribution<float> shum(0, 300);
    double faza = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / rate;
        const double f0 = 140 + 40 * std::sin(2 * M_PI * 0.7 * t);  // высота гуляет
        faza += 2 * M_PI * f0 / rate;
        double v = 0;
        for (int h = 1; h <= 12; ++h) v += std::sin(h * faza) / h;    // гармоники голоса
        const double slogi = 0.5 + 0.5 * std::sin(2 * M_PI * 4 * t);  // слоги, 4 в секунду
        x[i] = float(6000 * v * slogi + shum(rng));
    }
    for (double f : {1.2, 1.5}) {
        std::vector<double> t;
        std::size_t len = 0;
        for (int k = 0; k < 7; ++k) {
            auto a = Clock::now();
            len = lad::golos_oksana::_uskorit_zvuk(x, rate, f).size();
            t.push_back(std::chrono::duration<double>(Clock::now() - a).count());
        }
        std::sort(t.begin(), t.end());
        std::printf("+%.0f %%: %.1f мс на 10 с звука (в %.0f раз быстрее реального времени), длина %.2f с\n",
                    (f - 1) * 100, t[3] * 1e3, 10.0 / t[3], double(len) / rate);
    }
    return 0;
}
