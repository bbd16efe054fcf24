// Замеры Телеграма: настоящая TDLib в пространстве без сети — загрузка,
// start() на свежей папке до шага «телефон», память, простой процессора;
// поддельная — поток новых сообщений до контроллера и живая отправка.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "core/fayly.h"
#include "core/log.h"
#include "messaging/bez_seti.h"
#include "messaging/poddelka.h"
#include "messaging/tdjson.h"
#include "messaging/telegram_chtenie.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

const bool BEZ_SETI = lad_test::uyti_bez_seti();

double ms_s(Clock::time_point a) {
    return std::chrono::duration<double, std::milli>(Clock::now() - a).count();
}

double rss_mb() {
    std::ifstream in("/proc/self/status");
    std::string k;
    while (in >> k) {
        if (k == "VmRSS:") {
            double kb = 0;
            in >> kb;
            return kb / 1024.0;
        }
        std::getline(in, k);
    }
    return 0;
}

double cpu_s() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

fs::path svezhaya(const std::string& imya) {
    fs::path p = fs::temp_directory_path() / ("lad_bench_tg_" + std::to_string(getpid()) + "_" + imya);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

std::shared_ptr<lad::Config> klyuchi(const fs::path& p) {
    auto cfg = std::make_shared<lad::Config>(p / "config.json");
    cfg->set("tg_api_id", "94575");
    cfg->set("tg_api_hash", "5f0c1e2d3b4a69788796a5b4c3d2e1f0");
    return cfg;
}

void nastoyashchaya() {
    if (!BEZ_SETI || lad_test::seti() != std::vector<std::string>{"lo"}) {
        std::printf("настоящая TDLib: пропущено (нет пространства без сети)\n");
        return;
    }
    fs::path p = svezhaya("real");
    lad::tg_sreda().tdjson = LAD_TDJSON;
    double rss0 = rss_mb();
    auto t0 = Clock::now();
    auto lib = lad::tg::TdJson::zagruzit(LAD_TDJSON);
    double zagruzka = ms_s(t0);
    double rss1 = rss_mb();

    auto cfg = klyuchi(p);
    lad::TgZapis app(cfg, p);
    lad::TelegramChtenie tg(app);
    t0 = Clock::now();
    bool ok = tg.start();
    double do_telefona = ms_s(t0);
    std::printf("настоящая TDLib %s: загрузка %.1f мс, start() до шага «телефон» %.1f мс (%s)\n",
                lib->versiya().c_str(), zagruzka, do_telefona, ok ? "вошли?" : "просит войти");
    tg.stop(10);

    // Живой клиент на шаге «телефон»: память и простой.
    auto k = lib->novyy_klient();
    k->poslat({{"@type", "getOption"}, {"name", "version"}});
    std::string klyuch = lad::read_file(p / "telegram.key");
    bool zhdyot = false;
    auto srok = Clock::now() + 10s;
    while (!zhdyot && Clock::now() < srok) {
        auto s = k->sleduyushchee(200ms);
        if (!s || s->update.value("@type", "") != "updateAuthorizationState") continue;
        std::string st = s->update["authorization_state"].value("@type", "");
        if (st == "authorizationStateWaitTdlibParameters")
            k->poslat({{"@type", "setTdlibParameters"},
                       {"database_directory", (p / "telegram").string()},
                       {"database_encryption_key", klyuch},
                       {"use_message_database", false},
                       {"api_id", 94575},
                       {"api_hash", "5f0c1e2d3b4a69788796a5b4c3d2e1f0"},
                       {"system_language_code", "ru"},
                       {"device_model", "bench"},
                       {"application_version", "1"}});
        zhdyot = st == "authorizationStateWaitPhoneNumber";
    }
    double rss2 = rss_mb();
    // Простой — после того как клиент устроился, за 10 с.
    auto w0 = Clock::now();
    while (Clock::now() - w0 < 2s) k->sleduyushchee(500ms);
    double c0 = cpu_s();
    w0 = Clock::now();
    while (Clock::now() - w0 < 10s) k->sleduyushchee(500ms);
    double prostoy = (cpu_s() - c0) / (ms_s(w0) / 1000.0) * 100.0;
    std::printf("память: библиотека +%.1f МБ, клиент +%.1f МБ (всего %.1f МБ); простой процессора %.3f %%\n",
                rss1 - rss0, rss2 - rss1, rss2, prostoy);
    k->poslat({{"@type", "close"}});
    srok = Clock::now() + 10s;
    while (Clock::now() < srok) {
        auto s = k->sleduyushchee(200ms);
        if (s && s->update.value("@type", "") == "updateAuthorizationState" &&
            s->update["authorization_state"].value("@type", "") == "authorizationStateClosed")
            break;
    }
    fs::remove_all(p);
}

// Сторона контроллера, считающая принятые сообщения.
struct Schetchik : lad::TgZapis {
    using lad::TgZapis::TgZapis;
    void tg_prishlo_soobshchenie(const std::string&, const std::string&, long long) override { ++n; }
    std::atomic<int> n{0};
};

void poddelnaya() {
    using lad_test::J;
    lad_test::upr({{"cmd", "sbros"}});
    fs::path p = svezhaya("fake");
    lad::tg_sreda().tdjson = LAD_PODDELKA_TD;
    lad_test::upr({{"cmd", "nastroit"},
                   {"nast",
                    {{"polzovateli", J::array({lad_test::user(5, "Марина", "Иванова")})},
                     {"chaty", J::array({lad_test::chat(5, "Марина Иванова", "chatTypePrivate")})}}}});
    lad_test::upr({{"cmd", "voshli"}, {"papka", (p / "telegram").string()}});
    auto cfg = klyuchi(p);
    Schetchik app(cfg, p);
    lad::TelegramChtenie tg(app);
    app.set_tg(&tg);
    if (!tg.start()) {
        std::printf("поддельная TDLib: не подключилась: %s\n", tg.oshibka().c_str());
        return;
    }
    const int N = 1000;
    J u = lad_test::novoe(5, 5, lad_test::tekst("Привет! Как дела, что нового?"));
    auto t0 = Clock::now();
    for (int i = 0; i < N; ++i) lad_test::upr({{"cmd", "update"}, {"update", u}});
    while (app.n < N && ms_s(t0) < 60'000) std::this_thread::sleep_for(100us);
    double vse = ms_s(t0);
    std::printf("поддельная: %d updateNewMessage до контроллера за %.1f мс — %.4f мс на сообщение\n",
                app.n.load(), vse, vse / N);

    const int M = 200;
    tg.otpravit_zhivym(5, "прогрев");
    t0 = Clock::now();
    int ok = 0;
    for (int i = 0; i < M; ++i) ok += tg.otpravit_zhivym(5, "Скоро буду").value_or(lad::TgItog{}).first;
    double otpr = ms_s(t0) / M;
    std::printf("поддельная: живая отправка с ответом сразу %.4f мс (%d/%d отправлено)\n", otpr, ok, M);
    tg.stop(10);
    fs::remove_all(p);
}

}  // namespace

int main() {
    lad::log_set_observer([](const std::string&) {});
    nastoyashchaya();
    poddelnaya();
    return 0;
}
