// Экраны: мониторы с их прямоугольниками, главный монитор и общий
// (виртуальный) экран, в чьих точках живут положения окон.
#pragma once

#include <memory>
#include <vector>

namespace lad::platform {

struct Pryamougolnik {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    bool operator==(const Pryamougolnik&) const = default;
};

struct Ekrany {
    std::vector<Pryamougolnik> monitory;
    int glavnyi = 0;           // номер главного монитора в monitory
    Pryamougolnik virtualnyi;  // общий прямоугольник всех мониторов
};

class EkranyIstochnik {
  public:
    virtual ~EkranyIstochnik() = default;
    // Пустой список мониторов — не прочлось.
    virtual Ekrany ekrany() = 0;
};

// Ограничивающий прямоугольник мониторов.
inline Pryamougolnik obshchiy(const std::vector<Pryamougolnik>& m) {
    if (m.empty()) return {};
    int x0 = m[0].x, y0 = m[0].y, x1 = m[0].x + m[0].w, y1 = m[0].y + m[0].h;
    for (const auto& p : m) {
        x0 = p.x < x0 ? p.x : x0;
        y0 = p.y < y0 ? p.y : y0;
        x1 = p.x + p.w > x1 ? p.x + p.w : x1;
        y1 = p.y + p.h > y1 ? p.y + p.h : y1;
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// Настоящие экраны (на X11 — RandR по своему соединению).
std::unique_ptr<EkranyIstochnik> make_ekrany();

}  // namespace lad::platform
