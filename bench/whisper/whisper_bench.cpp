// Замер распознавания на случайных моделях настоящего устройства:
//   small: ширина 768, 12 + 12 слоёв, 80 полос mel, словарь 51865;
//   turbo: ширина 1280, 32 + 4 слоя, 128 полос mel, словарь 51866.
// Для каждой модели и типа на 1, 2 и 4 потоках: кодировщик на окно 30 с,
// декодер на токен (с кэшем и без), запись 5 с (24 токена) и 30 с (120
// токенов) целиком; пик памяти и средняя загрузка машины за прогон. С --profil —
// ещё таблица времени кодировщика по операциям и доля предела команд. Каждая
// пара «модель, тип» идёт отдельным процессом, чтобы пик памяти был своим.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ml/op_profile.h"
#include "ml/threads.h"
#include "ml/whisper.h"
#include "model_writer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const char* const USAGE =
    "Замер распознавания на случайных моделях устройства small и large-v3-turbo.\n"
    "  bench_whisper [--model small|turbo|all] [--tip float32|int8|all] [--potoki 1,2,4]\n"
    "                [--papka ПАПКА] [--profil] [--tolko-koder | --tolko-dekoder]\n"
    "  --model        какие модели (по умолчанию all)\n"
    "  --tip          тип вычислений (по умолчанию all)\n"
    "  --potoki       числа потоков через запятую (по умолчанию 1,2,4)\n"
    "  --papka        куда записать случайные модели (по умолчанию временная папка;\n"
    "                 small — около 1 ГБ, turbo — около 3 ГБ)\n"
    "  --profil       таблица времени кодировщика по операциям, его произведения и\n"
    "                 внимание против предела команд накопления, шаг декодера против\n"
    "                 предела скорости памяти — на каждом числе потоков\n"
    "  --tolko-koder  только кодировщик, трижды (для perf); --tolko-dekoder — только 200 токенов\n"
    "  --help         эта справка\n"
    "Переменная LAD_BEZ_VNNI=1 — int8 через упакованное умножение oneDNN вместо своего\n"
    "ядра VNNI (сравнение двух путей на одних весах).\n";

struct Args {
    std::vector<std::string> models = {"small", "turbo"};
    std::vector<std::string> types = {"float32", "int8"};
    std::vector<int> threads = {1, 2, 4};
    fs::path root = fs::temp_directory_path() / "lad_bench_whisper";
    bool profile = false, only_encoder = false, only_decoder = false, child = false;
};

std::vector<std::string> split_list(const std::string& s) {
    std::vector<std::string> r;
    std::stringstream ss(s);
    for (std::string p; std::getline(ss, p, ',');) r.push_back(p);
    return r;
}

// Разбор; false — печатать справку (ok — это просьба о ней, а не ошибка).
bool parse(int argc, char** argv, Args& a, bool& ok) {
    ok = false;
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        auto value = [&](std::string& v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        if (k == "--help" || k == "-h") {
            ok = true;
            return false;
        } else if (k == "--model" && value(v) && (v == "small" || v == "turbo" || v == "all")) {
            a.models = v == "all" ? std::vector<std::string>{"small", "turbo"} : std::vector<std::string>{v};
        } else if (k == "--tip" && value(v) && (v == "float32" || v == "int8" || v == "all")) {
            a.types = v == "all" ? std::vector<std::string>{"float32", "int8"} : std::vector<std::string>{v};
        } else if (k == "--potoki" && value(v)) {
            a.threads.clear();
            for (const auto& p : split_list(v)) {
                char* end = nullptr;
                const long n = std::strtol(p.c_str(), &end, 10);
                if (p.empty() || *end || n < 1 || n > lad::ml::MAX_THREADS) return false;
                a.threads.push_back(int(n));
            }
            if (a.threads.empty()) return false;
        } else if (k == "--papka" && value(v)) {
            a.root = v;
        } else if (k == "--profil") {
            a.profile = true;
        } else if (k == "--tolko-koder") {
            a.only_encoder = true;
        } else if (k == "--tolko-dekoder") {
            a.only_decoder = true;
        } else if (k == "--odin") {
            a.child = true;  // свой процесс для одной пары «модель, тип»
        } else {
            std::fprintf(stderr, "bench_whisper: непонятный аргумент «%s»\n", k.c_str());
            return false;
        }
    }
    return true;
}

double secs(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

long status_kb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
    return 0;
}

double loadavg() {
    std::ifstream f("/proc/loadavg");
    double l = 0;
    f >> l;
    return l;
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

// Скорость чтения памяти (ГБ/с) на threads потоках: лучшая из трёх сумм по 512 МиБ.
double read_speed(int threads) {
    std::vector<std::uint64_t> buf(std::size_t(512) << 17, 1);
    double best = 0;
    for (int rep = 0; rep < 3; ++rep) {
        std::vector<std::uint64_t> sums(threads);
        std::vector<std::thread> pool;
        const auto t0 = Clock::now();
        const std::size_t part = buf.size() / threads;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                std::uint64_t s = 0;
                for (std::size_t i = t * part; i < (t + 1) * part; ++i) s += buf[i];
                sums[t] = s;
            });
        for (auto& th : pool) th.join();
        const double sec = secs(t0, Clock::now());
        std::uint64_t all = 0;
        for (auto x : sums) all += x;
        if (all != buf.size() / threads * threads) std::abort();
        best = std::max(best, double(buf.size() * 8) / sec / 1e9);
    }
    return best;
}

// Предел команд накопления: сколько умножений-сложений в секунду дают threads
// потоков одной командой (vpdpbusd — 64 на команду, vdpbf16ps — 32,
// vfmadd231ps — 16), по 12 независимых сумм в регистрах, без памяти. Скорость
// этой машины плавает между часами (соседи по процессору), поэтому доля
// предела, замеренного тут же, сравнимее, чем секунды. 0 — команды нет.
enum class Dot { I8, BF16, F32 };

#define LAD_DOTS12(op)                                                                                     \
    asm volatile(                                                                                          \
        op " %%zmm0, %%zmm1, %%zmm4\n" op " %%zmm0, %%zmm1, %%zmm5\n" op " %%zmm0, %%zmm1, %%zmm6\n" op    \
           " %%zmm0, %%zmm1, %%zmm7\n" op " %%zmm0, %%zmm1, %%zmm8\n" op " %%zmm0, %%zmm1, %%zmm9\n" op    \
           " %%zmm0, %%zmm1, %%zmm10\n" op " %%zmm0, %%zmm1, %%zmm11\n" op " %%zmm0, %%zmm1, %%zmm12\n" op \
           " %%zmm0, %%zmm1, %%zmm13\n" op " %%zmm0, %%zmm1, %%zmm14\n" op " %%zmm0, %%zmm1, %%zmm15\n" :: \
               : "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13",       \
                 "xmm14", "xmm15")

__attribute__((target("avx512f,avx512bw,avx512vnni,avx512bf16"))) void dots(Dot kind, long blocks) {
    for (long i = 0; i < blocks; ++i) {
        if (kind == Dot::I8)
            LAD_DOTS12("vpdpbusd");
        else if (kind == Dot::BF16)
            LAD_DOTS12("vdpbf16ps");
        else
            LAD_DOTS12("vfmadd231ps");
    }
}

double dot_peak(Dot kind, int threads) {
    __builtin_cpu_init();
    const bool have = __builtin_cpu_supports("avx512f") &&
                      (kind == Dot::F32 || (kind == Dot::I8 ? __builtin_cpu_supports("avx512vnni")
                                                            : __builtin_cpu_supports("avx512bf16")));
    if (!have) return 0;
    const double per = kind == Dot::I8 ? 64 : kind == Dot::BF16 ? 32 : 16;
    const long blocks = 10'000'000;  // 120 млн команд на поток: ~50 мс
    double best = 0;
    for (int rep = 0; rep < 3; ++rep) {
        std::vector<std::thread> pool;
        const auto t0 = Clock::now();
        for (int t = 0; t < threads; ++t) pool.emplace_back([&] { dots(kind, blocks); });
        for (auto& th : pool) th.join();
        best = std::max(best, threads * blocks * 12.0 * per / secs(t0, Clock::now()));
    }
    return best;
}

// Шаг декодера с кэшем по частям против предела скорости памяти: внимание к
// памяти читает ключи и значения окна (float32; у int8 — bfloat16), выходной
// слой — свои веса.
void print_decoder_floor(lad::ml::WhisperModel& m, const std::vector<std::int64_t>& prefix, int threads,
                         bool int8) {
    using D = lad::ml::WhisperModel::Decode;
    lad::ml::set_threads(threads);
    const auto info = m.info();
    const double d = info.d_model, L = info.decoder_layers, V = info.vocab_size, w = int8 ? 1 : 4;
    const double cross_bytes = L * 2 * 1500 * d * (int8 ? 2 : 4), logits_bytes = V * d * w,
                 layer_bytes = L * 14 * d * d * w;
    const double bw = read_speed(threads);
    m.decode_tokens(prefix, 4, D::GREEDY_CACHED, 1, false);
    const int steps = 48;
    lad::ml::OpProfile prof;
    const auto t0 = Clock::now();
    m.decode_tokens(prefix, steps, D::GREEDY_CACHED, 1, false);
    const double step_ms = secs(t0, Clock::now()) * 1000 / steps;
    double cross = 0, logits = 0;
    for (const auto& o : prof.take()) {
        if (o.nested) continue;
        if (o.name == "lad::whisper_cross") cross = o.ms / steps;
        if (o.name == "lad::whisper_logits") logits = o.ms / steps;
    }
    auto floor_ms = [&](double bytes) { return bytes / (bw * 1e9) * 1000; };
    std::printf(
        "\nШаг декодера против предела памяти: %d п., чтение памяти %.1f ГБ/с (загрузка машины %.1f)\n",
        threads, bw, loadavg());
    std::printf("| часть шага | мс | читает, МБ | предел, мс | предел/время |\n|---|---|---|---|---|\n");
    std::printf("| внимание к памяти (%d слоёв) | %.2f | %.0f | %.2f | %.0f %% |\n", info.decoder_layers,
                cross, cross_bytes / 1e6, floor_ms(cross_bytes), 100 * floor_ms(cross_bytes) / cross);
    std::printf("| выходной слой %d строк | %.2f | %.0f | %.2f | %.0f %% |\n", info.vocab_size, logits,
                logits_bytes / 1e6, floor_ms(logits_bytes), 100 * floor_ms(logits_bytes) / logits);
    const double all = cross_bytes + logits_bytes + layer_bytes;
    std::printf("| шаг целиком | %.2f | %.0f | %.2f | %.0f %% |\n", step_ms, all / 1e6, floor_ms(all),
                100 * floor_ms(all) / step_ms);
    std::fflush(stdout);
}

// Время кодировщика на окно по операциям (среднее двух окон после прогрева).
void print_profile(lad::ml::WhisperModel& m, const std::string& kind, const std::string& ct, int threads,
                   const std::vector<float>& audio) {
    lad::ml::set_threads(threads);
    m.encode_window(audio);
    const bool int8 = ct == "int8";
    const Dot prod_dot = int8 ? Dot::I8 : Dot::F32, attn_dot = int8 ? Dot::BF16 : Dot::F32;
    // Предел — лучший из замеров до и после окон: скорость машины плавает и за секунды.
    double prod_peak = dot_peak(prod_dot, threads), attn_peak = dot_peak(attn_dot, threads);
    const int windows = 2;
    lad::ml::OpProfile prof;
    const auto t0 = Clock::now();
    for (int i = 0; i < windows; ++i) m.encode_window(audio);
    const double total = secs(t0, Clock::now()) * 1000 / windows;
    const auto ops = prof.take();
    std::printf("\nПрофиль кодировщика: %s %s, %d п., %.0f мс на окно (загрузка машины %.1f)\n", kind.c_str(),
                ct.c_str(), threads, total, loadavg());
    std::printf("| операция | мс на окно | доля | вызовов на окно |\n|---|---|---|---|\n");
    double top = 0;
    for (const auto& o : ops) {
        if (o.nested) continue;
        top += o.ms / windows;
        if (o.ms / windows < 0.05 * total / 100) continue;  // меньше 0,05 % — шум
        std::printf("| %s | %.1f | %.1f %% | %ld |\n", o.name.c_str(), o.ms / windows,
                    100 * o.ms / windows / total, o.calls / windows);
    }
    std::printf("| (вне операций) | %.1f | %.1f %% | |\n", total - top, 100 * (total - top) / total);
    std::printf(
        "Внутри (доля вызывающего потока):\n| операция | мс на окно | вызовов на окно |\n|---|---|---|\n");
    for (const auto& o : ops)
        if (o.nested && o.ms / windows >= 0.5)
            std::printf("| %s | %.1f | %ld |\n", o.name.c_str(), o.ms / windows, o.calls / windows);
    // Произведения и внимание против предела команд.
    prod_peak = std::max(prod_peak, dot_peak(prod_dot, threads));
    attn_peak = std::max(attn_peak, dot_peak(attn_dot, threads));
    const auto info = m.info();
    const double d = info.d_model, L = info.encoder_layers, T = 1500;
    // Слой: q, k, v, выход (4·d²) и два слоя сети (8·d²) на строку; у int8 —
    // ещё вторая свёртка (3·d² на строку) тем же умножением.
    const double prod_macs = L * 12 * d * d * T + (int8 ? 3 * d * d * T : 0), attn_macs = L * 2 * T * T * d;
    double prod_ms = 0, attn_ms = 0;
    for (const auto& o : ops) {
        if (o.nested) continue;
        if (o.name == (int8 ? "lad::linear_i8_packed" : "lad::linear_f32")) prod_ms = o.ms / windows;
        if (o.name == "lad::attention") attn_ms = o.ms / windows;
    }
    const char* names[] = {"vpdpbusd", "vdpbf16ps", "vfmadd231ps"};
    std::printf(
        "Против предела команд (%d п., загрузка машины %.1f):\n"
        "| часть | умножений-сложений, млрд | млрд/с | команда | её предел, млрд/с | доля предела |\n"
        "|---|---|---|---|---|---|\n",
        threads, loadavg());
    auto line = [&](const char* what, double macs, double ms, Dot dot, double peak) {
        const double rate = ms > 0 ? macs / (ms / 1000) : 0;
        if (peak <= 0 || rate <= 0) return;
        std::printf("| %s | %.1f | %.1f | %s | %.1f | %.0f %% |\n", what, macs / 1e9, rate / 1e9,
                    names[int(dot)], peak / 1e9, 100 * rate / peak);
    };
    line("произведения слоёв", prod_macs, prod_ms, prod_dot, prod_peak);
    line("внимание (оценки, softmax, значения)", attn_macs, attn_ms, attn_dot, attn_peak);
    std::fflush(stdout);
}

int run_one(const std::string& kind, const std::string& ct, const Args& args) {
    auto dir = ensure_model(kind, args.root);
    const long base_kb = status_kb("VmRSS:");
    const long base_anon_kb = status_kb("RssAnon:"), base_file_kb = status_kb("RssFile:");
    const double load_start = loadavg();
    auto t0 = Clock::now();
    auto m = lad::ml::WhisperModel::load(dir, {"cpu", ct});
    const double load = secs(t0, Clock::now());
    const long loaded_peak_kb = status_kb("VmHWM:");
    // Из чего состоит память после загрузки: своя (веса, упакованные копии) и страницы файла.
    const long loaded_anon_kb = status_kb("RssAnon:"), loaded_file_kb = status_kb("RssFile:");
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
    if (args.only_encoder) {
        lad::ml::set_threads(args.threads.front());
        m->encode_window(a5);
        for (int i = 0; i < 3; ++i) std::printf("кодировщик %.3f с\n", timed([&] { m->encode_window(a5); }));
        return 0;
    }
    if (args.only_decoder) {
        lad::ml::set_threads(args.threads.front());
        m->encode_window(a5);
        std::printf("%.3f с на 200 токенов\n",
                    timed([&] { m->decode_tokens(prefix, 200, D::GREEDY_CACHED, 1, false); }));
        return 0;
    }
    bool first = true;
    std::vector<std::int64_t> tokens;
    long encoded_peak_kb = 0, decoded_peak_kb = 0;
    for (int threads : args.threads) {
        lad::ml::set_threads(threads);
        if (first) {
            m->encode_window(a5);  // прогрев: первые вызовы собирают примитивы
            encoded_peak_kb = status_kb("VmHWM:");
            tokens = m->decode_tokens(prefix, 24, D::GREEDY_CACHED, 1, false);
            decoded_peak_kb = status_kb("VmHWM:");  // распознавание 5 с целиком
            first = false;
        }
        const double enc =
            std::min(timed([&] { m->encode_window(a5); }), timed([&] { m->encode_window(a5); }));
        // На токен: разность 28 и 4 токенов — без затравки и ключей памяти.
        const double d4 = timed([&] { m->decode_tokens(prefix, 4, D::GREEDY_CACHED, 1, false); });
        const double d28 = timed([&] { m->decode_tokens(prefix, 28, D::GREEDY_CACHED, 1, false); });
        const double u4 = timed([&] { m->decode_tokens(prefix, 4, D::GREEDY_UNCACHED, 1, false); });
        const double u28 = timed([&] { m->decode_tokens(prefix, 28, D::GREEDY_UNCACHED, 1, false); });
        const double tok = (d28 - d4) / 24, tok_nc = (u28 - u4) / 24;
        // Запись целиком: признаки и кодировщик своего окна, затравка, ключи памяти, токены.
        const double t5 = timed([&] {
            m->encode_window(a5);
            m->decode_tokens(prefix, 24, D::GREEDY_CACHED, 1, false);
        });
        const double t30 = timed([&] {
            m->encode_window(a30);
            m->decode_tokens(prefix, 120, D::GREEDY_CACHED, 1, false);
        });
        std::printf(
            "| %-6s | %-7s | %d | %6.2f | %7.1f | %7.1f | %5.1fx | %6.2f | %6.2f | %6.2f | %5.1f | %4.1f |\n",
            kind.c_str(), ct.c_str(), threads, enc, tok * 1000, tok_nc * 1000, tok_nc / tok, t5, t30,
            double(status_kb("VmHWM:")) / 1048576.0, load, loadavg());
        std::fflush(stdout);
    }
    std::uintmax_t file = fs::file_size(dir / "model.bin");
    std::printf(
        "  %s %s: файл весов %.0f МиБ; память до загрузки %.0f МиБ, пик после загрузки %.0f МиБ, "
        "после кодировщика %.0f МиБ, после 24 токенов %.0f МиБ, за прогон (с 30 с и без кэша) %.0f МиБ; своя "
        "память / страницы файлов: до загрузки "
        "%.0f / %.0f МиБ, после %.0f / %.0f МиБ; загрузка машины %.1f → %.1f\n",
        kind.c_str(), ct.c_str(), double(file) / 1048576.0, double(base_kb) / 1024.0,
        double(loaded_peak_kb) / 1024.0, double(encoded_peak_kb) / 1024.0, double(decoded_peak_kb) / 1024.0,
        double(status_kb("VmHWM:")) / 1024.0, double(base_anon_kb) / 1024.0, double(base_file_kb) / 1024.0,
        double(loaded_anon_kb) / 1024.0, double(loaded_file_kb) / 1024.0, load_start, loadavg());
    std::printf("  токены 5 с:");
    for (auto t : tokens) std::printf(" %lld", static_cast<long long>(t));
    std::printf("\n");
    // Сверка двух сборок: логиты первого шага после окна 5 с.
    m->encode_window(a5);
    const auto lg = m->logits_after(prefix);
    double sum = 0, sq = 0;
    for (float x : lg) sum += x, sq += double(x) * x;
    std::printf("  логиты первого шага: сумма %.6f, сумма квадратов %.6f\n", sum, sq);
    std::fflush(stdout);
    if (args.profile) {
        for (int threads : args.threads) print_profile(*m, kind, ct, threads, a5);
        for (int threads : args.threads) print_decoder_floor(*m, prefix, threads, ct == "int8");
    }
    return 0;
}

std::string join(const std::vector<int>& v) {
    std::string r;
    for (int x : v) r += (r.empty() ? "" : ",") + std::to_string(x);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    Args args;
    bool help = false;
    if (!parse(argc, argv, args, help)) {
        std::fputs(USAGE, help ? stdout : stderr);
        return help ? 0 : 2;
    }
    fs::create_directories(args.root);
    if (args.child || args.only_encoder || args.only_decoder)
        return run_one(args.models.front(), args.types.front(), args);
    std::printf(
        "| модель | тип     | п | кодир., с | токен, мс | без кэша, мс | без кэша/с кэшем | 5 с (24 ток.), с "
        "| 30 с (120 ток.), с | пик, ГБ | загрузка, с | загрузка машины |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);
    const std::string threads = join(args.threads), root = args.root.string();
    for (const auto& kind : args.models)
        for (const auto& ct : args.types) {
            std::vector<std::string> a = {argv[0], "--odin",   "--model", kind,      "--tip",
                                          ct,      "--potoki", threads,   "--papka", root};
            if (args.profile) a.push_back("--profil");
            std::vector<char*> av;
            for (auto& s : a) av.push_back(s.data());
            av.push_back(nullptr);
            pid_t pid = 0;
            if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, av.data(), environ) != 0) return 1;
            int st = 0;
            waitpid(pid, &st, 0);
            if (!WIFEXITED(st) || WEXITSTATUS(st) != 0)
                std::printf("| %s | %s | сбой |\n", kind.c_str(), ct.c_str());
        }
    return 0;
}
