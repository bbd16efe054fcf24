// Что плавающей панели нужно от окна в системе: не брать фокус, вырезать
// скруглённые углы, подниматься над другими окнами, знать своё место и
// плотность точек экрана.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ekrany.h"
#include "platform/okna_sistemy.h"

namespace lad::platform {

class OknoPaneli {
  public:
    virtual ~OknoPaneli() = default;
    // Окно верхнего уровня для внутреннего окна набора (его родитель, если
    // он есть и не корень, иначе оно само); 0 — нет.
    virtual WindowId verhnee(WindowId vnutrennee) = 0;
    // Окно не берёт фокус по щелчку и не попадает в панель задач. false и
    // err — не вышло.
    virtual bool ne_aktiviruemoe(WindowId w, std::string* err) = 0;
    // Оставляет видимой только скруглённую область w × h с радиусом r.
    virtual bool skruglit(WindowId w, int shirina, int vysota, int r, std::string* err) = 0;
    // Поднимает окно над остальными (без фокуса).
    virtual void podnyat(WindowId w) = 0;
    // Окно показано на экране.
    virtual bool pokazano(WindowId w) = 0;
    // Прямоугольник окна в точках общего экрана.
    virtual std::optional<Pryamougolnik> mesto(WindowId w) = 0;
    // Окно верхнего уровня под точкой (рамка менеджера, если она есть); 0 — стол.
    virtual WindowId okno_v_tochke(int x, int y) = 0;
    // Полноэкранное окно чужого клиента без менеджера (замок экрана) поверх
    // всего: поднимать панель над ним нельзя.
    virtual bool chuzhoy_polnoekrannyi_sverhu(WindowId panel) = 0;
    // Плотность точек: окна (0 — не знает), системы (0 — не знает).
    virtual int dpi_okna(WindowId w) = 0;
    virtual int dpi_sistemy() = 0;
};

// Окно в стопке системы (сверху вниз), как его видит обход подъёма.
struct OknoStopki {
    WindowId id = 0;
    bool vidimo = true;
    bool panel_zadach = false;  // панель задач (главная или второго монитора)
    bool poverh_vseh = false;  // окно «поверх всех»
};

// Обход стопки сверху (не дальше 4000 окон) после подъёма панели в слой
// «поверх всех»: если до панели встретилась панель задач «поверх всех», а над
// ней — видимое окно «поверх всех», панели место сразу под этим окном, то есть
// прямо над панелью задач. Возвращает это окно; 0 — переставлять не нужно.
// Обход кончается на первой панели задач.
inline WindowId pod_kem_vstat(WindowId panel, const std::vector<OknoStopki>& stopka) {
    bool proydena = false;
    const OknoStopki* posl = nullptr;
    std::size_t n = 0;
    for (const auto& o : stopka) {
        if (++n > 4000) break;
        if (o.id == panel) {
            proydena = true;
            continue;
        }
        if (o.panel_zadach) {
            if (!proydena && o.poverh_vseh && posl && posl->poverh_vseh) return posl->id;
            break;
        }
        if (o.vidimo) posl = &o;
    }
    return 0;
}

std::unique_ptr<OknoPaneli> make_okno_paneli();

}  // namespace lad::platform
