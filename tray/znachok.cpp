#include "tray/znachok.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/paths.h"
#include "ui/vid/png.h"

namespace lad {
namespace fs = std::filesystem;

vid::Cvet cvet_sostoyaniya(Icon i) {
    switch (i) {
        case Icon::REC:
            return {55, 160, 90};
        case Icon::BUSY:
            return {224, 138, 46};
        case Icon::SPEAK:
            return {122, 134, 216};
        case Icon::IDLE:
            break;
    }
    return {159, 214, 106};
}

std::string imya_kartinki(Icon i) {
    switch (i) {
        case Icon::REC:
            return "bul-zapis";
        case Icon::BUSY:
            return "bul-raspoznayot";
        case Icon::SPEAK:
            return "bul-zhdyot";
        case Icon::IDLE:
            break;
    }
    return "bul-obychno";
}

namespace {

constexpr vid::Cvet kTemny{21, 32, 26};

using Tochka = std::pair<double, double>;

// Расстояние от точки до отрезка (концы срезаны: только проекция внутри).
double do_otrezka(double x, double y, Tochka a, Tochka b, bool srezat) {
    double dx = b.first - a.first, dy = b.second - a.second;
    double l2 = dx * dx + dy * dy;
    double s = l2 > 0 ? ((x - a.first) * dx + (y - a.second) * dy) / l2 : 0;
    if (srezat && (s < 0 || s > 1)) return 1e9;
    s = std::clamp(s, 0.0, 1.0);
    double px = a.first + s * dx - x, py = a.second + s * dy - y;
    return std::sqrt(px * px + py * py);
}

bool v_treugolnike(double x, double y, Tochka a, Tochka b, Tochka c) {
    auto zn = [](Tochka p1, Tochka p2, double px, double py) {
        return (px - p2.first) * (p1.second - p2.second) - (p1.first - p2.first) * (py - p2.second);
    };
    double d1 = zn(a, b, x, y), d2 = zn(b, c, x, y), d3 = zn(c, a, x, y);
    bool neg = d1 < 0 || d2 < 0 || d3<0, pos = d1> 0 || d2 > 0 || d3 > 0;
    return !(neg && pos);
}

bool v_ellipse(double x, double y, double cx, double cy, double rx, double ry) {
    if (rx <= 0 || ry <= 0) return false;
    double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
}

// Холст рисунка: каждая фигура закрашивает только точки в своей рамке, в
// том же порядке наложения (контур, хвост, проём, точка, глаза, улыбка).
class Holst {
  public:
    explicit Holst(int h) : h_(h), img_(h, h) {}
    // Закрасить (или очистить при пустом цвете) точки рамки [x0, x1] × [y0, y1]
    // (доли h), центр которых внутри фигуры.
    template <class F>
    void zalit(double x0, double y0, double x1, double y1, std::optional<vid::Cvet> c, F vnutri) {
        const int px0 = std::max(0, static_cast<int>(std::floor(x0 * h_))),
                  px1 = std::min(h_ - 1, static_cast<int>(std::ceil(x1 * h_)));
        const int py0 = std::max(0, static_cast<int>(std::floor(y0 * h_))),
                  py1 = std::min(h_ - 1, static_cast<int>(std::ceil(y1 * h_)));
        for (int py = py0; py <= py1; ++py) {
            const double y = (py + 0.5) / h_;
            std::uint8_t* p = &img_.rgba[(static_cast<size_t>(py) * h_ + px0) * 4];
            for (int px = px0; px <= px1; ++px, p += 4) {
                if (!vnutri((px + 0.5) / h_, y)) continue;
                if (c)
                    p[0] = c->r, p[1] = c->g, p[2] = c->b, p[3] = 255;
                else
                    p[0] = p[1] = p[2] = p[3] = 0;
            }
        }
    }
    void krug(double cx, double cy, double r, vid::Cvet c) {
        zalit(cx - r, cy - r, cx + r, cy + r, c,
              [&](double x, double y) { return v_ellipse(x, y, cx, cy, r, r); });
    }
    // Отрезок шириной w; srezat — концы без закругления.
    void otrezok(Tochka a, Tochka b, double w, bool srezat, vid::Cvet c) {
        const double r = w / 2;
        zalit(std::min(a.first, b.first) - r, std::min(a.second, b.second) - r,
              std::max(a.first, b.first) + r, std::max(a.second, b.second) + r, c,
              [&](double x, double y) { return do_otrezka(x, y, a, b, srezat) <= r; });
    }
    vid::Izobrazhenie& img() { return img_; }

  private:
    int h_;
    vid::Izobrazhenie img_;
};

// Лицо на холсте 8 × size и уменьшение Ланцошем. Точка пикселя закрашена,
// если её центр внутри фигуры; гладкость даёт уменьшение (с предумножением).
vid::Izobrazhenie narisovat(vid::Cvet cvet, int size) {
    const double t = size <= 24 ? 0.085 : 0.07;  // в долях h
    // Контур облачка: ширина лежит внутрь рамки эллипса.
    const double ecx = 0.5, ecy = 0.41, erx = 0.36, ery = 0.29;
    const Tochka hvost[3] = {{0.36, 0.63}, {0.38, 0.90}, {0.54, 0.65}};
    const Tochka dyra[3] = {{0.37, 0.60}, {0.38, 0.82}, {0.53, 0.62}};
    Holst holst(8 * size);
    holst.zalit(ecx - erx, ecy - ery, ecx + erx, ecy + ery, kTemny, [&](double x, double y) {
        return v_ellipse(x, y, ecx, ecy, erx, ery) && !v_ellipse(x, y, ecx, ecy, erx - t, ery - t);
    });
    holst.otrezok(hvost[0], hvost[1], t, true, kTemny);
    holst.otrezok(hvost[1], hvost[2], t, true, kTemny);
    holst.krug(hvost[1].first, hvost[1].second, t / 2, kTemny);
    holst.zalit(0.37, 0.60, 0.53, 0.82, std::nullopt,
                [&](double x, double y) { return v_treugolnike(x, y, dyra[0], dyra[1], dyra[2]); });
    holst.krug(0.64, 0.28, 0.09, cvet);
    if (size > 24) {
        holst.krug(0.37, 0.36, 0.045, kTemny);
        holst.krug(0.50, 0.36, 0.045, kTemny);
        // Улыбка: дуга эллипса 25°–155° (ось y вниз — углы внизу), ломаной;
        // ширина 0.8 t по обе стороны пути.
        const double cx = 0.45, cy = 0.47, rx = 0.12, ry = 0.09;
        Tochka pred{};
        for (int i = 0; i <= 48; ++i) {
            double a = (25.0 + 130.0 * i / 48) * std::numbers::pi / 180.0;
            Tochka tek{cx + rx * std::cos(a), cy + ry * std::sin(a)};
            if (i > 0) holst.otrezok(pred, tek, 0.8 * t, false, kTemny);
            pred = tek;
        }
    }
    return vid::lanczos(holst.img(), size, size);
}

}  // namespace

vid::Izobrazhenie make_icon(vid::Cvet color, int size, const std::string& imya, const fs::path& papka) {
    size = std::clamp(size, 1, 1024);
    if (!imya.empty()) {
        fs::path dir = papka.empty() ? _papka_ryadom("znachki") : papka;
        fs::path put = dir / (imya + "-48.png");
        std::error_code ec;
        if (!dir.empty() && fs::is_regular_file(put, ec)) {
            if (auto img = vid::prochitat_png(put)) {
                if (img->w == size && img->h == size) return *img;
                return vid::lanczos(*img, size, size);
            }
        }
    }
    return narisovat(color, size);
}

}  // namespace lad
