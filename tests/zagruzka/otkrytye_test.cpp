// Открытые модели без службы: вид поставляемого списка, разбор списков
// файлов (закрепление за ревизией, https, места, отметка пакета) и
// установка пакета из списка файлов с настоящей службы на 127.0.0.1 по https.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <tuple>

#include "core/config.h"
#include "platform/http.h"
#include "stend.h"
#include "zagruzka/bezopasnyy_put.h"

namespace fs = std::filesystem;
using namespace lad;

namespace {

const std::string REV = "0123456789abcdef0123456789abcdef01234567";

Json fayl(const std::string& url, const std::string& target, const std::string& data) {
    return {{"url", url}, {"revision", REV}, {"target", target}, {"size", data.size()}, {"sha256", "будет"}};
}

// Закреплённый пакет из двух файлов с верной отметкой.
Json paket(const std::string& base, const std::string& a, const std::string& b) {
    Json p = {{"name", "rech-legkaya"}, {"when", "always"}, {"files", Json::array()}};
    std::vector<FaylPaketa> ff;
    for (auto [imya, cel, data] : {std::tuple{"model.bin", "models/small/model.bin", a},
                                   std::tuple{"silero_vad.jit", "models/silero_vad.jit", b}}) {
        test::zapisat("/tmp/lad_otkr_sum", data);
        FaylPaketa f{"", REV, cel, data.size(), sha256_fayla("/tmp/lad_otkr_sum")};
        ff.push_back(f);
        Json j = fayl(base + "{revision}/" + imya, cel, data);
        j["sha256"] = f.sha256;
        p["files"].push_back(j);
    }
    fs::remove("/tmp/lad_otkr_sum");
    p["sha256"] = summa_spiska(ff);
    return p;
}

std::string oshibka(const Json& p) {
    Manifest m = razobrat_otkrytye(Json{{"packs", {p}}}.dump());
    return m.packs.at(0).oshibka;
}

}  // namespace

TEST(OtkrytyeModeli, PostavlyaemyySpisokChestnoNezakreplyon) {
    std::ifstream in(std::string(LAD_SOURCE_DIR) + "/zagruzka/otkrytye_modeli.json");
    ASSERT_TRUE(in);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Json j = Json::parse(text);
    std::regex hex40("^[0-9a-f]{40}$"), hex64("^[0-9a-f]{64}$");
    std::vector<std::string> imena;
    for (const Json& p : j.at("packs")) {
        imena.push_back(p.at("name"));
        EXPECT_TRUE(bezopasnyy_komponent(p.at("name").get<std::string>()));
        ASSERT_FALSE(p.at("files").empty());
        bool zakreplyon = p["sha256"].is_string();
        for (const Json& f : p.at("files")) {
            std::string cel = f.at("target");
            EXPECT_TRUE(bezopasnyy_put(cel) && cel.back() != '/') << cel;
            EXPECT_TRUE(vnutri_papki("/opt/lad", cel)) << cel;
            // Каждое поле — либо верное, либо явно пустое (null): ничего выдуманного.
            if (f["url"].is_string()) EXPECT_EQ(f["url"].get<std::string>().rfind("https://", 0), 0u) << cel;
            if (f["revision"].is_string())
                EXPECT_TRUE(std::regex_match(f["revision"].get<std::string>(), hex40)) << cel;
            else
                EXPECT_TRUE(f["revision"].is_null()) << cel;
            if (f["sha256"].is_string())
                EXPECT_TRUE(std::regex_match(f["sha256"].get<std::string>(), hex64)) << cel;
            else
                EXPECT_TRUE(f["sha256"].is_null()) << cel;
            EXPECT_TRUE(f["size"].is_null() || f["size"].is_number_unsigned()) << cel;
            zakreplyon = zakreplyon && f["revision"].is_string() && f["sha256"].is_string();
        }
        if (p.at("name") == "perevod") EXPECT_TRUE(p.contains("podtverdit"));
        // Загрузчик берёт только закреплённый пакет; незакреплённый — с понятной причиной.
        std::string o = oshibka(p);
        if (zakreplyon)
            EXPECT_EQ(o, "") << p.at("name");
        else
            EXPECT_NE(o.find("не закреплён"), std::string::npos) << o;
    }
    EXPECT_EQ(imena, (std::vector<std::string>{"rech-legkaya", "perevod"}));
}

TEST(OtkrytyeModeli, RazborSpiskaFaylov) {
    const std::string base = "https://istochnik.test/model/resolve/";
    Json dobryy = paket(base, "aaa", "bb");
    Manifest m = razobrat_otkrytye(Json{{"packs", {dobryy}}}.dump());
    const Paket& p = m.packs.at(0);
    EXPECT_EQ(p.oshibka, "");
    EXPECT_EQ(p.size, 5u);
    ASSERT_EQ(p.fayly.size(), 2u);
    EXPECT_EQ(p.fayly[0].url, base + REV + "/model.bin");
    // Отметка — сумма упорядоченных строк «путь сумма»: порядок в списке не важен.
    std::vector<FaylPaketa> naoborot = {p.fayly[1], p.fayly[0]};
    EXPECT_EQ(summa_spiska(naoborot), p.sha256);

    struct Sluchay {
        const char* chto;
        std::function<void(Json&)> isportit;
        const char* tekst;
    };
    std::vector<Sluchay> sluchai = {
        {"без ревизии", [](Json& j) { j["files"][0]["revision"] = nullptr; }, "не закреплён"},
        {"короткая ревизия", [](Json& j) { j["files"][0]["revision"] = REV.substr(1); }, "не закреплён"},
        {"без суммы", [](Json& j) { j["files"][1]["sha256"] = nullptr; }, "не закреплён"},
        {"без размера", [](Json& j) { j["files"][1].erase("size"); }, "не закреплён"},
        {"без адреса", [](Json& j) { j["files"][1]["url"] = nullptr; }, "не задан источник"},
        {"http", [](Json& j) { j["files"][0]["url"] = "http://istochnik.test/{revision}/m"; }, "не https"},
        {"не за ревизией", [](Json& j) { j["files"][0]["url"] = "https://istochnik.test/main/m"; },
         "не закреплён за ревизией"},
        {"выход из папки", [](Json& j) { j["files"][0]["target"] = "../x"; }, "недопустимое место"},
        {"абсолютный", [](Json& j) { j["files"][0]["target"] = "/etc/x"; }, "недопустимое место"},
        {"диск", [](Json& j) { j["files"][0]["target"] = "C:x"; }, "недопустимое место"},
        {"папка", [](Json& j) { j["files"][0]["target"] = "models/"; }, "недопустимое место"},
        {"дважды", [](Json& j) { j["files"][1]["target"] = j["files"][0]["target"]; }, "недопустимое место"},
        {"чужая отметка", [](Json& j) { j["sha256"] = std::string(64, 'a'); }, "не сходится"},
        {"без отметки", [](Json& j) { j.erase("sha256"); }, "не сходится"},
        {"без файлов", [](Json& j) { j["files"] = Json::array(); }, "нет файлов"},
        {"имя", [](Json& j) { j["name"] = "../ok"; }, "недопустимое имя"},
    };
    for (const Sluchay& s : sluchai) {
        Json j = dobryy;
        s.isportit(j);
        EXPECT_NE(oshibka(j).find(s.tekst), std::string::npos) << s.chto << ": " << oshibka(j);
    }
    // Заглавные цифры суммы — те же цифры.
    Json j = dobryy;
    std::string s = j["files"][0]["sha256"];
    std::transform(s.begin(), s.end(), s.begin(), ::toupper);
    j["files"][0]["sha256"] = s;
    EXPECT_EQ(oshibka(j), "");
}

TEST(OtkrytyeModeli, PaketIzSpiskaStavitsyaSoSluzhbyPoHttps) {
    test::Stend st;  // папки и служба по http (здесь не нужна)
    fs::path d = st.koren / "tls";
    auto sp = test::sluzhba_https(d);
    ASSERT_TRUE(sp);
    sluzhba::Sluzhba& s = *sp;
    const std::string model = test::sluchaynye_bayty(3 * 1048576 + 5, 7),
                      vad = test::sluchaynye_bayty(4000, 8);
    test::zapisat(d / "data" / REV / "model.bin", model);
    test::zapisat(d / "data" / REV / "silero_vad.jit", vad);
    ASSERT_EQ(s.adres_paketov().rfind("https://127.0.0.1:", 0), 0u);
    Json nezakreplyonnyy = paket(s.adres_paketov(), "x", "y");
    nezakreplyonnyy["name"] = "perevod";
    nezakreplyonnyy["files"][0]["revision"] = nullptr;
    test::zapisat(st.app / OTKRYTYE_MODELI,
                  Json{{"packs", {paket(s.adres_paketov(), model, vad), nezakreplyonnyy}}}.dump());
    // Старый файл модели на месте: подмена целиком, не поверх.
    test::zapisat(st.app / "models" / "small" / "model.bin", "старая");
    s.sboi([](auto& f) { f.obryvy.push_back(1048576 + 3); });

    ZagruzkaSvyazi sv;
    sv.http = platform::make_http_client({d / "cert.pem"});
    sv.spat = [](double) {};
    sv.otkrytye_modeli = st.app / OTKRYTYE_MODELI;
    std::vector<std::string> zhurnal;
    Zagruzka z(
        st.app, "", [&](const std::string& t) { zhurnal.push_back(t); }, sv);
    z.prochitat_manifest();
    // Незакреплённый пакет отклонён строкой журнала и в список не попал.
    ASSERT_EQ(z.manifest->packs.size(), 1u);
    ASSERT_FALSE(zhurnal.empty());
    EXPECT_EQ(zhurnal[0].rfind("Открытые модели: пакет отклонён — perevod: не закреплён", 0), 0u)
        << zhurnal[0];
    std::vector<Paket> nuzhno = z.nuzhnye();
    ASSERT_EQ(nuzhno.size(), 1u);
    const Paket p = nuzhno[0];
    EXPECT_EQ(p.size, model.size() + vad.size());

    std::uint64_t posledniy = 0;
    int popytka = 0;
    ASSERT_TRUE(z.skachat(p, [&](std::uint64_t have, std::uint64_t total, double, int a) {
        EXPECT_EQ(total, p.size);
        EXPECT_GE(have, posledniy);
        posledniy = have;
        popytka = std::max(popytka, a);
    }));
    EXPECT_EQ(posledniy, p.size);
    EXPECT_EQ(popytka, 2);  // обрыв первого файла — докачка со своего места
    bool byl_range = false;
    for (const auto& r : s.zhurnal()) byl_range = byl_range || r.range == "bytes=1048579-";
    EXPECT_TRUE(byl_range);
    EXPECT_EQ(test::prochitat(st.app / "models" / "small" / "model.bin"), "старая");  // до раскладки

    ASSERT_TRUE(z.raspakovat(p));
    EXPECT_EQ(test::prochitat(st.app / "models" / "small" / "model.bin"), model);
    EXPECT_EQ(test::prochitat(st.app / "models" / "silero_vad.jit"), vad);
    EXPECT_EQ(test::prochitat(st.app / "packs" / "rech-legkaya.ok"), summa_spiska(p.fayly));
    EXPECT_FALSE(fs::exists(st.app / "packs" / "rech-legkaya.fayly"));
    EXPECT_TRUE(z.ustanovlena(p));
    EXPECT_TRUE(z.nuzhnye().empty());

    // Файл на источнике подменён: сумма не сходится, кусок удалён, отметки нет.
    fs::remove(st.app / "packs" / "rech-legkaya.ok");
    test::zapisat(d / "data" / REV / "silero_vad.jit", test::sluchaynye_bayty(4000, 9));
    EXPECT_THROW(
        {
            try {
                z.skachat(p, {});
            } catch (const ZagruzkaOshibka& e) {
                EXPECT_NE(std::string(e.what()).find("сумма не сошлась"), std::string::npos);
                throw;
            }
        },
        ZagruzkaOshibka);
    EXPECT_FALSE(fs::exists(st.app / "packs" / "rech-legkaya.fayly" / "models" / "silero_vad.jit.part"));
    EXPECT_THROW(z.raspakovat(p), ZagruzkaOshibka);
    EXPECT_FALSE(z.ustanovlena(p));
    s.ostanovit();
}
