// Словарь ударений на два миллиона придуманных слов (собирается здесь и
// удаляется): поиск слова в одном и в четырёх потоках, память с четырьмя
// соединениями, открытие соединения.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "speech/udareniya.h"
#include "text/text.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::u32string SOGLASNYE = U"бвгджзйклмнпрстфхцчшщ";
const std::u32string GLASNYE = U"аеиоуыэюя";

// Слово из слогов: от 2 до 5 гласных.
std::u32string slovo(std::mt19937& rng) {
    std::uniform_int_distribution<int> slogi(2, 5), s(0, int(SOGLASNYE.size()) - 1),
        g(0, int(GLASNYE.size()) - 1);
    std::u32string w;
    for (int i = 0, n = slogi(rng); i < n; ++i) {
        w += SOGLASNYE[std::size_t(s(rng))];
        w += GLASNYE[std::size_t(g(rng))];
        if (rng() % 3 == 0) w += SOGLASNYE[std::size_t(s(rng))];
    }
    return w;
}

std::u32string s_udareniem(const std::u32string& w, std::mt19937& rng) {
    std::vector<std::size_t> g;
    for (std::size_t i = 0; i < w.size(); ++i)
        if (GLASNYE.find(w[i]) != std::u32string::npos) g.push_back(i);
    auto f = w;
    f.insert(g[rng() % g.size()], 1, U'+');
    return f;
}

double rss_mb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

double sekundy(Clock::time_point a) {
    return std::chrono::duration<double>(Clock::now() - a).count();
}

}  // namespace

int main() {
    const auto papka = fs::temp_directory_path() / ("lad_bench_udareniya_" + std::to_string(::getpid()));
    fs::create_directories(papka);
    const auto db = papka / "udareniya.db";
    const std::size_t N = 2'000'000;
    std::mt19937 rng(20261221);
    std::vector<std::string> slova;
    slova.reserve(N);
    std::string spisok;
    spisok.reserve(N * 40);
    for (std::size_t i = 0; i < N; ++i) {
        auto w = slovo(rng);
        auto u = lad::text::to_utf8(w);
        spisok += u;
        spisok += '\t';
        spisok += lad::text::to_utf8(s_udareniem(w, rng));
        if (i % 100 == 0) spisok += "|" + lad::text::to_utf8(s_udareniem(w, rng));  // омографы
        spisok += '\n';
        slova.push_back(std::move(u));
    }
    auto t0 = Clock::now();
    std::istringstream in(std::move(spisok));
    auto itog = lad::sobrat_udareniya(in, db);
    std::printf("сборка: %zu слов, %zu омографов за %.1f с, файл %.0f МБ\n", itog.slova, itog.omografy,
                sekundy(t0), double(fs::file_size(db)) / 1e6);

    // Тексты: половина слов из словаря, половина придуманных заново.
    std::vector<std::string> texts;
    std::size_t slov_v_tekstah = 0;
    for (int t = 0; t < 2000; ++t) {
        std::string s;
        for (int k = 0; k < 20; ++k) {
            s += (k % 2 ? slova[rng() % N] : lad::text::to_utf8(slovo(rng))) + " ";
            ++slov_v_tekstah;
        }
        texts.push_back(s);
    }
    const double rss0 = rss_mb();
    lad::Udareniya u(db);
    u.process(texts[0]);
    auto t1 = Clock::now();
    for (const auto& s : texts) u.process(s);
    const double odin = sekundy(t1);
    std::printf("один поток: %.2f мкс на слово (оба запроса), %zu слов\n",
                odin * 1e6 / double(slov_v_tekstah), slov_v_tekstah);

    std::barrier start(5), konec(5);
    std::atomic<double> vsego{0};
    std::vector<std::thread> ts;
    for (int k = 0; k < 4; ++k)
        ts.emplace_back([&, k] {
            u.process(texts[std::size_t(k)]);  // своё соединение
            start.arrive_and_wait();
            auto a = Clock::now();
            for (std::size_t i = 0; i < texts.size() * 2; ++i)
                u.process(texts[(i * 7 + std::size_t(k)) % texts.size()]);
            vsego = vsego + sekundy(a);
            konec.arrive_and_wait();  // соединения ещё открыты
            konec.arrive_and_wait();
        });
    auto t2 = Clock::now();
    start.arrive_and_wait();
    konec.arrive_and_wait();
    const double stena = sekundy(t2);
    const double rss4 = rss_mb();
    konec.arrive_and_wait();
    for (auto& t : ts) t.join();
    const double slov4 = double(slov_v_tekstah) * 2 * 4;
    std::printf("четыре потока: %.2f мкс на слово в потоке, %.2f мкс на слово всего (стена)\n",
                vsego.load() / 4 * 1e6 / (slov4 / 4), stena * 1e6 / slov4);
    std::printf("память: %.1f МБ до словаря, %.1f МБ с пятью соединениями (+%.1f МБ)\n", rss0, rss4,
                rss4 - rss0);

    auto t3 = Clock::now();
    const int OTKRYTIY = 200;
    for (int i = 0; i < OTKRYTIY; ++i) {
        lad::Udareniya v(db);
        v.process("молоко");
    }
    std::printf("открытие соединения (с проверкой плана и первым словом): %.3f мс\n",
                sekundy(t3) * 1e3 / OTKRYTIY);
    fs::remove_all(papka);
    return 0;
}
