// Рисование фигур и масштаб — без окон.
#include <gtest/gtest.h>

#include <algorithm>

#include "ui/vid/risunok.h"
#include "ui/vid/vid.h"

namespace {

using namespace lad::vid;

const Cvet ZEL{0x1d, 0x5c, 0x3f}, BEL{0xff, 0xff, 0xff}, RAMKA{0xcf, 0xd5, 0xcf}, FON{0xf5, 0xf6, 0xf4};

Cvet rgb(const Izobrazhenie& img, int x, int y) {
    auto p = img.px(x, y);
    return {p[0], p[1], p[2]};
}

TEST(Masshtab, TablitsaEkranovIMnozhiteley) {
    struct Sluchay {
        double mm;
        int px;
        double mnozhitel, K;
    } tablitsa[] = {
        {597, 2560, 0, 1.0},    {597, 3840, 0, 1.5},     {531, 1920, 0, 1.0},  // не 0.84
        {0, 0, 0, 1.0},         {50, 3840, 0, 1.0},      {597, 100, 0, 1.0},  // неправдоподобно
        {597, 2560, 1.04, 1.0}, {597, 2560, 1.05, 1.05}, {597, 9000, 0, 2.5},
        {597, 9000, 1.5, 3.0},  // 2.5 × 1.5 = 3.75 → 3.0
    };
    for (const auto& s : tablitsa) {
        EXPECT_NEAR(vychislit_K({s.mm, s.px}, s.mnozhitel), s.K, 1e-9)
            << s.mm << " мм, " << s.px << " точек, ×" << s.mnozhitel;
    }
}

TEST(Masshtab, TochkiKBlizhaysheyPolovinaKChetnomuNeMenshe1) {
    ASSERT_EQ(K(), 1.0);  // до nastroit
    EXPECT_EQ(p(0.2), 1);
    EXPECT_EQ(p(0), 1);
    EXPECT_EQ(p(2.5), 2);
    EXPECT_EQ(p(3.5), 4);
    EXPECT_EQ(p(1.5), 2);
    EXPECT_EQ(p(36), 36);
}

TEST(Risunok, RovnayaZalivkaVnutriRovnoEeTsvet) {
    for (auto [w, h, r] : {std::tuple{160, 36, 8.0}, {700, 500, 12.0}, {30, 30, 15.0}}) {
        Izobrazhenie img = pryam_risunok(w, h, r, ZEL, std::nullopt, 1, FON);
        for (int y = h / 4; y < h - h / 4; ++y)
            for (int x = std::max(4, static_cast<int>(r)); x < w - std::max(4, static_cast<int>(r)); ++x) {
                ASSERT_EQ(rgb(img, x, y), ZEL) << w << "×" << h << " в " << x << "," << y;
                ASSERT_EQ(img.px(x, y)[3], 255);
            }
    }
}

TEST(Risunok, ResukieKraiVPredelahVhodaBezPerepolneniya) {
    // Чёрная рамка на белом, белый фон за углами: Ланцош выходит за [0, 255]
    // у резкого края; обрезанные значения не перескакивают на другой край.
    Izobrazhenie img = pryam_risunok(60, 40, 6, BEL, Cvet{0, 0, 0}, 1, BEL);
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            auto c = rgb(img, x, y);
            // Серый: каналы равны, иначе где-то перескок.
            ASSERT_TRUE(c.r == c.g && c.g == c.b) << x << "," << y;
        }
    // Светлая рамка на тёмной заливке: внутри рамки нет «чернее чёрного».
    Izobrazhenie img2 = pryam_risunok(60, 40, 6, Cvet{0, 0, 0}, BEL, 2, Cvet{0, 0, 0});
    int svetlyh = 0;
    for (int x = 0; x < img2.w; ++x) svetlyh += img2.px(x, 20)[0] > 128;
    EXPECT_GE(svetlyh, 2);
    EXPECT_EQ(rgb(img2, 30, 20), (Cvet{0, 0, 0}));
}

TEST(Risunok, ProzrachnyeUglyBezTemnoyKaymy) {
    Izobrazhenie img = pryam_risunok(80, 40, 12, ZEL, std::nullopt, 1, std::nullopt);
    EXPECT_EQ(img.px(0, 0)[3], 0);
    int polu = 0;
    for (int y = 0; y < img.h; ++y)
        for (int x = 0; x < img.w; ++x) {
            const auto* p = img.px(x, y);
            if (p[3] == 0) continue;
            if (p[3] < 255) ++polu;
            // Полупрозрачные точки — того же цвета, а не темнее к краю.
            ASSERT_NEAR(p[0], ZEL.r, 1) << x << "," << y;
            ASSERT_NEAR(p[1], ZEL.g, 1) << x << "," << y;
            ASSERT_NEAR(p[2], ZEL.b, 1) << x << "," << y;
        }
    EXPECT_GT(polu, 20);  // край сглажен
}

TEST(Risunok, SeredinaRazmnozhennayaRavnaPolnomuRisunku) {
    // Прямые участки тиражируются: сравниваем с честным холстом во всю величину.
    struct S {
        int w, h;
        double r, t;
        bool ramka;
    } sluchai[] = {
        {160, 36, 8, 1, true}, {120, 90, 12, 2, true}, {200, 24, 12, 1, false}, {90, 30, 0, 1, true}};
    for (const auto& s : sluchai) {
        Izobrazhenie bystro =
            pryam_risunok(s.w, s.h, s.r, BEL, s.ramka ? std::optional(RAMKA) : std::nullopt, s.t, FON);
        Holst h(4 * s.w, 4 * s.h, FON);
        if (s.ramka) {
            h.pryam(0, 0, 4 * s.w - 1, 4 * s.h - 1, 4 * s.r, RAMKA);
            h.pryam(4 * s.t, 4 * s.t, 4 * s.w - 1 - 4 * s.t, 4 * s.h - 1 - 4 * s.t,
                    std::max(0.0, 4 * s.r - 4 * s.t), BEL);
        } else {
            h.pryam(0, 0, 4 * s.w - 1, 4 * s.h - 1, 4 * s.r, BEL);
        }
        Izobrazhenie chestno = h.umenshit(s.w, s.h);
        ASSERT_EQ(bystro.w, chestno.w);
        int raznyh = 0;
        for (size_t i = 0; i < bystro.rgba.size(); ++i)
            raznyh += std::abs(bystro.rgba[i] - chestno.rgba[i]) > 1;
        EXPECT_EQ(raznyh, 0) << s.w << "×" << s.h;
    }
}

TEST(Risunok, KruzhokSoZnakom) {
    // 20 точек: зелёный с белой галочкой на белом.
    Izobrazhenie g = kruzhok_risunok(20, ZEL, BEL, std::nullopt, "galochka", BEL, 1.0);
    EXPECT_EQ(rgb(g, 0, 0), BEL);   // угол — фон
    EXPECT_EQ(rgb(g, 10, 5), ZEL);  // внутри круга, мимо знака
    auto c = rgb(g, 9, 13);         // на линии галочки (0.44, 0.68)
    EXPECT_GT(c.r, 200);
    Izobrazhenie pusto = kruzhok_risunok(20, ZEL, BEL, RAMKA, "", BEL, 1.0);
    EXPECT_EQ(rgb(pusto, 10, 10), ZEL);
    Izobrazhenie v = kruzhok_risunok(40, ZEL, BEL, std::nullopt, "vosklic", BEL, 1.0);
    EXPECT_GT(rgb(v, 20, 16).r, 200);  // палочка
    EXPECT_LT(rgb(v, 20, 26).r, 128);  // просвет между палочкой и точкой
    EXPECT_GT(rgb(v, 20, 30).r, 200);  // точка
}

}  // namespace
