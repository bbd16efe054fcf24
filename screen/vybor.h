// Выделение области экрана: застывший затемнённый снимок всего стола во
// весь экран, рамка мышью, Esc — отмена. Только из потока окон.
#pragma once

#include <atomic>
#include <optional>

#include "core/kartinka.h"
#include "platform/ekran.h"

namespace lad::platform {
class OknaSistemy;
class Pointer;
}  // namespace lad::platform
namespace lad::ui {
class Tk;
}

namespace lad::screen {

inline constexpr const char* kPodskazka = "Обведите текст мышкой · Esc — отмена";

// Прямоугольник по двум углам (меньшие координаты первыми); уже или ниже
// 5 точек — отмена.
std::optional<platform::OblastEkrana> normirovat(int x0, int y0, int x1, int y1);

// Часть кадра всего стола (его левый верхний угол — stol) под прямоугольником
// в точках стола; левее главного монитора координаты отрицательны.
Kartinka kusok_stola(const Kartinka& kadr, const platform::RabochiyStol& stol,
                     const platform::OblastEkrana& r);

class RegionSelector {
  public:
    // pointer — чтобы взвести выделение сразу, когда кнопка уже отпущена
    // (пусто — ждать первого отпускания); okna — чтобы вернуть фокус окну,
    // что было впереди (пусто — не возвращать).
    RegionSelector(ui::Tk& root, platform::Ekran& ekran, platform::Pointer* pointer = nullptr,
                   platform::OknaSistemy* okna = nullptr);
    // Модально: возвращается, когда окно закрыто. nullopt — отмена. Снимок
    // не получился или окно не открылось — исключение.
    std::optional<platform::OblastEkrana> select();
    // Застывший кадр (без затемнения) и где он лежит на столе.
    const Kartinka& kadr() const { return kadr_; }
    platform::RabochiyStol stol() const { return stol_; }
    // Часть застывшего кадра под прямоугольником стола.
    Kartinka vyrezat(const platform::OblastEkrana& r) const;

    // Открыто ли сейчас окно выделения (панель не поднимает себя поверх).
    static bool otkryto() { return otkryto_.load(); }
    // Окно на экране, держит ввод и ждёт мышь.
    static bool gotovo() { return gotovo_.load(); }

  private:
    ui::Tk& tk_;
    platform::Ekran& ekran_;
    platform::Pointer* pointer_;
    platform::OknaSistemy* okna_;
    Kartinka kadr_;
    platform::RabochiyStol stol_;
    static inline std::atomic<bool> otkryto_{false};
    static inline std::atomic<bool> gotovo_{false};
};

}  // namespace lad::screen
