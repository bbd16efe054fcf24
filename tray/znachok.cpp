#include "tray/znachok.h"

#include <algorithm>
#include <cmath>
#include <numbers>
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

// Лицо на холсте 8 × size и уменьшение Ланцошем. Точка пикселя закрашена,
// если её центр внутри фигуры; гладкость даёт уменьшение (с предумножением).
vid::Izobrazhenie narisovat(vid::Cvet cvet, int size) {
    const int h = 8 * size;
    const double t = size <= 24 ? 0.085 : 0.07;  // в долях h
    // Контур облачка: ширина лежит внутрь рамки эллипса.
    const double ecx = 0.5, ecy = 0.41, erx = 0.36, ery = 0.29;
    const Tochka hvost[3] = {{0.36, 0.63}, {0.38, 0.90}, {0.54, 0.65}};
    const Tochka dyra[3] = {{0.37, 0.60}, {0.38, 0.82}, {0.53, 0.62}};
    const bool lico = size > 24;
    // Улыбка: дуга эллипса 25°–155° (ось y вниз — углы внизу), ломаной.
    std::vector<Tochka> ulybka;
    if (lico) {
        const double cx = 0.45, cy = 0.47, rx = 0.12, ry = 0.09;
        for (int i = 0; i <= 48; ++i) {
            double a = (25.0 + 130.0 * i / 48) * std::numbers::pi / 180.0;
            ulybka.emplace_back(cx + rx * std::cos(a), cy + ry * std::sin(a));
        }
    }
    vid::Izobrazhenie img(h, h);
    for (int py = 0; py < h; ++py) {
        double y = (py + 0.5) / h;
        for (int px = 0; px < h; ++px) {
            double x = (px + 0.5) / h;
            std::optional<vid::Cvet> c;
            if (v_ellipse(x, y, ecx, ecy, erx, ery) && !v_ellipse(x, y, ecx, ecy, erx - t, ery - t))
                c = kTemny;
            if (do_otrezka(x, y, hvost[0], hvost[1], true) <= t / 2 ||
                do_otrezka(x, y, hvost[1], hvost[2], true) <= t / 2 ||
                v_ellipse(x, y, hvost[1].first, hvost[1].second, t / 2, t / 2))
                c = kTemny;
            if (v_treugolnike(x, y, dyra[0], dyra[1], dyra[2])) c.reset();
            if (v_ellipse(x, y, 0.64, 0.28, 0.09, 0.09)) c = cvet;
            if (lico) {
                if (v_ellipse(x, y, 0.37, 0.36, 0.045, 0.045) || v_ellipse(x, y, 0.50, 0.36, 0.045, 0.045))
                    c = kTemny;
                if (x > 0.30 && x < 0.60 && y > 0.45 && y < 0.60) {
                    for (size_t i = 1; i < ulybka.size(); ++i)
                        if (do_otrezka(x, y, ulybka[i - 1], ulybka[i], false) <= 0.4 * t) {
                            c = kTemny;
                            break;
                        }
                }
            }
            if (!c) continue;
            std::uint8_t* p = &img.rgba[(static_cast<size_t>(py) * h + px) * 4];
            p[0] = c->r, p[1] = c->g, p[2] = c->b, p[3] = 255;
        }
    }
    return vid::lanczos(img, size, size);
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
