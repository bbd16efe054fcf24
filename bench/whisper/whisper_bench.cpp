// Замер распознавания на случайных моделях настоящего устройства:
//   small: ширина 768, 12 + 12 слоёв, 80 полос mel, словарь 51865;
//   turbo: ширина 1280, 32 + 4 слоя, 128 полос mel, словарь 51866.
// Для каждой модели, float32 и int8, 2 и 4 потока: кодировщик на окно 30 с,
// декодер на токен (с кэшем и без), запись 5 с (24 токена) и 30 с (120
// токенов) целиком; пик памяти. Каждая пара «модель, тип» идёт отдельным
// процессом, чтобы пик памяти был своим.
//
//   bench_whisper [small|turbo float32|int8 [папка для моделей [потоков]]]
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ml/threads.h"
#include "ml/whisper.h"
#include "model_writer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double secs(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

long peak_kb() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

std::vector<float> speechlike(double seconds) {
    std::mt19937 g(1);
    std::normal_distribution<float> d(0, 0.1f);
    std::vector<float> a(std::size_t(seconds * 16000));
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = d(g) * float(0.5 + 0.5 * std::sin(double(i) / 1600.0));
    return a;
}

fs::path ensure_model(const std::string& kind, const fs::path& root) {
    auto dir = root / kind;
    if (fs::exists(dir / "model.bin")) return dir;
    const auto s =
        kind == "small" ? lad::testing::WhisperShape::small() : lad::testing::WhisperShape::large_v3_turbo();
    auto t0 = Clock::now();
    lad::testing::write_random_whisper(dir, s, false, 11, fs::path(LAD_SHARED_MODELS) / "asr");
    std::fprintf(stderr, "записана модель %s за %.1f с\n", kind.c_str(), secs(t0, Clock::now()));
    return dir;
}

int run_one(const std::string& kind, const std::string& ct, const fs::path& root,
            std::vector<int> thread_list) {
    auto dir = ensure_model(kind, root);
    auto t0 = Clock::now();
    auto m = lad::ml::WhisperModel::load(dir, {"cpu", ct});
    double load = secs(t0, Clock::now());
    std::vector<std::int64_t> prefix = {m->special_token("<|startoftranscript|>"), m->special_token("<|ru|>"),
                                        m->special_token("<|transcribe|>"),
                                        m->special_token("<|notimestamps|>")};
    auto a5 = speechlike(5), a30 = speechlike(30);
    using D = lad::ml::WhisperModel::Decode;
    auto timed = [&](auto&& f) {
        auto a = Clock::now();
        f();
        return secs(a, Clock::now());
    };
    if (std::getenv("LAD_BENCH_TOLKO_KODER")) {
        // Для профилировщика: только кодировщик.
        lad::ml::set_threads(thread_list.front());
        m->encode_window(a5);
        for (int i = 0; i < 3; ++i) std::printf("кодировщик %.3f с\n", timed([&] { m->encode_window(a5); }));
        return 0;
    }
    if (std::getenv("LAD_BENCH_TOLKO_DEKODER")) {
        // Для профилировщика: только декодер.
        lad::ml::set_threads(thread_list.front());
        m->encode_window(a5);
        std::printf("%.3f с на 200 токенов\n",
                    timed([&] { m->decode_tokens(prefix, 200, D::GREEDY_CACHED, 1, false); }));
        return 0;
    }
    bool first = true;
    for (int threads : thread_list) {
        lad::ml::set_threads(threads);
        if (first) {
            m->encode_window(a5);  // прогрев: первые вызовы собирают примитивы
            m->decode_tokens(prefix, 4, D::GREEDY_CACHED, 1, false);
            first = false;
        }
        const double enc = timed([&] { m->encode_window(a5); });
        // На токен: разность 28 и 4 токенов — без затравки и ключей памяти.
        const double d4 = timed([&] { m->decode_tokens(prefix, 4, D::GREEDY_CACHED, 1, false); });
        const double d28 = timed([&] { m->decode_tokens(prefix, 28, D::GREEDY_CACHED, 1, false); });
        const double u4 = timed([&] { m->decode_tokens(prefix, 4, D::GREEDY_UNCACHED, 1, false); });
        const double u28 = timed([&] { m->decode_tokens(prefix, 28, D::GREEDY_UNCACHED, 1, false); });
        const double tok = (d28 - d4) / 24, tok_nc = (u28 - u4) / 24;
        // Запись целиком: признаки и кодировщик своего окна, затравка, ключи памяти, токены.
        const double t5 = enc + timed([&] { m->decode_tokens(prefix, 24, D::GREEDY_CACHED, 1, false); });
        const double t30 = timed([&] { m->encode_window(a30); }) +
                           timed([&] { m->decode_tokens(prefix, 120, D::GREEDY_CACHED, 1, false); });
        std::printf("| %-6s | %-7s | %d | %6.2f | %7.1f | %7.1f | %5.1fx | %6.2f | %6.2f | %6.2f | %5.1f |\n",
                    kind.c_str(), ct.c_str(), threads, enc, tok * 1000, tok_nc * 1000, tok_nc / tok, t5, t30,
                    double(peak_kb()) / 1048576.0, load);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path root = argc > 3 ? fs::path(argv[3]) : fs::temp_directory_path() / "lad_bench_whisper";
    fs::create_directories(root);
    if (argc >= 3) {
        std::vector<int> tl = {2, 4};
        if (argc > 4) tl = {std::atoi(argv[4])};
        return run_one(argv[1], argv[2], root, tl);
    }
    std::printf(
        "| модель | тип     | п | кодир., с | токен, мс | без кэша, мс | без кэша/с кэшем | 5 с (24 ток.), с "
        "| 30 с (120 ток.), с | пик, ГБ | загрузка, с |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"small", "float32"}, {"small", "int8"}, {"turbo", "float32"}, {"turbo", "int8"}};
    for (const auto& [kind, ct] : runs) {
        std::string self = "/proc/self/exe", r = root.string();
        std::vector<char*> args = {argv[0], const_cast<char*>(kind.c_str()), const_cast<char*>(ct.c_str()),
                                   r.data(), nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, args.data(), environ) != 0) return 1;
        int st = 0;
        waitpid(pid, &st, 0);
        if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
            std::printf("| %s | %s | сбой |\n", kind.c_str(), ct.c_str());
    }
    return 0;
}
