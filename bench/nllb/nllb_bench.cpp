// Замер модели перевода в размерах NLLB-200 600M на случайных весах:
// пробная фраза при ширине 4, 2, 1 с постоянной длиной вывода на 2 и 4
// потоках, float32 и int8; абзац из 20 фраз пачками по 16 против фраз по одной;
// время загрузки и пиковая память. Каждый тип чисел — в своём процессе, чтобы
// пиковая память не смешивалась.
//
//   nllb_bench [ПАПКА]   — папка модели (создаётся, если её нет; ~1,2 ГБ)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include "ml/nllb.h"
#include "ml/threads.h"
#include "nllb/nllb_pisatel.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double sekundy(Clock::time_point a) {
    return std::chrono::duration<double>(Clock::now() - a).count();
}

long status_kb(const char* pole) {
    std::ifstream f("/proc/self/status");
    std::string s;
    while (std::getline(f, s))
        if (s.rfind(pole, 0) == 0) return std::stol(s.substr(std::strlen(pole)));
    return -1;
}

// Пробная фраза «Скажите, пожалуйста, он ещё продаётся и в каком он состоянии?»
// у настоящего токенизатора — около 20 кусков; здесь столько же случайных.
std::vector<std::int64_t> fraza(std::mt19937& g, int n, std::int64_t kod, std::int64_t V) {
    std::uniform_int_distribution<std::int64_t> d(4, V - 300);
    std::vector<std::int64_t> s{kod};
    for (int i = 0; i < n; ++i) s.push_back(d(g));
    s.push_back(2);
    return s;
}

int rebenok(const fs::path& dir, const std::string& ctype) {
    auto t0 = Clock::now();
    auto m = lad::ml::NllbModel::load(dir, "cpu", ctype);
    double zagruzka = sekundy(t0);
    long rss = status_kb("VmRSS:");
    const auto V = m->vocab_size();
    const std::int64_t rus = m->token_id("rus_Cyrl"), eng = m->token_id("eng_Latn");
    std::printf("%-8s загрузка %.2f с, память после загрузки %.0f МБ\n", ctype.c_str(), zagruzka,
                rss / 1024.0);

    std::mt19937 g(5);
    auto proba = fraza(g, 20, rus, V);
    const int VYVOD = 24;  // токенов вывода вместе с кодом цели
    for (int threads : {2, 4}) {
        lad::ml::set_threads(threads);
        for (int beam : {4, 2, 1}) {
            lad::ml::NllbPoisk o;
            o.beam_size = beam;
            o.max_length = VYVOD;
            o.no_repeat_ngram_size = 3;
            double best = 1e9;
            size_t dlina = 0;
            for (int k = 0; k < 3; ++k) {
                auto t = Clock::now();
                auto r = m->translate_ids({proba}, {eng}, o);
                best = std::min(best, sekundy(t));
                dlina = r[0].size();
            }
            std::printf("%-8s потоков %d  луч %d  пробная фраза %.3f с  (вывод %zu токенов)\n", ctype.c_str(),
                        threads, beam, best, dlina);
        }
    }

    // Абзац: 20 фраз от 12 до 30 кусков.
    lad::ml::set_threads(4);
    std::vector<std::vector<std::int64_t>> abzac;
    std::uniform_int_distribution<int> dl(12, 30);
    for (int i = 0; i < 20; ++i) abzac.push_back(fraza(g, dl(g), rus, V));
    lad::ml::NllbPoisk o;
    o.beam_size = 2;
    o.max_length = VYVOD;
    auto t = Clock::now();
    o.max_batch_size = 16;
    m->translate_ids(abzac, {eng}, o);
    double pachki = sekundy(t);
    t = Clock::now();
    for (const auto& s : abzac) m->translate_ids({s}, {eng}, o);
    double po_odnoy = sekundy(t);
    std::printf(
        "%-8s потоков 4  луч 2  абзац из 20 фраз: пачками по 16 %.2f с, по одной %.2f с, выигрыш %.2f×\n",
        ctype.c_str(), pachki, po_odnoy, po_odnoy / pachki);
    std::printf("%-8s пиковая память %.0f МБ\n", ctype.c_str(), status_kb("VmHWM:") / 1024.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--rebenok") return rebenok(argv[2], argv[3]);
    fs::path dir = argc >= 2 ? fs::path(argv[1]) : fs::temp_directory_path() / "lad_nllb600m_bench";
    if (!fs::exists(dir / "model.bin")) {
        auto t = Clock::now();
        lad::testy::napisat_nllb_600m(dir);
        std::printf("модель 600M записана за %.1f с: %.0f МБ\n", sekundy(t),
                    double(fs::file_size(dir / "model.bin")) / (1 << 20));
    }
    for (const char* ct : {"float32", "int8"}) {
        std::string a0 = argv[0], a1 = "--rebenok", a2 = dir.string(), a3 = ct;
        char* av[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
        pid_t pid;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, av, environ) != 0) {
            std::perror("posix_spawn");
            return 1;
        }
        int st = 0;
        waitpid(pid, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) std::printf("%s: замер не прошёл\n", ct);
    }
    return 0;
}
