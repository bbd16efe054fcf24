// Простаивающая программа: настоящий ladoslov со своей папкой программы
// (маленькая обученная модель, предзапись включена) на своём Xvfb и
// виртуальном микрофоне. После старта — минута без дела: процессор каждого
// потока (время на процессоре из /proc/…/schedstat в наносекундах; без него —
// utime + stime в тиках), всего в процентах одного ядра, и сколько раз в
// секунду поток просыпался; резидентная память после старта. Запускать в
// scripts/test-env:
//
//   scripts/test-env build/<папка>/bench/idle/bench_idle [секунд] [нули] [без-панели]
//
// В виртуальный микрофон всё время идёт тихий шум комнаты (около −70 дБ):
// настоящий микрофон точных нулей не даёт. С «нули» микрофон молчит точными
// нулями, как вынутое устройство, и сторож переоткрывает его каждые 20 с.
// С «без-панели» плавающая панель скрыта (её слежение за окнами молчит).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/paths.h"
#include "delivery/x_sreda.h"
#include "program_e2e/papka_programmy.h"

namespace fs = std::filesystem;

namespace {

using lad::test::prochitat;

struct Potok {
    std::string imya;
    double cpu = 0;              // секунд процессора
    unsigned long long raz = 0;  // сколько раз поток ставился на процессор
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
        // Тики (10 мс) для простоя грубы: точное время — в schedstat.
        std::istringstream ss(prochitat(e.path() / "schedstat"));
        unsigned long long ns = 0, zhdal = 0, raz = 0;
        if (ss >> ns >> zhdal >> raz && (ns > 0 || raz > 0)) {
            p.cpu = double(ns) * 1e-9;
            p.raz = raz;
        }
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

// Тихий шум комнаты: 16 кГц, моно, ±4 единицы из 32767.
fs::path shum_komnaty(const fs::path& papka, double sekund) {
    const std::uint32_t n = static_cast<std::uint32_t>(16000 * sekund);
    std::vector<std::int16_t> x(n);
    std::uint32_t z = 12345;
    for (auto& v : x) {
        z = z * 1664525u + 1013904223u;
        v = static_cast<std::int16_t>(int(z >> 29) - 4);
    }
    auto u32 = [](std::string& s, std::uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](std::string& s, std::uint16_t v) { s.append(reinterpret_cast<const char*>(&v), 2); };
    std::string w = "RIFF";
    u32(w, 36 + 2 * n);
    w += "WAVEfmt ";
    u32(w, 16), u16(w, 1), u16(w, 1), u32(w, 16000), u32(w, 32000), u16(w, 2), u16(w, 16);
    w += "data";
    u32(w, 2 * n);
    w.append(reinterpret_cast<const char*>(x.data()), 2 * n);
    fs::path f = papka / "shum.wav";
    std::ofstream(f, std::ios::binary) << w;
    return f;
}

int main(int argc, char** argv) {
    const double sekund = argc > 1 ? std::atof(argv[1]) : 60;
    bool nuli = false, bez_paneli = false;
    for (int i = 2; i < argc; ++i) {
        nuli |= std::string(argv[i]) == "нули";
        bez_paneli |= std::string(argv[i]) == "без-панели";
    }
    if (!getenv("PULSE_SERVER")) {
        std::printf("замер не запущен: нужен виртуальный микрофон scripts/test-env\n");
        return 0;
    }
    lad::test::XSreda x;
    // Облачный голос — только на закрытый порт 127.0.0.1: замер не выходит в сеть.
    auto papka =
        lad::test::sobrat_papku_programmy("lad_idle", LAD_PROGRAM,
                                          nlohmann::json{{"tts_cloud_endpoint", "wss://127.0.0.1:9/"},
                                                         {"panel_shown", !bez_paneli},
                                                         {"panel_last_version", lad::APP_VERSION}});
    const fs::path log = papka.zhurnal;
    auto in_log = [&](const std::string& s) { return prochitat(log).find(s) != std::string::npos; };

    std::unique_ptr<lad::test::Protsess> shum;
    if (!nuli)
        shum = std::make_unique<lad::test::Protsess>(std::vector<std::string>{
            "paplay", "-d", "mikrofon", shum_komnaty(papka.koren, sekund + 200).string()});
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
    struct Itog {
        double cpu = 0;
        unsigned long long raz = 0;
        int skolko = 0;
    };
    std::map<std::string, Itog> po_imenam;
    Itog vsego;
    for (const auto& [tid, p] : b) {
        const Potok was = a.count(tid) ? a[tid] : Potok{};
        auto& v = po_imenam[p.imya];
        v.cpu += p.cpu - was.cpu;
        v.raz += p.raz - was.raz;
        v.skolko += 1;
        vsego.cpu += p.cpu - was.cpu;
        vsego.raz += p.raz - was.raz;
    }
    std::vector<std::pair<std::string, Itog>> ryad(po_imenam.begin(), po_imenam.end());
    std::sort(ryad.begin(), ryad.end(), [](auto& l, auto& r) { return l.second.cpu > r.second.cpu; });
    std::printf("Простой %.0f с (%s%s), потоков %zu, память после старта %.1f МБ\n", dt,
                nuli ? "микрофон — точные нули" : "в микрофоне тихий шум",
                bez_paneli ? ", панель скрыта" : "", b.size(), rss / 1024.0);
    std::printf("| поток | сколько | процессор, с | %% ядра | пробуждений в с |\n|---|---|---|---|---|\n");
    for (const auto& [imya, v] : ryad)
        std::printf("| %s | %d | %.4f | %.4f | %.1f |\n", imya.c_str(), v.skolko, v.cpu, 100.0 * v.cpu / dt,
                    double(v.raz) / dt);
    std::printf("| всего | %zu | %.4f | %.4f | %.1f |\n", b.size(), vsego.cpu, 100.0 * vsego.cpu / dt,
                double(vsego.raz) / dt);
    // Каждый заметный поток отдельно: номер, имя, процессор, пробуждения.
    std::printf("\nПотоки больше 0,001 с или 0,2 пробуждения в с:\n");
    for (const auto& [tid, p] : b) {
        const Potok was = a.count(tid) ? a[tid] : Potok{};
        const double cpu = p.cpu - was.cpu, raz = double(p.raz - was.raz) / dt;
        if (cpu > 0.001 || raz > 0.2)
            std::printf("  %d %s %.4f с, %.1f в с\n", tid, p.imya.c_str(), cpu, raz);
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
    if (shum) {
        kill(shum->pid(), SIGTERM);
        shum->dozhdatsya();
    }
    fs::remove_all(papka.koren);
    return 0;
}
