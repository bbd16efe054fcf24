// Рисование сглаженных фигур вне экрана: холст вчетверо крупнее, потом
// уменьшение фильтром Ланцоша. Без Tk: те же функции рисуют значки при сборке.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lad::vid {

struct Cvet {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Cvet&) const = default;
};
// «#rrggbb» → цвет; иное — std::nullopt.
std::optional<Cvet> razobrat_cvet(std::string_view hex);
std::string hex(Cvet c);

// Картинка RGBA, 8 бит на канал, альфа не предумножена (так её берёт Tk).
struct Izobrazhenie {
    int w = 0, h = 0;
    std::vector<std::uint8_t> rgba;
    Izobrazhenie() = default;
    Izobrazhenie(int w_, int h_) : w(w_), h(h_), rgba(static_cast<size_t>(w_) * h_ * 4, 0) {}
    const std::uint8_t* px(int x, int y) const { return &rgba[(static_cast<size_t>(y) * w + x) * 4]; }
};

// Холст с предумноженной альфой в float. Фигуры заливаются без сглаживания
// (точка закрашена, если её центр внутри фигуры); гладкость даёт уменьшение.
// Координаты прямоугольников — как у пиксельных рисовалок: от (x0, y0) до
// (x1, y1) включительно.
class Holst {
  public:
    Holst(int w, int h, std::optional<Cvet> fon = std::nullopt);
    int w() const { return w_; }
    int h() const { return h_; }
    void pryam(double x0, double y0, double x1, double y1, double r, Cvet c);
    void ellips(double x0, double y0, double x1, double y1, Cvet c);
    // Многоугольник (правило чётности).
    void mnogougolnik(const std::vector<std::pair<double, double>>& tochki, Cvet c);
    // Стирает эллипс до прозрачного (отверстия в значках).
    void steret_ellips(double x0, double y0, double x1, double y1);
    // Ломаная толщиной t со скруглёнными стыками и концами.
    void lomanaya(const std::vector<std::pair<double, double>>& tochki, double t, Cvet c);
    // Уменьшение (или увеличение) до w × h фильтром Ланцоша (a = 3).
    Izobrazhenie umenshit(int w, int h) const;

  private:
    void zakrasit(int x, int y, Cvet c);
    bool stirat_ = false;
    int w_, h_;
    std::vector<float> p_;  // r g b a, предумножены
};

// Ланцош для готовой картинки (значки): с предумножением на время фильтра.
Izobrazhenie lanczos(const Izobrazhenie& src, int w, int h);
// Картинка поверх непрозрачного цвета.
Izobrazhenie na_fone(const Izobrazhenie& src, Cvet fon);
// Прозрачный квадрат.
Izobrazhenie pustoy(int w, int h);

// Скруглённый прямоугольник w × h с радиусом r, заливкой, рамкой толщиной t
// и цветом за углами (без него там прозрачно). Прямые участки одинаковы по
// всей длине: рисуются только углы с запасом на фильтр, середина тиражируется.
Izobrazhenie pryam_risunok(int w, int h, double r, Cvet zalivka, std::optional<Cvet> ramka, double t,
                           std::optional<Cvet> fon);

// Кружок состояния px × px на непрозрачном фоне, с кольцом и знаком
// («galochka», «strelka», «vosklic» или пусто). k — масштаб окон.
Izobrazhenie kruzhok_risunok(int px, Cvet zalivka, Cvet fon, std::optional<Cvet> ramka,
                             const std::string& znak, Cvet cvet_znaka, double k);

}  // namespace lad::vid
