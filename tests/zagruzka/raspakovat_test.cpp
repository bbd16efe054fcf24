// Проверка имён и распаковка: опасные имена и ссылки не пишут ничего,
// испорченный член оставляет прежний файл, отображённая модель переживает
// замену, биты запуска сохраняются.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "ml/model_bin.h"
#include "model_writer.h"
#include "stend.h"
#include "zagruzka/bezopasnyy_put.h"

namespace fs = std::filesystem;
using namespace lad;
using lad::test::Stend;

TEST(BezopasnyyPut, Tablica) {
    struct Sluchay {
        const char* name;
        bool ok;
    };
    const Sluchay sluchai[] = {
        {"models/small/model.bin", true},
        {"models/small/", true},
        {"..foo/x", true},
        {"piper/piper", true},
        {"a\\b\\c.txt", true},
        {"con1/x", true},
        {"../x", false},
        {"/x", false},
        {"\\x", false},
        {"C:/x", false},
        {"C:x", false},
        {"//srv/x", false},
        {"\\\\?\\C:\\x", false},
        {"a\\..\\..\\x", false},
        {"x:stream", false},
        {"a/b./c", false},
        {"a/b /c", false},
        {"a//b", false},
        {"", false},
        {"a/./b", false},
        {"a/\x01/b", false},
        {"a/b\x7f", false},
        {"con", false},
        {"CON.txt", false},
        {"dir/Nul.tar.gz", false},
        {"aux", false},
        {"prn", false},
        {"com1", false},
        {"COM9.log", false},
        {"lpt1", false},
        {"lpt9/x", false},
        {"a/b?", false},
        {"a/<b>", false},
    };
    for (const auto& s : sluchai) EXPECT_EQ(bezopasnyy_put(s.name), s.ok) << s.name;
    EXPECT_TRUE(bezopasnyy_komponent("rech.zip"));
    EXPECT_FALSE(bezopasnyy_komponent("a/rech.zip"));
    EXPECT_FALSE(bezopasnyy_komponent("a\\rech.zip"));
    EXPECT_FALSE(bezopasnyy_komponent(".."));
}

TEST(BezopasnyyPut, ProverkaVnutriPapkiBezProverkiImeni) {
    Stend st;
    fs::create_directories(st.koren / "vne");
    fs::create_directory_symlink(st.koren / "vne", st.app / "ssylka");
    EXPECT_TRUE(vnutri_papki(st.app, "models/x"));
    EXPECT_FALSE(vnutri_papki(st.app, "a/../../x"));
    EXPECT_FALSE(vnutri_papki(st.app, "ssylka/x"));
    EXPECT_FALSE(vnutri_papki(st.app, "."));
}

namespace {

Paket arhiv_s(Stend& st, const std::vector<test::Chlen>& chleny) {
    test::napisat_zip(st.data / "p.zip", chleny);
    return st.dobavit("perevod", "p.zip");
}

}  // namespace

TEST(Raspakovat, OpasnyeImenaISsylkiNichegoNePishut) {
    for (std::string plokhoe : {"../x", "/x", "C:x"}) {
        Stend st;
        Paket p = arhiv_s(st, {{"models/a.txt", "a"}, {plokhoe, "zlo"}});
        ASSERT_TRUE(st.zagruzka().skachat(p, nullptr));
        try {
            st.zagruzka().raspakovat(p);
            FAIL() << plokhoe;
        } catch (const ZagruzkaOshibka& e) {
            EXPECT_EQ(std::string(e.what()), "подозрительный путь в архиве: " + plokhoe);
        }
        EXPECT_FALSE(fs::exists(st.app / "models")) << plokhoe;
        EXPECT_FALSE(fs::exists(st.koren / "x")) << plokhoe;
        EXPECT_FALSE(fs::exists(st.app / "packs" / "perevod.ok")) << plokhoe;
    }
    Stend st;
    Paket p = arhiv_s(st, {{"models/a.txt", "a"}, {"models/ssylka", "/etc/passwd", S_IFLNK | 0777}});
    ASSERT_TRUE(st.zagruzka().skachat(p, nullptr));
    EXPECT_THROW(st.zagruzka().raspakovat(p), ZagruzkaOshibka);
    EXPECT_FALSE(fs::exists(st.app / "models"));
}

TEST(Raspakovat, RaskladyvaetOtmechaetIUdalyaetArhiv) {
    Stend st;
    std::vector<test::Chlen> chleny = {{"piper/", ""},
                                       {"piper/piper", "#!/bin/sh\n", S_IFREG | 04755},
                                       {"piper/golos.onnx", "g", S_IFREG | 0600}};
    for (int i = 0; i < 45; ++i) chleny.push_back({"models/m/" + std::to_string(i), std::to_string(i)});
    Paket p = arhiv_s(st, chleny);
    ASSERT_TRUE(st.zagruzka().skachat(p, nullptr));
    std::vector<std::pair<int, int>> hod;
    ASSERT_TRUE(st.zagruzka().raspakovat(p, [&](int a, int b) { hod.emplace_back(a, b); }));
    EXPECT_EQ(hod, (std::vector<std::pair<int, int>>{{1, 48}, {21, 48}, {41, 48}}));
    EXPECT_EQ(test::prochitat(st.app / "models/m/44"), "44");
    EXPECT_EQ(fs::status(st.app / "piper/piper").permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(fs::status(st.app / "piper/golos.onnx").permissions() & fs::perms::all, fs::perms(0644));
    EXPECT_EQ(test::prochitat(st.app / "packs/perevod.ok"), p.sha256);
    EXPECT_FALSE(fs::exists(st.app / "packs/p.zip"));
    EXPECT_TRUE(st.zagruzka().ustanovlena(p));
}

TEST(Raspakovat, IsporchennyyChlenOstavlyaetPrezhniyFayl) {
    Stend st;
    std::string dannye = test::sluchaynye_bayty(200000, 3);
    test::napisat_zip(st.data / "p.zip", {{"models/small/model.bin", dannye}});
    // Портим байт в середине данных члена: CRC не сойдётся.
    std::string z = test::prochitat(st.data / "p.zip");
    std::size_t i = z.find(dannye.substr(1000, 32));
    ASSERT_NE(i, std::string::npos);
    z[i + 50000] ^= 0x55;
    test::zapisat(st.data / "p.zip", z);
    Paket p = st.dobavit("rech-legkaya", "p.zip");
    test::zapisat(st.app / "models/small/model.bin", "prezhniy");
    ASSERT_TRUE(st.zagruzka().skachat(p, nullptr));
    EXPECT_THROW(st.zagruzka().raspakovat(p), ZagruzkaOshibka);
    EXPECT_EQ(test::prochitat(st.app / "models/small/model.bin"), "prezhniy");
    EXPECT_FALSE(fs::exists(st.app / "models/small/model.bin.novyy"));
    EXPECT_FALSE(fs::exists(st.app / "packs/rech-legkaya.ok"));
    // Архив сошёлся с суммой и остаётся: «Повторить» его не качает снова.
    st.sluzhba->ochistit_zhurnal();
    EXPECT_TRUE(st.zagruzka().skachat(p, nullptr));
    EXPECT_TRUE(st.sluzhba->zhurnal().empty());
}

TEST(Raspakovat, OtobrazhennayaModelPerezhivaetZamenu) {
    Stend st;
    lad::testing::ModelBinWriter w;
    w.add_f32("a/weight", {4}, {1, 2, 3, 4});
    fs::path model = st.app / "models/small/model.bin";
    fs::create_directories(model.parent_path());
    w.write(model);
    auto mb = ml::ModelBin::open(model);
    lad::testing::ModelBinWriter w2;
    w2.add_f32("b/weight", {2}, {5, 6});
    auto novye = w2.bytes();
    test::napisat_zip(st.data / "p.zip",
                      {{"models/small/model.bin", std::string(novye.begin(), novye.end())}});
    Paket p = st.dobavit("rech-legkaya", "p.zip");
    ASSERT_TRUE(st.zagruzka().skachat(p, nullptr));
    ASSERT_TRUE(st.zagruzka().raspakovat(p));
    // Прежнее отображение читается, как было; новый файл — новый.
    const auto& v = mb->at("a/weight");
    ASSERT_EQ(v.nbytes, 16u);
    // Веса в model.bin не выровнены: читаем через memcpy.
    float f3 = 0;
    std::memcpy(&f3, v.data + 3 * sizeof(float), sizeof f3);
    EXPECT_EQ(f3, 4.0f);
    EXPECT_TRUE(ml::ModelBin::open(model)->has("b/weight"));
    EXPECT_FALSE(mb->has("b/weight"));
}
