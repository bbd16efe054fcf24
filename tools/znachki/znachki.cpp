// Рисует значки окон и лотка (48 × 48, PNG) в папку, заданную аргументом:
// в хранилище картинок нет, их делает сборка.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>

#include "ui/vid/png.h"
#include "ui/vid/risunok.h"

using namespace lad::vid;

namespace {

constexpr int N = 48, S = 4;
const Cvet ZEL{0x1d, 0x5c, 0x3f}, TEKST{0x15, 0x20, 0x1a}, BEL{0xff, 0xff, 0xff}, SERYI{0x6b, 0x77, 0x6f};

using T = std::pair<double, double>;
T P(double x, double y) {
    return {x * S, y * S};
}

Izobrazhenie play(Cvet c) {
    Holst h(N * S, N * S);
    h.mnogougolnik({P(15, 10), P(15, 38), P(38, 24)}, c);
    return h.umenshit(N, N);
}

Izobrazhenie nastroyki() {
    Holst h(N * S, N * S);
    const double cx = 24, cy = 24;
    for (int i = 0; i < 8; ++i) {
        const double a = i * std::numbers::pi / 4, d = 0.2;
        auto pt = [&](double r, double da) {
            return P(cx + r * std::cos(a + da), cy + r * std::sin(a + da));
        };
        h.mnogougolnik({pt(12, -d * 1.4), pt(21, -d), pt(21, d), pt(12, d * 1.4)}, TEKST);
    }
    h.ellips(S * 9, S * 9, S * 39 - 1, S * 39 - 1, TEKST);
    h.steret_ellips(S * 18, S * 18, S * 30 - 1, S * 30 - 1);
    return h.umenshit(N, N);
}

Izobrazhenie mic() {
    Holst h(N * S, N * S);
    h.pryam(S * 18, S * 6, S * 30 - 1, S * 30 - 1, S * 6, TEKST);
    h.lomanaya({P(12, 22), P(12, 25), P(15, 31), P(24, 35), P(33, 31), P(36, 25), P(36, 22)}, S * 3, TEKST);
    h.lomanaya({P(24, 35), P(24, 42)}, S * 3, TEKST);
    h.lomanaya({P(17, 42), P(31, 42)}, S * 3, TEKST);
    return h.umenshit(N, N);
}

// Значок лотка в покое: зелёный круг с белой «волной» голоса.
Izobrazhenie bul_obychno() {
    Holst h(N * S, N * S);
    h.ellips(S * 2, S * 2, S * 46 - 1, S * 46 - 1, ZEL);
    for (int i = 0; i < 5; ++i) {
        const double x = 14 + i * 5, hh = (i == 2 ? 11 : i % 2 ? 7 : 4);
        h.lomanaya({P(x, 24 - hh), P(x, 24 + hh)}, S * 3, BEL);
    }
    return h.umenshit(N, N);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Нужно: znachki <папка>\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    (void)SERYI;
    const std::pair<const char*, Izobrazhenie> vse[] = {
        {"play", play(TEKST)}, {"play-belyy", play(BEL)},      {"nastroyki", nastroyki()},
        {"mic", mic()},        {"bul-obychno", bul_obychno()},
    };
    for (const auto& [imya, img] : vse) {
        if (!zapisat_png(dir / (std::string(imya) + "-48.png"), img)) {
            std::fprintf(stderr, "Не записан значок %s\n", imya);
            return 1;
        }
    }
    return 0;
}
