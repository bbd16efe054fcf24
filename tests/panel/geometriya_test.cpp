// Геометрия панели таблицами: масштаб, размеры, посадка на монитор,
// перетаскивание, правило сохранения, место окна у панели.
#include <gtest/gtest.h>

#include "panel/float_panel.h"
#include "panel/geometriya.h"

namespace lad::panel {
namespace {

Ekrany ekrany(std::vector<Pryamougolnik> m, int glavnyi = 0) {
    Ekrany e;
    e.monitory = std::move(m);
    e.glavnyi = glavnyi;
    e.virtualnyi = platform::obshchiy(e.monitory);
    return e;
}

TEST(Masshtab, Tablica) {
    struct Sluchay {
        const char* chto;
        VhodMasshtaba v;
        double k;
    } sl[] = {
        {"96 dpi, без миллиметров", {0, 96, 0, 0, 0, 1.0}, 1.0},
        {"3840 точек на 597 мм при 100 %", {0, 96, 0, 597, 3840, 1.0}, 1.4623},
        {"150 % на том же столе", {0, 144, 0, 597, 3840, 1.0}, 1.5},
        {"panel_scale 0.6 при 96 dpi", {0, 96, 0, 0, 0, 0.6}, 0.6},
        {"произведение ниже 0.5", {0, 96, 0, 0, 0, 0.3}, 0.5},
        {"не выше 3", {0, 288, 0, 0, 0, 1.7}, 3.0},
        {"1280 точек на 226 мм (144 dpi Xvfb)", {0, 96, 0, 226, 1280, 1.0}, 1.2872},
        {"окно ещё не показано: прежний ответ окна", {0, 96, 1.5, 0, 0, 1.0}, 1.5},
        {"окно отвечает само", {120, 96, 1.5, 0, 0, 1.0}, 1.25},
        {"пол не выше 2.5", {0, 96, 0, 100, 4000, 1.0}, 2.5},
    };
    for (const auto& s : sl) EXPECT_NEAR(masshtab(s.v).k, s.k, 0.001) << s.chto;
    EXPECT_DOUBLE_EQ(masshtab({120, 96, 0, 0, 0, 1.0}).zapomnit, 1.25);
    EXPECT_DOUBLE_EQ(masshtab({0, 96, 0, 0, 0, 1.0}).zapomnit, 0);
}

TEST(Razmery, Tablica) {
    struct {
        double k;
        int n, w, h;
    } sl[] = {
        {1.0, 4, 322, 72}, {1.0, 6, 420, 72}, {1.0, 5, 371, 72}, {1.2873, 4, 407, 92}, {1.5, 4, 479, 108}};
    for (const auto& s : sl) {
        Razmery r = razmery(s.k, s.n);
        EXPECT_EQ(r.shirina, s.w) << s.k << " " << s.n;
        EXPECT_EQ(r.vysota, s.h) << s.k << " " << s.n;
    }
    // Плитка ≈ 9.9 мм на 1280 точках шириной 226 мм.
    Razmery r = razmery(masshtab({0, 96, 0, 226, 1280, 1.0}).k, 4);
    EXPECT_EQ(r.shirina, 407);
    EXPECT_NEAR(r.BTN * 226.0 / 1280.0, 9.9, 0.1);
}

TEST(Posadka, NaMonitor) {
    const int w = 322, h = 72;
    // Левый монитор 1200 высотой, правый 1024, верх у обоих в 0.
    Ekrany dva = ekrany({{0, 0, 1920, 1200}, {1920, 0, 1280, 1024}});
    Ekrany odin = ekrany({{0, 0, 1920, 1080}});
    Ekrany sleva = ekrany({{-1280, 0, 1280, 1024}, {0, 0, 1920, 1080}}, 1);
    struct {
        const char* chto;
        const Ekrany& e;
        int x, y, ex, ey;
    } sl[] = {
        {"внутри виртуального, но ни на одном мониторе", dva, 2400, 1100, 2400, 1024 - h - 2},
        {"на своём месте — без изменений", dva, 100, 100, 100, 100},
        {"отключённый монитор справа — на ближайший", odin, 2500, 500, 1920 - w - 4, 500},
        {"выше верха", odin, 500, -300, 500, 0},
        {"монитор слева от главного", sleva, -900, 300, -900, 300},
        {"левый монитор отключён", odin, -900, 300, 0, 300},
    };
    for (const auto& s : sl) {
        auto r = fit_to_monitor(s.x, s.y, w, h, s.e);
        EXPECT_EQ(r[0], s.ex) << s.chto;
        EXPECT_EQ(r[1], s.ey) << s.chto;
    }
    // Перетаскивание прижимается к общему экрану, а не к монитору.
    auto d = drag_clamp(2400, 1150, w, h, dva);
    EXPECT_EQ(d[0], 2400);
    EXPECT_EQ(d[1], 1200 - h - 2);
}

TEST(Sohranenie, Pravilo) {
    Ekrany sleva = ekrany({{-1280, -200, 1280, 1024}, {0, 0, 1920, 1080}}, 1);
    struct {
        bool pokazano;
        int x, y;
        bool da;
    } sl[] = {
        {true, 0, 0, false},      {true, 100, 200, true},   {false, 100, 200, false},
        {true, -900, 300, true},  {true, -500, -150, true}, {true, -32000, -32000, false},
        {true, 5000, 300, false},
    };
    for (const auto& s : sl)
        EXPECT_EQ(mozhno_sohranit(s.pokazano, s.x, s.y, 322, 72, sleva), s.da) << s.x << "," << s.y;
}

TEST(OknoUPaneli, PodIliNad) {
    Ekrany e = ekrany({{0, 0, 1920, 1080}});
    // Панель внизу: окно встаёт над ней.
    auto a = place_near_panel({1500, 1000, 322, 72}, 400, 300, 10, e);
    EXPECT_EQ(a[0], 1500);
    EXPECT_EQ(a[1], 1000 - 10 - 300);
    // Панель вверху: под ней.
    auto b = place_near_panel({100, 50, 322, 72}, 400, 300, 10, e);
    EXPECT_EQ(b[0], 100);
    EXPECT_EQ(b[1], 50 + 72 + 10);
    // Место по умолчанию — низ справа главного.
    Ekrany sleva = ekrany({{-1280, 0, 1280, 1024}, {0, 0, 1920, 1080}}, 1);
    auto m = mesto_po_umolchaniyu(322, 72, sleva);
    EXPECT_EQ(m[0], 1920 - 322 - 24);
    EXPECT_EQ(m[1], 1080 - 72 - 64);
    EXPECT_FALSE(podpis(e) == podpis(sleva));
}

TEST(SostoyanieOtZnachka, Tablica) {
    struct {
        Icon img;
        const char* tekushchee;
        std::optional<std::string> budet;
    } sl[] = {
        {Icon::REC, "idle", "rec"},
        {Icon::SPEAK, "busy_speak", "speak"},
        {Icon::IDLE, "busy_mic", "idle"},
        {Icon::BUSY, "idle", "busy"},
        {Icon::BUSY, "busy_speak", std::nullopt},
        {Icon::BUSY, "busy_mic", std::nullopt},
        {Icon::BUSY, "busy_screen", std::nullopt},
        {Icon::BUSY, "rec", "busy"},
    };
    for (const auto& s : sl)
        EXPECT_EQ(FloatPanel::sostoyanie_ot_znachka(s.img, s.tekushchee), s.budet) << s.tekushchee;
}

}  // namespace
}  // namespace lad::panel
