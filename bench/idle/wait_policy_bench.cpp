// Ожидание потоков OpenMP: запись 5 с (кодировщик и 24 токена) на случайной
// модели формы small, int8, 4 потока — время, процессор на саму работу и
// процессор секунды после неё (потоки, крутящиеся вхолостую). Два прогона
// отдельными процессами: политика ожидания по умолчанию и OMP_WAIT_POLICY=PASSIVE
// (libgomp читает её только из окружения при старте процесса).
//
//   bench_wait_policy [папка для модели [раундов]]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ml/threads.h"
#include "ml/whisper.h"
#include "model_writer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double cpu_s() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double med(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

int run(const fs::path& root, int rounds) {
    auto dir = root / "small";
    if (!fs::exists(dir / "model.bin"))
        lad::testing::write_random_whisper(dir, lad::testing::WhisperShape::small(), false, 11,
                                           fs::path(LAD_SHARED_MODELS) / "asr");
    auto m = lad::ml::WhisperModel::load(dir, {"cpu", "int8"});
    lad::ml::set_threads(4);
    std::vector<std::int64_t> prefix = {m->special_token("<|startoftranscript|>"), m->special_token("<|ru|>"),
                                        m->special_token("<|transcribe|>"),
                                        m->special_token("<|notimestamps|>")};
    std::mt19937 g(1);
    std::normal_distribution<float> d(0, 0.1f);
    std::vector<float> a5(5 * 16000);
    for (auto& x : a5) x = d(g);
    m->encode_window(a5);  // прогрев
    std::vector<double> wall, work, after;
    for (int i = 0; i < rounds; ++i) {
        const double c0 = cpu_s();
        auto t0 = Clock::now();
        m->encode_window(a5);
        m->decode_tokens(prefix, 24, lad::ml::WhisperModel::Decode::GREEDY_CACHED, 1, false);
        wall.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
        const double c1 = cpu_s();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        work.push_back(c1 - c0);
        after.push_back(cpu_s() - c1);
    }
    const char* pol = std::getenv("OMP_WAIT_POLICY");
    std::printf("| %-9s | %6.3f | %6.3f | %6.3f |\n", pol ? pol : "обычная", med(wall), med(work),
                med(after));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    fs::path root = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "lad_bench_whisper";
    int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    if (std::getenv("LAD_WAIT_POLICY_CHILD")) return run(root, rounds);
    std::printf("| политика  | 5 с, с | процессор, с | процессор за секунду после, с |\n|---|---|---|---|\n");
    std::fflush(stdout);
    for (const char* pol : {"", "PASSIVE", "", "PASSIVE"}) {
        pid_t pid = fork();
        if (pid == 0) {
            setenv("LAD_WAIT_POLICY_CHILD", "1", 1);
            if (*pol)
                setenv("OMP_WAIT_POLICY", pol, 1);
            else
                unsetenv("OMP_WAIT_POLICY");
            execv("/proc/self/exe", argv);
            _exit(127);
        }
        int st = 0;
        waitpid(pid, &st, 0);
    }
    return 0;
}
