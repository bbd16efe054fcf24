// Правила ползунков, колеса, клавиш и языков панели таблицами; обход стопки
// окон при подъёме над панелью задач «поверх всех».
#include <gtest/gtest.h>

#include "panel/polzunki.h"
#include "platform/fake/okno_paneli_fake.h"

namespace lad::panel {
namespace {

const Polzunki PZ = polzunki(razmery(1.0, 4), 1.0);

TEST(Polzunki, RaskladkaPriMasshtabeOdin) {
    // 322 × 72: верхний от 20 до 311 на y 7; нижние — по обе стороны середины.
    EXPECT_EQ(PZ.verh.x0, 20);
    EXPECT_EQ(PZ.verh.x1, 311);
    EXPECT_EQ(PZ.verh.y, 7);
    EXPECT_EQ(PZ.verh.snap, 16);
    EXPECT_EQ(PZ.levyi.x1, 165 - 4);
    EXPECT_EQ(PZ.pravyi.x0, 165 + 4);
    EXPECT_EQ(PZ.levyi.y, 72 - 7);
    EXPECT_EQ(PZ.levyi.snap, std::max(14, (161 - 20) / 5));
    EXPECT_EQ(PZ.T, 5);
    EXPECT_EQ(PZ.r, 5);
}

TEST(Polzunki, ZnachenieITekstPoMestu) {
    const auto& v = PZ.verh;
    const auto& p = PZ.pravyi;
    const auto& l = PZ.levyi;
    const int span_v = (v.x1 - v.snap) - (v.x0 + v.snap);
    struct {
        Polzunok pz;
        int x;
        double znach;
        const char* tekst;
        bool obratno = true;  // ручка на краю середины читается как концевая зона
    } sl[] = {
        {Polzunok::verh, v.x0 - 30, 0, "Держать кнопку мышкой"},
        {Polzunok::verh, v.x0 + v.snap, 0, "Держать кнопку мышкой"},
        {Polzunok::verh, v.x1 + 30, 31, "Микрофон не выключается сам"},
        {Polzunok::verh, v.x0 + v.snap + 1, 1, "Пауза 1 сек", false},
        {Polzunok::verh, v.x0 + v.snap + span_v / 4, 3, "Пауза 3 сек"},
        {Polzunok::verh, v.x0 + v.snap + span_v * 3 / 16, 2.5, "Пауза 2,5 сек"},
        {Polzunok::verh, v.x0 + v.snap + span_v * 3 / 4, 17, "Пауза 17 сек"},
        {Polzunok::verh, v.x1 - v.snap - 1, 30, "Пауза 30 сек", false},
        {Polzunok::pravyi, p.x0, 0, "Отправка СРАЗУ"},
        {Polzunok::pravyi, p.x1, -1, "Не отправлять"},
        {Polzunok::pravyi, (p.x0 + p.x1) / 2, 16, "Отправка через 16 с"},
        {Polzunok::levyi, l.x0, 0, "Не слушать после диктовки"},
        {Polzunok::levyi, l.x1, 61, "Только команды — текст не пишет"},
        {Polzunok::levyi, (l.x0 + l.x1) / 2, 31, "Диктовка и команды, 31 с — потом отключусь"},
    };
    for (const auto& s : sl) {
        const auto& d = dorozhka(PZ, s.pz);
        double z = znachenie_iz_x(s.pz, d, s.x);
        EXPECT_DOUBLE_EQ(z, s.znach) << s.tekst << " x=" << s.x;
        EXPECT_EQ(tekst_polzunka(s.pz, z), s.tekst);
        // Обратно: ручка снова даёт то же значение.
        if (s.obratno) EXPECT_DOUBLE_EQ(znachenie_iz_x(s.pz, d, x_iz_znacheniya(s.pz, d, z)), z) << s.tekst;
    }
    // 0,5 достижимо только колесом: ручка — у начала середины.
    EXPECT_EQ(x_iz_znacheniya(Polzunok::verh, v, 0.5), v.x0 + v.snap);
    EXPECT_EQ(x_iz_znacheniya(Polzunok::verh, v, 0), v.x0 + v.snap / 2);
    EXPECT_EQ(x_iz_znacheniya(Polzunok::pravyi, p, -1), p.x1 - p.snap / 2);
}

TEST(Polzunki, ShagPauzyKolesom) {
    // Вверх от 0 до 31 и обратно — по шагу, зависящему от текущего значения.
    std::vector<double> vverh{0, 1};
    for (double v = 1.5; v <= 5; v += 0.5) vverh.push_back(v);
    for (double v = 6; v <= 30; v += 1) vverh.push_back(v);
    vverh.push_back(31);
    for (std::size_t i = 0; i + 1 < vverh.size(); ++i)
        EXPECT_DOUBLE_EQ(pauza_shag(vverh[i], +1), vverh[i + 1]) << vverh[i];
    struct {
        double ot, k;
    } vniz[] = {{31, 30}, {5, 4}, {4, 3.5}, {1, 0.5}, {0.5, 0}, {0, 0}};
    for (const auto& s : vniz) EXPECT_DOUBLE_EQ(pauza_shag(s.ot, -1), s.k) << s.ot;
    EXPECT_DOUBLE_EQ(pauza_shag(31, +1), 31);
    EXPECT_EQ(pauza_tip(0), "держать");
    EXPECT_EQ(pauza_tip(31), "без стопа");
    EXPECT_EQ(pauza_tip(1.5), "1,5 с");
    EXPECT_EQ(korotko(2, '.'), "2");
    EXPECT_EQ(korotko(1.5, '.'), "1.5");
}

TEST(Polzunki, SkorostIKlavishi) {
    EXPECT_EQ(rate_tip(0, false), "Скорость чтения: обычная");
    EXPECT_EQ(rate_tip(30, false), "Скорость чтения: +30%");
    EXPECT_EQ(rate_tip(100, false), "Скорость чтения: +100% — быстрее некуда");
    EXPECT_EQ(rate_tip(-50, true), "Скорость чтения: -50% — медленнее некуда  ·  клавиши + и −");
    struct {
        int kod, shag;
    } kl[] = {{13, 1}, {78, 1}, {12, -1}, {74, -1}, {30, 0}, {0, 0}};
    for (const auto& k : kl) EXPECT_EQ(shag_klavishi(k.kod), k.shag) << k.kod;
}

TEST(Yazyki, VyborObmenIKolco) {
    // Выбор для «моего» языка, который держит собеседник, меняет их местами.
    EXPECT_EQ(vybrat_yazyk({"rus_Cyrl", "eng_Latn"}, "eng_Latn", true), (Para{"eng_Latn", "rus_Cyrl"}));
    EXPECT_EQ(vybrat_yazyk({"rus_Cyrl", "eng_Latn"}, "rus_Cyrl", false), (Para{"eng_Latn", "rus_Cyrl"}));
    EXPECT_EQ(vybrat_yazyk({"rus_Cyrl", "eng_Latn"}, "deu_Latn", false), (Para{"rus_Cyrl", "deu_Latn"}));
    // Недавние: новый впереди, без повторов, не больше пяти.
    EXPECT_EQ(zapomnit_yazyk({"a", "b", "c", "d", "e"}, "c"),
              (std::vector<std::string>{"c", "a", "b", "d", "e"}));
    EXPECT_EQ(zapomnit_yazyk({"a", "b", "c", "d", "e"}, "f").size(), 5u);
    // RU, EN, ID, собеседник на EN: колесо ходит RU → ID → RU.
    auto k = kolco_yazykov({"rus_Cyrl", "eng_Latn", "ind_Latn"}, "rus_Cyrl", "eng_Latn");
    EXPECT_EQ(k, (std::vector<std::string>{"rus_Cyrl", "ind_Latn"}));
    EXPECT_EQ(shag_kolca(k, "rus_Cyrl", 1), "ind_Latn");
    EXPECT_EQ(shag_kolca(k, "ind_Latn", 1), "rus_Cyrl");
    EXPECT_EQ(shag_kolca(k, "ind_Latn", -1), "rus_Cyrl");
    // Одно место в кольце — язык не меняется.
    auto odin = kolco_yazykov({}, "rus_Cyrl", "eng_Latn");
    EXPECT_EQ(odin.size(), 1u);
    EXPECT_FALSE(shag_kolca(odin, "rus_Cyrl", 1));
}

}  // namespace
}  // namespace lad::panel

namespace lad::platform {
namespace {

TEST(StopkaOkon, PanelVstayotPryamoNadPanelyuZadach) {
    constexpr WindowId PANEL = 1, ZADACH = 2, SVERHU = 3, OKNO = 4;
    // Панель задач «поверх всех» держится выше панели; над ней — окно «поверх всех».
    OknoPaneliFake f;
    f.stopka = {{SVERHU, true, false, true},
                {ZADACH, true, true, true},
                {OKNO, true, false, false},
                {PANEL, true, false, true}};
    f.zakrepleno = {SVERHU, ZADACH};
    f.podnyat(PANEL);
    ASSERT_EQ(f.perestanovki.size(), 2u);
    EXPECT_EQ(f.perestanovki[1], std::make_pair(PANEL, SVERHU));
    std::vector<WindowId> poryadok;
    for (const auto& o : f.stopka) poryadok.push_back(o.id);
    EXPECT_EQ(poryadok, (std::vector<WindowId>{SVERHU, PANEL, ZADACH, OKNO}));

    // Случаи обхода: перестановки нет, если панель уже выше панели задач, та не
    // «поверх всех», над ней нет видимого окна «поверх всех».
    struct {
        const char* chto;
        std::vector<OknoStopki> stopka;
        WindowId pod;
    } sl[] = {
        {"панель выше", {{PANEL, true, false, true}, {ZADACH, true, true, true}}, 0},
        {"панель задач обычная", {{SVERHU, true, false, true}, {ZADACH, true, true, false}, {PANEL}}, 0},
        {"над ней обычное окно", {{OKNO, true, false, false}, {ZADACH, true, true, true}, {PANEL}}, 0},
        {"над ней скрытое окно", {{SVERHU, false, false, true}, {ZADACH, true, true, true}, {PANEL}}, 0},
        {"последнее видимое",
         {{OKNO, true, false, true}, {SVERHU, true, false, true}, {ZADACH, true, true, true}, {PANEL}},
         SVERHU},
    };
    for (const auto& s : sl) EXPECT_EQ(pod_kem_vstat(PANEL, s.stopka), s.pod) << s.chto;
}

}  // namespace
}  // namespace lad::platform
