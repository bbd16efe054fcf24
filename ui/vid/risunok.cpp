#include "ui/vid/risunok.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lad::vid {

std::optional<Cvet> razobrat_cvet(std::string_view s) {
    if (s.size() != 7 || s[0] != '#') return std::nullopt;
    auto hexd = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    int v[6];
    for (int i = 0; i < 6; ++i)
        if ((v[i] = hexd(s[i + 1])) < 0) return std::nullopt;
    return Cvet{static_cast<std::uint8_t>(v[0] * 16 + v[1]), static_cast<std::uint8_t>(v[2] * 16 + v[3]),
                static_cast<std::uint8_t>(v[4] * 16 + v[5])};
}

std::string hex(Cvet c) {
    char b[8];
    static const char* d = "0123456789abcdef";
    b[0] = '#';
    std::uint8_t v[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i) b[1 + 2 * i] = d[v[i] >> 4], b[2 + 2 * i] = d[v[i] & 15];
    return std::string(b, 7);
}

Holst::Holst(int w, int h, std::optional<Cvet> fon)
    : w_(std::max(1, w)), h_(std::max(1, h)), p_(static_cast<size_t>(w_) * h_ * 4, 0.f) {
    if (fon)
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) zakrasit(x, y, *fon);
}

void Holst::zakrasit(int x, int y, Cvet c) {
    float* q = &p_[(static_cast<size_t>(y) * w_ + x) * 4];
    if (stirat_) {
        q[0] = q[1] = q[2] = q[3] = 0.f;
        return;
    }
    q[0] = c.r / 255.f, q[1] = c.g / 255.f, q[2] = c.b / 255.f, q[3] = 1.f;
}

void Holst::pryam(double x0, double y0, double x1, double y1, double r, Cvet c) {
    // Непрерывная фигура — [x0, x1 + 1] × [y0, y1 + 1].
    const double X0 = x0, Y0 = y0, X1 = x1 + 1, Y1 = y1 + 1;
    if (X1 <= X0 || Y1 <= Y0) return;
    r = std::clamp(r, 0.0, std::min(X1 - X0, Y1 - Y0) / 2);
    const int ya = std::max(0, static_cast<int>(std::floor(Y0))), yb = std::min(h_ - 1, static_cast<int>(Y1));
    for (int y = ya; y <= yb; ++y) {
        const double py = y + 0.5;
        if (py < Y0 || py > Y1) continue;
        // Полуширина строки внутри скругления.
        double dy = 0;
        if (py < Y0 + r) dy = Y0 + r - py;
        if (py > Y1 - r) dy = py - (Y1 - r);
        double dx = r > 0 ? r - std::sqrt(std::max(0.0, r * r - dy * dy)) : 0;
        const double xa = X0 + dx, xb = X1 - dx;
        const int ia = std::max(0, static_cast<int>(std::ceil(xa - 0.5)));
        const int ib = std::min(w_ - 1, static_cast<int>(std::floor(xb - 0.5)));
        for (int x = ia; x <= ib; ++x) zakrasit(x, y, c);
    }
}

void Holst::ellips(double x0, double y0, double x1, double y1, Cvet c) {
    const double X0 = x0, Y0 = y0, X1 = x1 + 1, Y1 = y1 + 1;
    if (X1 <= X0 || Y1 <= Y0) return;
    const double cx = (X0 + X1) / 2, cy = (Y0 + Y1) / 2, rx = (X1 - X0) / 2, ry = (Y1 - Y0) / 2;
    const int ya = std::max(0, static_cast<int>(std::floor(Y0))), yb = std::min(h_ - 1, static_cast<int>(Y1));
    for (int y = ya; y <= yb; ++y) {
        const double t = (y + 0.5 - cy) / ry;
        if (t * t > 1) continue;
        const double half = rx * std::sqrt(1 - t * t);
        const int ia = std::max(0, static_cast<int>(std::ceil(cx - half - 0.5)));
        const int ib = std::min(w_ - 1, static_cast<int>(std::floor(cx + half - 0.5)));
        for (int x = ia; x <= ib; ++x) zakrasit(x, y, c);
    }
}

void Holst::mnogougolnik(const std::vector<std::pair<double, double>>& t, Cvet c) {
    if (t.size() < 3) return;
    for (int y = 0; y < h_; ++y) {
        const double py = y + 0.5;
        for (int x = 0; x < w_; ++x) {
            const double px = x + 0.5;
            bool in = false;
            for (size_t i = 0, j = t.size() - 1; i < t.size(); j = i++) {
                const auto [xi, yi] = t[i];
                const auto [xj, yj] = t[j];
                if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) in = !in;
            }
            if (in) zakrasit(x, y, c);
        }
    }
}

void Holst::steret_ellips(double x0, double y0, double x1, double y1) {
    stirat_ = true;
    ellips(x0, y0, x1, y1, Cvet{});
    stirat_ = false;
}

void Holst::lomanaya(const std::vector<std::pair<double, double>>& pts, double t, Cvet c) {
    const double rad = t / 2;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        auto [ax, ay] = pts[i];
        auto [bx, by] = pts[i + 1];
        const double vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
        const int xa = std::max(0, static_cast<int>(std::floor(std::min(ax, bx) - rad)));
        const int xb = std::min(w_ - 1, static_cast<int>(std::ceil(std::max(ax, bx) + rad)));
        const int ya = std::max(0, static_cast<int>(std::floor(std::min(ay, by) - rad)));
        const int yb = std::min(h_ - 1, static_cast<int>(std::ceil(std::max(ay, by) + rad)));
        for (int y = ya; y <= yb; ++y)
            for (int x = xa; x <= xb; ++x) {
                const double px = x + 0.5 - ax, py = y + 0.5 - ay;
                double u = len2 > 0 ? std::clamp((px * vx + py * vy) / len2, 0.0, 1.0) : 0;
                const double dx = px - u * vx, dy = py - u * vy;
                if (dx * dx + dy * dy <= rad * rad) zakrasit(x, y, c);
            }
    }
}

namespace {

double sinc(double x) {
    if (std::fabs(x) < 1e-9) return 1.0;
    x *= std::numbers::pi;
    return std::sin(x) / x;
}

// Веса одного прохода: для каждой выходной точки — начало и веса (сумма 1).
struct Vesa {
    std::vector<int> nachalo;
    std::vector<std::vector<double>> w;
};

Vesa vesa(int src, int dst) {
    constexpr double A = 3.0;
    const double scale = static_cast<double>(src) / dst;
    const double fs = std::max(1.0, scale);
    const double support = A * fs;
    Vesa v;
    v.nachalo.resize(dst);
    v.w.resize(dst);
    for (int i = 0; i < dst; ++i) {
        const double c = (i + 0.5) * scale;
        int a = std::max(0, static_cast<int>(std::floor(c - support)));
        int b = std::min(src - 1, static_cast<int>(std::ceil(c + support)));
        std::vector<double> w;
        double sum = 0;
        for (int j = a; j <= b; ++j) {
            double x = (j + 0.5 - c) / fs;
            double k = std::fabs(x) < A ? sinc(x) * sinc(x / A) : 0.0;
            w.push_back(k);
            sum += k;
        }
        if (sum != 0)
            for (auto& k : w) k /= sum;
        v.nachalo[i] = a;
        v.w[i] = std::move(w);
    }
    return v;
}

// Ланцош по предумноженным float → картинка без предумножения.
Izobrazhenie lanczos_pm(const float* src, int sw, int sh, int dw, int dh) {
    dw = std::max(1, dw), dh = std::max(1, dh);
    const Vesa vx = vesa(sw, dw), vy = vesa(sh, dh);
    // Сначала по x: sh строк × dw.
    std::vector<double> mid(static_cast<size_t>(sh) * dw * 4);
    for (int y = 0; y < sh; ++y) {
        const float* row = src + static_cast<size_t>(y) * sw * 4;
        for (int x = 0; x < dw; ++x) {
            double acc[4] = {0, 0, 0, 0};
            const auto& w = vx.w[x];
            const float* p = row + static_cast<size_t>(vx.nachalo[x]) * 4;
            for (size_t k = 0; k < w.size(); ++k, p += 4)
                for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
            double* q = &mid[(static_cast<size_t>(y) * dw + x) * 4];
            for (int c = 0; c < 4; ++c) q[c] = acc[c];
        }
    }
    Izobrazhenie out(dw, dh);
    for (int y = 0; y < dh; ++y) {
        const auto& w = vy.w[y];
        for (int x = 0; x < dw; ++x) {
            double acc[4] = {0, 0, 0, 0};
            for (size_t k = 0; k < w.size(); ++k) {
                const double* p = &mid[((static_cast<size_t>(vy.nachalo[y]) + k) * dw + x) * 4];
                for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
            }
            // Ланцош выходит за пределы входа у резких краёв: обрезаем, а не
            // даём перескочить через край диапазона.
            // Цвет — отношение к необрезанной альфе: у одноцветной фигуры он
            // точно её цвет и там, где альфа вышла за 1.
            const double a = std::clamp(acc[3], 0.0, 1.0);
            std::uint8_t* q = &out.rgba[(static_cast<size_t>(y) * dw + x) * 4];
            const int a8 = static_cast<int>(std::lround(a * 255));
            q[3] = static_cast<std::uint8_t>(a8);
            for (int c = 0; c < 3; ++c) {
                const double v = a8 > 0 ? std::clamp(acc[c] / acc[3], 0.0, 1.0) : 0.0;
                q[c] = static_cast<std::uint8_t>(std::lround(v * 255));
            }
        }
    }
    return out;
}

}  // namespace

Izobrazhenie Holst::umenshit(int w, int h) const {
    return lanczos_pm(p_.data(), w_, h_, w, h);
}

Izobrazhenie lanczos(const Izobrazhenie& src, int w, int h) {
    if (src.w <= 0 || src.h <= 0) return pustoy(w, h);
    std::vector<float> pm(static_cast<size_t>(src.w) * src.h * 4);
    for (size_t i = 0; i < pm.size(); i += 4) {
        const float a = src.rgba[i + 3] / 255.f;
        for (int c = 0; c < 3; ++c) pm[i + c] = src.rgba[i + c] / 255.f * a;
        pm[i + 3] = a;
    }
    return lanczos_pm(pm.data(), src.w, src.h, w, h);
}

Izobrazhenie na_fone(const Izobrazhenie& src, Cvet fon) {
    Izobrazhenie out = src;
    const int f[3] = {fon.r, fon.g, fon.b};
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        const int a = src.rgba[i + 3];
        for (int c = 0; c < 3; ++c)
            out.rgba[i + c] = static_cast<std::uint8_t>((src.rgba[i + c] * a + f[c] * (255 - a) + 127) / 255);
        out.rgba[i + 3] = 255;
    }
    return out;
}

Izobrazhenie pustoy(int w, int h) {
    return Izobrazhenie(std::max(1, w), std::max(1, h));
}

Izobrazhenie pryam_risunok(int w, int h, double r, Cvet zalivka, std::optional<Cvet> ramka, double t,
                           std::optional<Cvet> fon) {
    constexpr int S = 4;
    w = std::max(1, w), h = std::max(1, h);
    // Запас: радиус и опора фильтра (3 выходные точки) с лишней точкой.
    const int m = static_cast<int>(std::ceil(std::max(0.0, r))) + 4;
    const int ws = std::min(w, 2 * m + 1), hs = std::min(h, 2 * m + 1);
    Holst holst(S * ws, S * hs, fon);
    const double R = S * r;
    if (ramka) {
        const double T = S * t;
        holst.pryam(0, 0, S * ws - 1, S * hs - 1, R, *ramka);
        holst.pryam(T, T, S * ws - 1 - T, S * hs - 1 - T, std::max(0.0, R - T), zalivka);
    } else {
        holst.pryam(0, 0, S * ws - 1, S * hs - 1, R, zalivka);
    }
    Izobrazhenie mal = holst.umenshit(ws, hs);
    if (ws == w && hs == h) return mal;
    Izobrazhenie out(w, h);
    auto karta = [](int i, int n, int ns, int m) {
        return ns == n ? i : i < m ? i : i > n - 1 - m ? i - (n - ns) : m;
    };
    for (int y = 0; y < h; ++y) {
        const int sy = karta(y, h, hs, m);
        for (int x = 0; x < w; ++x) {
            const int sx = karta(x, w, ws, m);
            std::copy_n(mal.px(sx, sy), 4, &out.rgba[(static_cast<size_t>(y) * w + x) * 4]);
        }
    }
    return out;
}

Izobrazhenie kruzhok_risunok(int px, Cvet zalivka, Cvet fon, std::optional<Cvet> ramka,
                             const std::string& znak, Cvet cvet_znaka, double k) {
    px = std::max(1, px);
    const int n = 4 * px;
    Holst holst(n, n, fon);
    if (ramka) {
        holst.ellips(0, 0, n - 1, n - 1, *ramka);
        const double t = std::floor(1.5 * 4 * k);
        holst.ellips(t, t, n - 1 - t, n - 1 - t, zalivka);
    } else {
        holst.ellips(0, 0, n - 1, n - 1, zalivka);
    }
    const double tl = std::max(2, static_cast<int>(0.11 * n));
    auto P = [n](double x, double y) { return std::pair<double, double>{x * n, y * n}; };
    if (znak == "galochka") {
        holst.lomanaya({P(0.28, 0.52), P(0.44, 0.68), P(0.73, 0.35)}, tl, cvet_znaka);
    } else if (znak == "strelka") {
        holst.lomanaya({P(0.5, 0.26), P(0.5, 0.70)}, tl, cvet_znaka);
        holst.lomanaya({P(0.32, 0.53), P(0.5, 0.72), P(0.68, 0.53)}, tl, cvet_znaka);
    } else if (znak == "vosklic") {
        holst.lomanaya({P(0.5, 0.24), P(0.5, 0.58)}, tl, cvet_znaka);
        holst.ellips(0.5 * n - 0.6 * tl, 0.7 * n, 0.5 * n + 0.6 * tl, 0.7 * n + 1.2 * tl, cvet_znaka);
    }
    return holst.umenshit(px, px);
}

}  // namespace lad::vid
