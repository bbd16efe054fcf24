// Простаивающая программа: настоящий ladoslov со своей папкой программы
// (маленькая обученная модель, предзапись включена) на своём Xvfb и
// виртуальном микрофоне. После старта — минута без дела: процессор каждого
// потока (utime + stime из /proc), всего в процентах одного ядра; резидентная
// память после старта. Запускать в scripts/test-env:
//
//   scripts/test-env build/<папка>/bench/idle/bench_idle [секунд]
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

#include "delivery/x_sreda.h"
#include "program_e2e/papka_programmy.h"

namespace fs = std::filesystem;

namespace {

using lad::test::prochitat;

struct Potok {
    std::string imya;
    double cpu = 0;  // секунд процессора
};

// Потоки процесса: номер → имя и время процессора.
std::map<int, Potok> potoki(pid_t pid) {
    std::map<int, Potok> out;
    const double tick = double(sysconf(_SC_CLK_TCK));
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
        std::string stat = prochitat(e.path() / "stat");
        auto l = stat.find('('), r = stat.rfind(')');
        if (l == std::string::npos || r == std::string::npos) continue;
        Potok p;
        p.imya = stat.substr(l + 1, r - l - 1);
        std::istringstream rest(stat.substr(r + 2));
        std::string f;
        unsigned long long ut = 0, st = 0;
        for (int i = 3; i <= 15 && rest >> f; ++i) {
            if (i == 14) ut = std::stoull(f);
            if (i == 15) st = std::stoull(f);
        }
        p.cpu = double(ut + st) / tick;
        out[std::stoi(e.path().filename().string())] = p;
    }
    return out;
}

long rss_kb(pid_t pid) {
    std::istringstream in(prochitat(fs::path("/proc") / std::to_string(pid) / "status"));
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

bool dozhdatsya(const std::function<bool()>& f, double s) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(s);
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return f();
}

}  // namespace

int main(int argc, char** argv) {
    const double sekund = argc > 1 ? std::atof(argv[1]) : 60;
    if (!getenv("PULSE_SERVER")) {
        std::printf("замер не запущен: нужен виртуальный микрофон scripts/test-env\n");
        return 0;
    }
    lad::test::XSreda x;
    // Облачный голос — только на закрытый порт 127.0.0.1: замер не выходит в сеть.
    auto papka = lad::test::sobrat_papku_programmy(
        "lad_idle", LAD_PROGRAM, nlohmann::json{{"tts_cloud_endpoint", "wss://127.0.0.1:9/"}});
    const fs::path log = papka.zhurnal;
    auto in_log = [&](const std::string& s) { return prochitat(log).find(s) != std::string::npos; };

    lad::test::Protsess prog({papka.programma.string()});
    if (!dozhdatsya([&] { return in_log("Модель готова"); }, 120) ||
        !dozhdatsya([&] { return in_log("Микрофон слушается заранее"); }, 30)) {
        std::printf("программа не поднялась:\n%s\n", prochitat(log).c_str());
        kill(prog.pid(), SIGTERM);
        prog.dozhdatsya();
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(5));  // старт улёгся
    const long rss = rss_kb(prog.pid());
    auto a = potoki(prog.pid());
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(sekund));
    auto b = potoki(prog.pid());
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    // По именам потоков (одинаковые имена складываются).
    std::map<std::string, std::pair<double, int>> po_imenam;
    double vsego = 0;
    for (const auto& [tid, p] : b) {
        double was = a.count(tid) ? a[tid].cpu : 0;
        auto& v = po_imenam[p.imya];
        v.first += p.cpu - was;
        v.second += 1;
        vsego += p.cpu - was;
    }
    std::vector<std::pair<std::string, std::pair<double, int>>> ryad(po_imenam.begin(), po_imenam.end());
    std::sort(ryad.begin(), ryad.end(), [](auto& l, auto& r) { return l.second.first > r.second.first; });
    std::printf("Простой %.0f с, потоков %zu, память после старта %.1f МБ\n", dt, b.size(), rss / 1024.0);
    std::printf("| поток | сколько | процессор, с | %% ядра |\n|---|---|---|---|\n");
    for (const auto& [imya, v] : ryad)
        std::printf("| %s | %d | %.3f | %.3f |\n", imya.c_str(), v.second, v.first, 100.0 * v.first / dt);
    std::printf("| всего | %zu | %.3f | %.3f |\n", b.size(), vsego, 100.0 * vsego / dt);
    // Каждый заметный поток отдельно: номер, имя, процессор.
    std::printf("\nПотоки больше 0,005 с:\n");
    for (const auto& [tid, p] : b) {
        double was = a.count(tid) ? a[tid].cpu : 0;
        if (p.cpu - was > 0.005) std::printf("  %d %s %.3f с\n", tid, p.imya.c_str(), p.cpu - was);
    }
    // LAD_IDLE_STEKI=1 — стеки всех потоков (gdb), чтобы узнать, кто это.
    if (getenv("LAD_IDLE_STEKI")) {
        std::string cmd = "gdb -p " + std::to_string(prog.pid()) +
                          " -batch -ex 'thread apply all bt 12' 2>/dev/null | grep -E '^Thread|^#'";
        std::fflush(stdout);
        if (std::system(cmd.c_str()) != 0) std::printf("gdb не отработал\n");
    }

    kill(prog.pid(), SIGTERM);
    prog.dozhdatsya();
    fs::remove_all(papka.koren);
    return 0;
}
