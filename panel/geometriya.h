// Геометрия плавающей панели: чистые функции над описанием экранов —
// масштаб, размеры, посадка на монитор, перетаскивание, правило сохранения,
// место окна у панели, подпись набора экранов.
#pragma once

#include <array>
#include <optional>

#include "platform/ekrany.h"

namespace lad::panel {

using platform::Ekrany;
using platform::Pryamougolnik;

// Масштаб панели. dpi_okna / dpi_sistemy — 0, если не известны; шир_мм и
// шир_точек — физическая ширина стола (0 — не известна).
struct VhodMasshtaba {
    int dpi_okna = 0;
    int dpi_sistemy = 0;
    double zapomnennyi = 0;  // последний множитель от настоящего окна
    double shirina_mm = 0;
    int shirina_tochek = 0;
    double panel_scale = 1.0;
};
struct Masshtab {
    double k = 1.0;
    double zapomnit = 0;  // новое запомненное значение (0 — прежнее)
};
Masshtab masshtab(const VhodMasshtaba& v);

// Размеры панели при масштабе k и числе плиток n.
struct Razmery {
    int BTN, GAP, PAD, GRIP, SOC, LANG, EXTRA, SLIDER, SLIDER2;
    int shirina, vysota;
    int radius;  // радиус углов окна
};
Razmery razmery(double k, int n);

// Левый верхний угол плитки номер i.
std::array<int, 2> plitka_xy(const Razmery& r, int i);

// Посадка на монитор: монитор с центром панели или ближайший, прижим к его
// полному прямоугольнику; без мониторов — к общему экрану.
std::array<int, 2> fit_to_monitor(int x, int y, int w, int h, const Ekrany& e);

// Перетаскивание: прижим к общему экрану.
std::array<int, 2> drag_clamp(int x, int y, int w, int h, const Ekrany& e);

// Можно ли сохранить место: окно показано, (x, y) не (0, 0) и панель хоть
// краем лежит на общем экране.
bool mozhno_sohranit(bool pokazano, int x, int y, int w, int h, const Ekrany& e);

// Окно w × h у панели: под ней, а если не влезает — над ней.
std::array<int, 2> place_near_panel(const Pryamougolnik& panel, int w, int h, int gap, const Ekrany& e);

// Место панели по умолчанию: низ справа главного монитора.
std::array<int, 2> mesto_po_umolchaniyu(int w, int h, const Ekrany& e);

// Подпись набора экранов: общий прямоугольник и число мониторов.
struct Podpis {
    Pryamougolnik virt;
    int chislo = 0;
    bool operator==(const Podpis&) const = default;
};
Podpis podpis(const Ekrany& e);

}  // namespace lad::panel
