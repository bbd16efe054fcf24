// Загрузчик на настоящей службе пакетов на 127.0.0.1: продолжение после
// обрыва, повторы и их паузы, отказы сервера, остановка, старые куски,
// суммы, выбор пакетов и место на диске.
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <thread>

#include "platform/http.h"
#include "stend.h"
#include "zagruzka/bezopasnyy_put.h"

namespace fs = std::filesystem;
using namespace lad;
using lad::test::Stend;

namespace {

constexpr std::size_t MiB = 1048576;

std::vector<int> pauzy_iz_zhurnala(const std::vector<std::string>& zh) {
    std::vector<int> r;
    for (const auto& s : zh) {
        auto i = s.find("повтор через ");
        if (i != std::string::npos) r.push_back(std::stoi(s.substr(i + strlen("повтор через "))));
    }
    return r;
}

struct Arhiv {
    Stend st;
    Paket p;
    std::string bayty;
    explicit Arhiv(std::size_t n) {
        bayty = test::sluchaynye_bayty(n, 7);
        test::zapisat(st.data / "rech.zip", bayty);
        p = st.dobavit("rech-legkaya", "rech.zip");
    }
    fs::path part() const { return st.app / "packs" / "rech.zip.part"; }
    fs::path gotovyy() const { return st.app / "packs" / "rech.zip"; }
};

}  // namespace

TEST(Skachat, ObryvProdolzhaetsyaSTogoZheMesta) {
    Arhiv a(9 * MiB);
    const std::uint64_t obryv = 3 * MiB + 17;
    a.st.sluzhba->sboi([&](auto& s) { s.obryvy.push_back(obryv); });
    int poslednyaya = 0;
    std::uint64_t bylo = 0;
    bool ok = a.st.zagruzka().skachat(a.p, [&](std::uint64_t have, std::uint64_t total, double, int attempt) {
        EXPECT_EQ(total, a.p.size);
        EXPECT_GE(have, bylo);
        bylo = have;
        poslednyaya = attempt;
    });
    ASSERT_TRUE(ok);
    auto zh = a.st.sluzhba->zhurnal();
    ASSERT_EQ(zh.size(), 2u);
    EXPECT_EQ(zh[0].range, "bytes=0-");
    EXPECT_EQ(zh[0].user_agent, "Ladoslov-zagruzka");
    EXPECT_EQ(zh[1].range, "bytes=3145745-");
    EXPECT_EQ(poslednyaya, 2);
    EXPECT_EQ(pauzy_iz_zhurnala(a.st.zhurnal), std::vector<int>{2});
    EXPECT_DOUBLE_EQ(std::accumulate(a.st.pauzy.begin(), a.st.pauzy.end(), 0.0), 2.0);
    EXPECT_EQ(test::prochitat(a.gotovyy()), a.bayty);
    EXPECT_FALSE(fs::exists(a.part()));
    EXPECT_NE(a.st.zhurnal[0].find("Докачка rech-legkaya: обрыв на 3145745 байт ("), std::string::npos);
}

TEST(Skachat, ServerBezDiapazonovPishetSNachala) {
    Arhiv a(3 * MiB);
    // Начатый кусок той же версии; сервер отвечает 200 целиком.
    fs::create_directories(a.part().parent_path());
    test::zapisat(a.part(), a.bayty.substr(0, MiB + 5));
    test::zapisat(a.st.app / "packs" / "rech.zip.part.sha256", a.p.sha256);
    a.st.sluzhba->sboi([](auto& s) { s.ignorirovat_range = true; });
    ASSERT_TRUE(a.st.zagruzka().skachat(a.p, nullptr));
    auto zh = a.st.sluzhba->zhurnal();
    ASSERT_EQ(zh.size(), 1u);
    EXPECT_EQ(zh[0].range, "bytes=1048581-");
    EXPECT_EQ(zh[0].status, 200);
    EXPECT_EQ(test::prochitat(a.gotovyy()), a.bayty);
}

TEST(Skachat, OtvetNeSTogoMestaNichegoNeDobavlyaet) {
    Arhiv a(2 * MiB);
    fs::create_directories(a.part().parent_path());
    test::zapisat(a.part(), a.bayty.substr(0, 1000));
    test::zapisat(a.st.app / "packs" / "rech.zip.part.sha256", a.p.sha256);
    a.st.sluzhba->sboi([](auto& s) { s.sdvig_nachala = 10; });
    std::vector<std::uint64_t> dliny;
    a.st.v_pauze = [&] {
        dliny.push_back(fs::file_size(a.part()));
        a.st.sluzhba->sboi([](auto& s) { s.sdvig_nachala.reset(); });
    };
    ASSERT_TRUE(a.st.zagruzka().skachat(a.p, nullptr));
    ASSERT_FALSE(dliny.empty());
    EXPECT_EQ(dliny[0], 1000u);
    EXPECT_EQ(test::prochitat(a.gotovyy()), a.bayty);
}

TEST(Skachat, DrugoyRazmerNaServereKonchaetPaket) {
    Arhiv a(MiB);
    fs::create_directories(a.part().parent_path());
    test::zapisat(a.part(), a.bayty.substr(0, 1000));
    test::zapisat(a.st.app / "packs" / "rech.zip.part.sha256", a.p.sha256);
    a.st.sluzhba->sboi([](auto& s) { s.drugoy_razmer = 5; });
    EXPECT_THROW(a.st.zagruzka().skachat(a.p, nullptr), ZagruzkaOshibka);
    EXPECT_EQ(a.st.sluzhba->zhurnal().size(), 1u);
}

TEST(Skachat, PovtoryRastutIKonchayutsyaNa60) {
    {
        Arhiv a(MiB);
        a.st.sluzhba->sboi([](auto& s) { s.statusy = {503, 503, 503}; });
        ASSERT_TRUE(a.st.zagruzka().skachat(a.p, nullptr));
        EXPECT_EQ(pauzy_iz_zhurnala(a.st.zhurnal), (std::vector<int>{2, 4, 8}));
        EXPECT_EQ(a.st.sluzhba->zhurnal().size(), 4u);
    }
    {
        Arhiv a(MiB);
        a.st.sluzhba->sboi([](auto& s) { s.statusy.assign(60, 503); });
        try {
            a.st.zagruzka().skachat(a.p, nullptr);
            FAIL() << "нет сбоя";
        } catch (const ZagruzkaOshibka& e) {
            EXPECT_STREQ(e.what(), "rech-legkaya: 60 попыток подряд неудачно — сервер ответил 503");
        }
        auto p = pauzy_iz_zhurnala(a.st.zhurnal);
        ASSERT_EQ(p.size(), 59u);
        EXPECT_EQ((std::vector<int>(p.begin(), p.begin() + 6)), (std::vector<int>{2, 4, 8, 16, 30, 30}));
    }
}

TEST(Skachat, OkonchatelnyeOtkazyBezPovtorov) {
    for (int kod : {401, 403, 404, 410, 416}) {
        Arhiv a(MiB);
        fs::create_directories(a.part().parent_path());
        test::zapisat(a.part(), a.bayty.substr(0, 100));
        test::zapisat(a.st.app / "packs" / "rech.zip.part.sha256", a.p.sha256);
        a.st.sluzhba->sboi([&](auto& s) { s.statusy = {kod}; });
        try {
            a.st.zagruzka().skachat(a.p, nullptr);
            ADD_FAILURE() << kod;
        } catch (const ZagruzkaOshibka& e) {
            EXPECT_EQ(std::string(e.what()), "rech-legkaya: сервер ответил " + std::to_string(kod));
        }
        EXPECT_EQ(a.st.sluzhba->zhurnal().size(), 1u) << kod;
        EXPECT_EQ(fs::exists(a.part()), kod != 416) << kod;
    }
}

TEST(Skachat, ServerSamOtvechaet416ZaKoncomFayla) {
    Arhiv a(1000);
    platform::HttpZapros z;
    z.url = a.st.sluzhba->adres_paketov() + "rech.zip";
    z.headers = {{"Range", "bytes=1000-"}};
    auto http = platform::make_http_client();
    auto o = http->get(z, nullptr, nullptr);
    EXPECT_EQ(o.status, 416);
    EXPECT_EQ(o.header("content-range"), "bytes */1000");
    z.headers = {{"Range", "bytes=0-1,5-6"}};
    EXPECT_EQ(http->get(z, nullptr, nullptr).status, 416);
    z.headers = {{"Range", "bytes=10-"}};
    std::string telo;
    o = http->get(z, nullptr, [&](std::string_view k) {
        telo.append(k);
        return true;
    });
    EXPECT_EQ(o.status, 206);
    EXPECT_EQ(o.header("content-range"), "bytes 10-999/1000");
    EXPECT_EQ(telo, a.bayty.substr(10));
}

TEST(Skachat, OstanovkaVPauzeIVStoyashchemTele) {
    // Настоящий сон: остановка в паузе повтора.
    {
        Arhiv a(MiB);
        a.st.sluzhba->sboi([](auto& s) { s.statusy = {503}; });
        ZagruzkaSvyazi sv;
        Zagruzka z(
            a.st.app, a.st.sluzhba->adres_paketov(), [](const std::string&) {}, sv);
        std::atomic<double> kogda{0};
        std::thread t([&] {
            while (a.st.sluzhba->zhurnal().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kogda =
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            z.ostanovit();
        });
        EXPECT_FALSE(z.skachat(a.p, nullptr));
        double konec =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        t.join();
        EXPECT_LT(konec - kogda, 0.25 + 0.2);  // шаг паузы и запас на занятую машину
    }
    {
        Arhiv a(4 * MiB);
        a.st.sluzhba->sboi([](auto& s) { s.zastoy = 2 * MiB; });
        Zagruzka z(a.st.app, a.st.sluzhba->adres_paketov(), [](const std::string&) {});
        std::atomic<double> kogda{0};
        std::atomic<bool> poshlo{false};
        std::thread t([&] {
            while (!poshlo) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kogda =
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
            z.ostanovit();
        });
        EXPECT_FALSE(z.skachat(a.p, [&](std::uint64_t have, std::uint64_t, double, int) {
            if (have >= MiB) poshlo = true;
        }));
        double konec =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        t.join();
        EXPECT_LT(konec - kogda, 1.5);
        EXPECT_EQ(fs::file_size(a.part()), 2 * MiB);
        a.st.sluzhba->sboi([](auto& s) { s.zastoy.reset(); });
    }
}

TEST(Skachat, StaryyKusokIPlokhayaSumma) {
    {
        // Кусок от другой версии архива не продолжается.
        Arhiv a(MiB);
        fs::create_directories(a.part().parent_path());
        test::zapisat(a.part(), std::string(500, 'x'));
        test::zapisat(a.st.app / "packs" / "rech.zip.part.sha256", std::string(64, 'a'));
        ASSERT_TRUE(a.st.zagruzka().skachat(a.p, nullptr));
        EXPECT_EQ(a.st.sluzhba->zhurnal().at(0).range, "bytes=0-");
        EXPECT_EQ(test::prochitat(a.gotovyy()), a.bayty);
    }
    {
        Arhiv a(MiB);
        a.p.sha256 = std::string(64, '0');
        try {
            a.st.zagruzka().skachat(a.p, nullptr);
            FAIL();
        } catch (const ZagruzkaOshibka& e) {
            EXPECT_STREQ(e.what(), "rech-legkaya: файл скачался, но сумма не сошлась — скачаю заново");
        }
        EXPECT_FALSE(fs::exists(a.part()));
        EXPECT_FALSE(fs::exists(a.gotovyy()));
    }
    {
        // Готовый сошедшийся архив (распаковка не удалась) не качается снова.
        Arhiv a(MiB);
        ASSERT_TRUE(a.st.zagruzka().skachat(a.p, nullptr));
        a.st.sluzhba->ochistit_zhurnal();
        ASSERT_TRUE(a.st.zagruzka().skachat(a.p, nullptr));
        EXPECT_TRUE(a.st.sluzhba->zhurnal().empty());
    }
}

TEST(Manifest, ChitaetsyaIProveryaetsya) {
    Stend st;
    test::zapisat(st.data / "a.zip", "abc");
    Paket a = st.dobavit("rech-legkaya", "a.zip");
    st.pakety[0].sha256 = std::string(st.pakety[0].sha256.size(), 'X');
    // Заглавные буквы суммы, размер строкой, поломанные пакеты.
    Json m = {{"packs",
               {{{"name", "rech-legkaya"},
                 {"file", "a.zip"},
                 {"size", "3"},
                 {"sha256",
                  [&] {
                      std::string s = a.sha256;
                      for (auto& c : s) c = static_cast<char>(toupper(c));
                      return s;
                  }()}},
                {{"name", "bez-razmera"}, {"file", "b.zip"}, {"sha256", a.sha256}},
                {{"name", "plokhaya-summa"}, {"file", "c.zip"}, {"size", 3}, {"sha256", "abc"}},
                {{"name", "../x"}, {"file", "d.zip"}, {"size", 3}, {"sha256", a.sha256}},
                {{"name", "put"}, {"file", "../d.zip"}, {"size", 3}, {"sha256", a.sha256}}}}};
    test::zapisat(st.data / "manifest.json", m.dump());
    Zagruzka& z = st.zagruzka();
    EXPECT_TRUE(z.obyazatelnye_est() == z.model_est());
    const Manifest& man = z.prochitat_manifest();
    auto zh = st.sluzhba->zhurnal();
    ASSERT_EQ(zh.size(), 1u);
    EXPECT_EQ(zh[0].path, "/ladoslov/files/packs/manifest.json");
    EXPECT_EQ(zh[0].user_agent, "Ladoslov-zagruzka");
    EXPECT_EQ(zh[0].cache_control, "no-cache");
    ASSERT_EQ(man.packs.size(), 5u);
    EXPECT_EQ(man.packs[0].sha256, a.sha256);
    EXPECT_EQ(man.packs[0].size, 3u);
    EXPECT_TRUE(man.packs[0].oshibka.empty());
    EXPECT_EQ(man.packs[1].oshibka, "bez-razmera: в списке пакетов нет верного размера");
    EXPECT_EQ(man.packs[2].oshibka, "plokhaya-summa: в списке пакетов нет верной суммы SHA-256");
    EXPECT_FALSE(man.packs[3].oshibka.empty());
    EXPECT_FALSE(man.packs[4].oshibka.empty());
    EXPECT_THROW(z.skachat(man.packs[1], nullptr), ZagruzkaOshibka);
    EXPECT_TRUE(z.skachat(man.packs[0], nullptr));
}

TEST(Vybor, NvidiaNeobyazatelnyeIMesto) {
    Stend st;
    test::zapisat(st.data / "a.zip", "a");
    test::zapisat(st.data / "b.zip", "b");
    test::zapisat(st.data / "c.zip", "c");
    st.dobavit("rech-legkaya", "a.zip", "always");
    st.dobavit("rech-nvidia", "b.zip", "nvidia");
    st.dobavit("golos-oksana", "c.zip", "optional");
    Zagruzka& z = st.zagruzka();
    EXPECT_TRUE(z.nuzhnye().empty());  // манифест ещё не прочитан
    z.prochitat_manifest();
    auto imena = [](const std::vector<Paket>& v) {
        std::vector<std::string> r;
        for (auto& p : v) r.push_back(p.name);
        return r;
    };
    EXPECT_EQ(imena(z.nuzhnye()), (std::vector<std::string>{"rech-legkaya", "golos-oksana"}));
    EXPECT_EQ(imena(z.nuzhnye(false)), (std::vector<std::string>{"rech-legkaya"}));
    st.nvidia = true;
    EXPECT_EQ(imena(z.nuzhnye(false)), (std::vector<std::string>{"rech-legkaya", "rech-nvidia"}));
    EXPECT_FALSE(z.obyazatelnye_est());
    // Отметка с другой суммой — пакет снова нужен.
    test::zapisat(st.app / "packs" / "rech-legkaya.ok", st.pakety[0].sha256 + "\n");
    EXPECT_TRUE(z.obyazatelnye_est());
    test::zapisat(st.app / "packs" / "rech-legkaya.ok", std::string(64, 'f'));
    EXPECT_FALSE(z.ustanovlena(st.pakety[0]));

    Paket p1, p2;
    p1.size = 1'000'000'000;
    p2.size = 3'000'000'000;
    std::uint64_t free = 7'900'000'000;
    ZagruzkaSvyazi sv;
    sv.svobodno = [&](const fs::path&) { return std::optional<std::uint64_t>(free); };
    Zagruzka m(st.app, "http://127.0.0.1:1/x", nullptr, sv);
    EXPECT_EQ(m.base_url, "http://127.0.0.1:1/x/");
    EXPECT_EQ(m.mesta_hvataet({p1, p2}), std::make_pair(false, std::uint64_t(7'900'000'000)));
    free += 1;
    EXPECT_TRUE(m.mesta_hvataet({p1, p2}).first);
    EXPECT_EQ(m.mesta_hvataet({}), std::make_pair(true, std::uint64_t(0)));
    sv.svobodno = [](const fs::path&) -> std::optional<std::uint64_t> { throw std::runtime_error("x"); };
    Zagruzka m2(st.app, "http://127.0.0.1:1/x//", nullptr, sv);
    EXPECT_EQ(m2.base_url, "http://127.0.0.1:1/x/");
    EXPECT_EQ(m2.mesta_hvataet({p1}), std::make_pair(true, std::uint64_t(0)));
}

TEST(Http, HttpsSSertifikatomIzProverki) {
    std::string tmpl = (fs::temp_directory_path() / "lad_tls_XXXXXX").string();
    fs::path d = mkdtemp(tmpl.data());
    auto sp = test::sluzhba_https(d);
    ASSERT_TRUE(sp);
    sluzhba::Sluzhba& s = *sp;
    test::zapisat(d / "data" / "linux-x86_64" / "manifest.json", R"({"packs":[]})");
    std::string url = s.adres_paketov("linux-x86_64");
    EXPECT_EQ(url.rfind("https://127.0.0.1:", 0), 0u);
    ZagruzkaSvyazi sv;
    sv.http = platform::make_http_client({d / "cert.pem"});
    Zagruzka z(d, url, nullptr, sv);
    EXPECT_TRUE(z.prochitat_manifest().packs.empty());
    // Без своего корневого сертификата — отказ проверки.
    Zagruzka chuzhoy(d, url, nullptr);
    EXPECT_THROW(chuzhoy.prochitat_manifest(), platform::HttpError);
    // Обычный http — только к своей машине.
    EXPECT_TRUE(platform::http_url_dopustim("http://127.0.0.1:5/x"));
    EXPECT_TRUE(platform::http_url_dopustim("HTTP://localhost/x"));
    EXPECT_FALSE(platform::http_url_dopustim("http://example.org/x"));
    EXPECT_FALSE(platform::http_url_dopustim("http://127.0.0.1.example.org/x"));
    EXPECT_FALSE(platform::http_url_dopustim("http://user@evil/x"));
    EXPECT_FALSE(platform::http_url_dopustim("ftp://127.0.0.1/x"));
    EXPECT_FALSE(platform::http_url_dopustim("file:///etc/passwd"));
    s.ostanovit();
    fs::remove_all(d);
}
