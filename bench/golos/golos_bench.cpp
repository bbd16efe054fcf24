// Синтез пакета голоса: доля реального времени при 1, 2 и 4 потоках
// исполнителя и три вызова разом — через один замок и на трёх своих копиях
// модели. Настоящий пакет — папка в LAD_GOLOS_PAKET (v5_cis_base.jit и .json);
// без неё меряется проверочный голос (цифры только о накладных расходах).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "golos/poddelka_golosa.h"
#include "ml/golos.h"
#include "ml/threads.h"
#include "speech/golos_oksana.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* TEKST =
    "Сег+одня в Москв+е т+ёплая пог+ода, и мы пойдём гул+ять в парк, где раст+ут стар+ые л+ипы.";

double sekundy(Clock::time_point a) {
    return std::chrono::duration<double>(Clock::now() - a).count();
}

}  // namespace

int main() {
    fs::path papka;
    std::optional<lad::test::VremPapka> vrem;
    if (const char* p = std::getenv("LAD_GOLOS_PAKET")) {
        papka = p;
        std::printf("пакет: %s\n", p);
    } else {
        vrem.emplace();
        papka = vrem->p;
        lad::test::zapisat_poddelku(papka);
        std::printf("пакет: проверочный голос (LAD_GOLOS_PAKET не задан)\n");
    }
    const auto jit = papka / lad::ml::GOLOS_MODEL_FILE;
    auto t0 = Clock::now();
    auto golos = lad::ml::Golos::load(jit);
    std::printf("загрузка: %.2f с\n", sekundy(t0));
    const std::string speaker = golos->opisanie().speakers.count("ru_oksana")
                                    ? "ru_oksana"
                                    : golos->opisanie().speakers.begin()->first;
    const auto ids = lad::golos_oksana::nomera_simvolov(golos->opisanie(), TEKST);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (int n : {1, 2, 4}) {
        if (unsigned(n) > cores) break;
        lad::ml::set_threads(n);
        golos->synth(ids, speaker);
        std::vector<double> t;
        double zvuk = 0;
        for (int k = 0; k < 5; ++k) {
            auto a = Clock::now();
            zvuk = double(golos->synth(ids, speaker).size()) / lad::ml::GOLOS_RATE;
            t.push_back(sekundy(a));
        }
        std::sort(t.begin(), t.end());
        std::printf("потоков %d: %.3f с на %.2f с речи, доля реального времени %.3f\n", n, t[2], zvuk,
                    t[2] / zvuk);
    }

    lad::ml::set_threads(0);
    auto tri = [&](const std::vector<std::shared_ptr<lad::ml::Golos>>& modeli) {
        std::vector<std::thread> ts;
        std::vector<double> kazhdyy(3);
        auto a = Clock::now();
        for (int k = 0; k < 3; ++k)
            ts.emplace_back([&, k] {
                auto b = Clock::now();
                for (int r = 0; r < 3; ++r) modeli[std::size_t(k)]->synth(ids, speaker);
                kazhdyy[std::size_t(k)] = sekundy(b) / 3;
            });
        for (auto& t : ts) t.join();
        std::printf("  стена %.3f с на 9 вызовов, вызов в среднем %.3f с\n", sekundy(a),
                    (kazhdyy[0] + kazhdyy[1] + kazhdyy[2]) / 3);
    };
    std::printf("три вызова разом, потоков исполнителя %d, одна модель под замком:\n", lad::ml::threads());
    tri({golos, golos, golos});
    std::printf("три вызова разом, три свои копии модели (без общего замка):\n");
    tri({golos, lad::ml::Golos::load(jit), lad::ml::Golos::load(jit)});
    return 0;
}
