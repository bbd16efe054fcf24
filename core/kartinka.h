// Картинка RGB (3 байта на точку, строки подряд) и пересчёт её размера
// фильтром Ланцоша (a = 3). Только стандартная библиотека.
#pragma once

#include <cstdint>
#include <vector>

namespace lad {

struct Kartinka {
    int w = 0;
    int h = 0;
    std::vector<std::uint8_t> rgb;  // w * h * 3

    Kartinka() = default;
    Kartinka(int w_, int h_) : w(w_), h(h_), rgb(static_cast<std::size_t>(w_) * h_ * 3, 0) {}
    bool empty() const { return w <= 0 || h <= 0; }
    std::uint8_t* px(int x, int y) { return rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3; }
    const std::uint8_t* px(int x, int y) const {
        return rgb.data() + (static_cast<std::size_t>(y) * w + x) * 3;
    }
};

// Новый размер nw × nh фильтром Ланцоша-3 (раздельно по осям).
Kartinka lanczos3(const Kartinka& src, int nw, int nh);

// Часть картинки [x, x+w) × [y, y+h), обрезанная по краям; пусто — вне её.
Kartinka vyrezat(const Kartinka& src, int x, int y, int w, int h);

// Каждый канал умножен на k (0…1).
void zatemnit(Kartinka& k, double mnozhitel);

// Точки RGBA (непрозрачные) для фото-картинки Tk.
std::vector<std::uint8_t> v_rgba(const Kartinka& k);

}  // namespace lad
