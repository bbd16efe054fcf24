// Подготовка картинки, языки по файлам данных, текст для чтения и для
// разговора, кусок стола левее главного монитора — без X.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/fake/ekran_fake.h"
#include "screen/ocr.h"
#include "screen/vybor.h"

namespace lad::screen {
namespace {
namespace fs = std::filesystem;

TEST(Podgotovka, MnozhitelIPolya) {
    struct Sluchay {
        int w, h;
        int mnozhitel, nw, nh;
    };
    // Поля по 40 точек, когда короткая сторона после увеличения меньше 400.
    const Sluchay tablica[] = {
        {1000, 40, 3, 3000 + 80, 120 + 80}, {3000, 40, 2, 6000 + 80, 80 + 80},  // ×3 вышло бы за 8000
        {3000, 3000, 1, 3000, 3000},        {300, 150, 2, 600 + 80, 300 + 80},
        {9000, 50, 1, 9000 + 80, 50 + 80},
    };
    for (const auto& s : tablica) {
        Kartinka k(s.w, s.h);
        Podgotovka p = podgotovit(k);
        EXPECT_EQ(p.mnozhitel, s.mnozhitel) << s.w << "×" << s.h;
        EXPECT_EQ(p.k.w, s.nw) << s.w << "×" << s.h;
        EXPECT_EQ(p.k.h, s.nh) << s.w << "×" << s.h;
    }
}

TEST(Podgotovka, PoleCvetomLevogoVerhnegoUgla) {
    Kartinka k(300, 150);
    for (int y = 0; y < k.h; ++y)
        for (int x = 0; x < k.w; ++x) {
            auto* p = k.px(x, y);
            p[0] = 200, p[1] = 180, p[2] = 20;
        }
    k.px(0, 0)[0] = 10, k.px(0, 0)[1] = 120, k.px(0, 0)[2] = 250;
    Podgotovka p = podgotovit(k);
    for (auto [x, y] : {std::pair{0, 0}, {39, 39}, {679, 379}, {300, 10}, {10, 200}}) {
        const auto* t = p.k.px(x, y);
        EXPECT_EQ((std::array<int, 3>{t[0], t[1], t[2]}), (std::array<int, 3>{10, 120, 250}))
            << x << "," << y;
    }
    // Середина — увеличенная картинка, а не поле.
    const auto* c = p.k.px(340, 190);
    EXPECT_EQ((std::array<int, 3>{c[0], c[1], c[2]}), (std::array<int, 3>{200, 180, 20}));
}

TEST(Tekst, AbzacyIStroki) {
    const std::string syroy =
        "Первая строка абзаца\nи его про-\nдолжение.\n\nSecond paragraph\n  here  \n\n\n";
    EXPECT_EQ(dlya_chteniya(syroy), "Первая строка абзаца и его продолжение.\nSecond paragraph here");
    EXPECT_EQ(po_strokam(syroy), "Первая строка абзаца\nи его про-\nдолжение.\nSecond paragraph\nhere");
    EXPECT_EQ(dlya_chteniya(" \n\n \n"), "");
}

class PapkaDannyh : public ::testing::Test {
  protected:
    void SetUp() override {
        papka_ = fs::temp_directory_path() / ("lad-ocr-" + std::to_string(getpid())) / "tessdata";
        fs::create_directories(papka_);
    }
    void TearDown() override { fs::remove_all(papka_.parent_path()); }
    void fayly(std::initializer_list<const char*> imena) {
        for (const char* i : imena) std::ofstream(papka_ / (std::string(i) + ".traineddata")) << "x";
    }
    fs::path papka_;
};

TEST_F(PapkaDannyh, MetkiVYazykiTesseract) {
    fayly({"rus", "eng", "deu", "osd", "equ", "bel"});
    OcrDvizhki d(papka_);
    EXPECT_EQ(d._yazyki_ocr(), (std::vector<std::string>{"ru", "en-US", "de-DE", "bel"}));
    struct Sluchay {
        const char* tag;
        const char* tess;
    };
    const Sluchay tablica[] = {
        {"ru", "rus+eng"}, {"en", "eng"},     {"en-GB", "eng"},          {"de-DE", "deu"}, {"de", "deu"},
        {"bel", "bel"},    {"ja", "rus+eng"}, {"zh-Hans-CN", "rus+eng"}, {"", "rus+eng"},
    };
    for (const auto& s : tablica) EXPECT_EQ(d.tesseract_yazyki(s.tag), s.tess) << s.tag;
    EXPECT_EQ(imya_yazyka("en-US"), "английский");
    EXPECT_EQ(imya_yazyka("bel"), "bel");
}

TEST_F(PapkaDannyh, BezRusskogoPoUmolchaniyuPervyy) {
    fayly({"eng", "chi_sim"});
    OcrDvizhki d(papka_);
    EXPECT_EQ(d.tesseract_yazyki("ru"), "chi_sim");
    EXPECT_EQ(d.tesseract_yazyki("zh-Hans-CN"), "chi_sim");
    EXPECT_EQ(d.tesseract_yazyki("en-US"), "eng");
}

TEST_F(PapkaDannyh, PustayaPapkaOshibkaBezDvizhka) {
    OcrDvizhki d(papka_);
    EXPECT_TRUE(d._yazyki_ocr().empty());
    d.prigotovit("ru");  // заготовка молча ничего не делает
    EXPECT_THROW(d.raspoznat(Kartinka(100, 50), "ru"), NetDannyh);
}

TEST(Debian, RusIEngEst) {
    EXPECT_EQ(OcrDvizhki()._yazyki_ocr(), (std::vector<std::string>{"ru", "en-US"}));
}

TEST(KusokStola, LevyyMonitorOtricatelnyy) {
    // Два монитора: левый 1920 точек начинается с x = −1920.
    Kartinka kadr(3200, 60);
    for (int y = 0; y < kadr.h; ++y)
        for (int x = 0; x < kadr.w; ++x) {
            auto* p = kadr.px(x, y);
            p[0] = static_cast<std::uint8_t>(x % 251), p[1] = static_cast<std::uint8_t>(x / 251), p[2] = y;
        }
    platform::RabochiyStol stol{-1920, 0, 3200, 60};
    platform::OblastEkrana r{-100, 10, 150, 30};
    Kartinka k = kusok_stola(kadr, stol, r);
    ASSERT_EQ(k.w, 250);
    ASSERT_EQ(k.h, 20);
    for (auto [x, kx] : {std::pair{0, 1820}, {99, 1919}, {100, 1920}, {249, 2069}}) {
        EXPECT_EQ(k.px(x, 0)[0], kx % 251);
        EXPECT_EQ(k.px(x, 0)[1], kx / 251);
        EXPECT_EQ(k.px(x, 0)[2], 10);
    }
    platform::FakeEkran e;
    e.zadat(kadr, -1920, 0);
    Kartinka s = e.capture(r);
    EXPECT_EQ(s.rgb, k.rgb);
    EXPECT_EQ(e.zaprosy(), std::vector<platform::OblastEkrana>{r});
}

TEST(Normirovat, ObratnoTotZhePryamougolnikMelkoeOtmena) {
    EXPECT_EQ(normirovat(300, 200, 100, 100), normirovat(100, 100, 300, 200));
    EXPECT_EQ(normirovat(100, 100, 300, 200), (platform::OblastEkrana{100, 100, 300, 200}));
    EXPECT_EQ(normirovat(100, 100, 104, 400), std::nullopt);
    EXPECT_EQ(normirovat(100, 100, 400, 104), std::nullopt);
    EXPECT_TRUE(normirovat(100, 100, 105, 105).has_value());
}

}  // namespace
}  // namespace lad::screen
