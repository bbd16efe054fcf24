// Картинки состояний: нарисованное лицо, файл рядом с программой, битый файл.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tray/znachok.h"
#include "ui/vid/png.h"

namespace fs = std::filesystem;

namespace {

const std::uint8_t* px(const lad::vid::Izobrazhenie& img, double u, double v) {
    return img.px(static_cast<int>(u * img.w), static_cast<int>(v * img.h));
}

bool blizko(const std::uint8_t* p, lad::vid::Cvet c, int dopusk = 6) {
    return std::abs(p[0] - c.r) <= dopusk && std::abs(p[1] - c.g) <= dopusk &&
           std::abs(p[2] - c.b) <= dopusk && p[3] >= 250;
}

fs::path papka(const std::string& imya) {
    fs::path d = fs::temp_directory_path() / ("lad_znachok_" + std::to_string(getpid()) + "_" + imya);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

TEST(MakeIcon, NarisovannoeLitsoSTsvetomSostoyaniya) {
    fs::path pusto = papka("pusto");
    for (lad::Icon i : {lad::Icon::IDLE, lad::Icon::REC, lad::Icon::BUSY, lad::Icon::SPEAK}) {
        auto img = lad::make_icon(lad::cvet_sostoyaniya(i), 64, lad::imya_kartinki(i), pusto);
        ASSERT_EQ(img.w, 64);
        ASSERT_EQ(img.h, 64);
        EXPECT_TRUE(blizko(px(img, 0.64, 0.28), lad::cvet_sostoyaniya(i))) << lad::imya_kartinki(i);
        // Контур облачка тёмный и непрозрачный; в проёме к хвосту — пусто.
        EXPECT_TRUE(blizko(px(img, 0.65, 0.636), {21, 32, 26}, 20));
        EXPECT_LT(px(img, 0.45, 0.66)[3], 40);
        // Углы прозрачны.
        EXPECT_EQ(px(img, 0.0, 0.0)[3], 0);
    }
}

TEST(MakeIcon, GlazaTolkoKrupnee24) {
    auto krupnaya = lad::make_icon({159, 214, 106}, 64);
    EXPECT_TRUE(blizko(px(krupnaya, 0.37, 0.36), {21, 32, 26}, 20));
    EXPECT_TRUE(blizko(px(krupnaya, 0.50, 0.36), {21, 32, 26}, 20));
    auto melkaya = lad::make_icon({159, 214, 106}, 16);
    ASSERT_EQ(melkaya.w, 16);
    EXPECT_LT(melkaya.px(6, 5)[3], 60);
    EXPECT_TRUE(blizko(px(melkaya, 0.64, 0.28), {159, 214, 106}, 24));
}

TEST(MakeIcon, FaylBeretsyaIPrivoditsyaKRazmeru) {
    fs::path d = papka("fayl");
    lad::vid::Izobrazhenie krasnyy(48, 48);
    for (size_t i = 0; i < krasnyy.rgba.size(); i += 4) krasnyy.rgba[i] = 200, krasnyy.rgba[i + 3] = 255;
    ASSERT_TRUE(lad::vid::zapisat_png(d / "bul-obychno-48.png", krasnyy));
    auto img = lad::make_icon({159, 214, 106}, 64, "bul-obychno", d);
    ASSERT_EQ(img.w, 64);
    EXPECT_TRUE(blizko(px(img, 0.64, 0.28), {200, 0, 0}, 3));
    EXPECT_TRUE(blizko(px(img, 0.5, 0.5), {200, 0, 0}, 3));
}

TEST(MakeIcon, BityyIliOgromnyyFaylMolchaVedyotKRisunku) {
    fs::path d = papka("bityy");
    std::ofstream(d / "bityy-48.png") << "\x89PNG\r\n\x1a\n это не картинка";
    lad::vid::Izobrazhenie ogromnyy(5000, 1);
    ASSERT_TRUE(lad::vid::zapisat_png(d / "ogromnyy-48.png", ogromnyy));
    for (const char* imya : {"bityy", "ogromnyy", "netakogo"}) {
        auto img = lad::make_icon({224, 138, 46}, 64, imya, d);
        ASSERT_EQ(img.w, 64) << imya;
        EXPECT_TRUE(blizko(px(img, 0.64, 0.28), {224, 138, 46})) << imya;
    }
}

// Сравнение с образцами tools/golden/znachok_golden.py (Pillow по тому же
// описанию): цвета сравниваются предумноженными, чтобы почти прозрачный край
// не решал исход. Допуск: средняя разница каналов не больше 3 (из 255),
// не больше 0,5 % каналов с разницей больше 48 (без улыбки или с чужой точкой
// их больше 2 %).
TEST(MakeIcon, SovpadaetSObraztsom) {
    const fs::path obraztsy = fs::path(LAD_SOURCE_DIR) / "tests" / "tray" / "data";
    fs::path pusto = papka("obrazets");
    for (lad::Icon i : {lad::Icon::IDLE, lad::Icon::REC, lad::Icon::BUSY, lad::Icon::SPEAK}) {
        for (int size : {16, 64}) {
            std::string imya = lad::imya_kartinki(i) + "-" + std::to_string(size);
            auto obrazets = lad::vid::prochitat_png(obraztsy / (imya + ".png"));
            ASSERT_TRUE(obrazets) << imya;
            auto img = lad::make_icon(lad::cvet_sostoyaniya(i), size, lad::imya_kartinki(i), pusto);
            ASSERT_EQ(obrazets->w, img.w);
            ASSERT_EQ(obrazets->h, img.h);
            double summa = 0;
            int daleko = 0, n = 0;
            for (size_t k = 0; k < img.rgba.size(); k += 4) {
                for (int c = 0; c < 4; ++c) {
                    auto pm = [&](const std::vector<std::uint8_t>& v) {
                        return c == 3 ? v[k + 3] : v[k + c] * v[k + 3] / 255;
                    };
                    int d = std::abs(pm(img.rgba) - pm(obrazets->rgba));
                    summa += d;
                    ++n;
                    if (d > 48) ++daleko;
                }
            }
            if (std::getenv("LAD_TEST_VERBOSE"))
                std::printf("%s: средняя %.2f, далеко %d из %d\n", imya.c_str(), summa / n, daleko, n);
            EXPECT_LE(summa / n, 3.0) << imya;
            EXPECT_LE(daleko, n / 200) << imya;
        }
    }
}

}  // namespace
