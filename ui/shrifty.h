// Размер букв окон в миллиметрах; шрифты Tk — через мост ui/tk.h.
#pragma once

#include <string>

#include "core/config.h"

namespace lad {

namespace ui {
class Tk;
}

// Ширина экрана: в миллиметрах и в точках (0 мм — экран не знает своих размеров).
struct ShirinaEkrana {
    double width_mm = 0;
    int width_px = 0;
};

// Размеры похожи на правду: больше 50 мм и больше 100 точек. Иначе экран
// своих размеров не знает (виртуальные экраны, удалённые сеансы). Одно
// правило для размера букв и для масштаба окон нового вида.
inline bool razmery_pravdopodobny(const ShirinaEkrana& s) {
    return s.width_mm > 50 && s.width_px > 100;
}

// Что нужно от набора шрифтов окон; в программе — Tk, в тестах — подделка.
class ShriftyOkon {
  public:
    virtual ~ShriftyOkon() = default;
    // Высота строки шрифта окон по умолчанию, в точках экрана.
    virtual double line_height_px() = 0;
    // Абсолютный кегль шрифта по умолчанию; отрицательное — не читается.
    virtual int base_size() = 0;
    // Ставит кегль всем восьми именованным шрифтам (моноширинному на 1 больше).
    virtual void set_size(int size) = 0;
};

// Подбирает кегль под целевую высоту строки. Возвращает строку для журнала
// или пустую, если о буквах сказать нечего (экран не знает своих размеров).
std::string razmer_bukv(const Config& cfg, const ShirinaEkrana& screen, ShriftyOkon& fonts);
// То же для шрифтов Tk.
std::string razmer_bukv(const Config& cfg, const ShirinaEkrana& screen, ui::Tk& tk);

}  // namespace lad
