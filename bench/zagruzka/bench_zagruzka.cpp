// Замер загрузчика: 1 ГиБ со службы пакетов на 127.0.0.1 (скорость и рост
// памяти), SHA-256 одного ГиБ, распаковка одного ГиБ без сжатия и остановка
// на вставшем соединении. Размер — первым аргументом, в МиБ (по умолчанию 1024).
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "server/sluzhba.h"
#include "stend.h"
#include "zagruzka/zagruzka.h"

namespace fs = std::filesystem;
using namespace lad;
using Clock = std::chrono::steady_clock;

namespace {

long rss_kib() {
    std::ifstream in("/proc/self/status");
    std::string k;
    while (in >> k) {
        if (k == "VmRSS:") {
            long v;
            in >> v;
            return v;
        }
    }
    return 0;
}

double sekund(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Файл из повторяющегося случайного блока (быстро пишется, не сжимается).
void napisat_bolshoy(const fs::path& p, std::size_t bayt) {
    std::string blok = test::sluchaynye_bayty(4 << 20, 11);
    std::FILE* f = std::fopen(p.c_str(), "wb");
    for (std::size_t n = 0; n < bayt; n += blok.size())
        std::fwrite(blok.data(), 1, std::min(blok.size(), bayt - n), f);
    std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    const std::size_t bayt = mib << 20;
    test::Stend st;
    std::printf("Объём: %zu МиБ\n", mib);

    // Архив: один член без сжатия того же размера.
    fs::path syroy = st.koren / "syroy.bin";
    napisat_bolshoy(syroy, bayt);
    {
        int err = 0;
        zip_t* z = zip_open((st.data / "big.zip").c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
        zip_source_t* s = zip_source_file(z, syroy.c_str(), 0, -1);
        zip_int64_t i = zip_file_add(z, "models/big/model.bin", s, 0);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
        zip_close(z);
    }
    fs::remove(syroy);

    auto t0 = Clock::now();
    std::string summa = sha256_fayla(st.data / "big.zip");
    double t_sha = sekund(t0);
    std::printf("SHA-256: %.2f с, %.0f МБ/с (цель: 1 ГиБ меньше чем за 1 с)\n", t_sha,
                fs::file_size(st.data / "big.zip") / 1e6 / t_sha);

    Paket p;
    p.name = "big";
    p.file = "big.zip";
    p.size = fs::file_size(st.data / "big.zip");
    p.sha256 = summa;
    Zagruzka z(st.app, st.sluzhba->adres_paketov(), [](const std::string&) {});
    long rss0 = rss_kib();
    long rss_max = rss0;
    t0 = Clock::now();
    bool ok = z.skachat(
        p, [&](std::uint64_t, std::uint64_t, double, int) { rss_max = std::max(rss_max, rss_kib()); });
    double t_get = sekund(t0);
    std::printf(
        "Докачка со службы: %s, %.2f с, %.0f МБ/с с проверкой суммы (цель 300 МБ/с); рост памяти %.1f МиБ "
        "(цель меньше 8)\n",
        ok ? "да" : "нет", t_get, p.size / 1e6 / t_get, (rss_max - rss0) / 1024.0);

    t0 = Clock::now();
    z.raspakovat(p);
    double t_unz = sekund(t0);
    std::printf("Распаковка без сжатия: %.2f с, %.0f МБ/с (цель 200 МБ/с)\n", t_unz, p.size / 1e6 / t_unz);
    fs::remove_all(st.app / "models");

    // Вставшее соединение: тело стоит на 1 МиБ, остановка — через 0,3 с.
    st.sluzhba->sboi([](auto& s) { s.zastoy = 1 << 20; });
    Zagruzka z2(st.app, st.sluzhba->adres_paketov(), [](const std::string&) {});
    std::atomic<bool> poshlo{false};
    Clock::time_point kogda;
    std::thread t([&] {
        while (!poshlo) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kogda = Clock::now();
        z2.ostanovit();
    });
    z2.skachat(p, [&](std::uint64_t have, std::uint64_t, double, int) {
        if (have >= (1u << 20)) poshlo = true;
    });
    double t_stop = sekund(kogda);
    t.join();
    std::printf("Остановка на вставшем соединении: %.2f с (цель меньше 1,5 с)\n", t_stop);
    st.sluzhba->sboi([](auto& s) { s.zastoy.reset(); });
    return 0;
}
