#include "core/kartinka.h"

#include <algorithm>
#include <cmath>

namespace lad {

namespace {
constexpr double kPi = 3.14159265358979323846;

double lanczos(double x) {
    if (x == 0) return 1.0;
    if (x <= -3 || x >= 3) return 0.0;
    double px = kPi * x;
    return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Веса одной оси: для каждой новой точки — первая старая и веса подряд.
struct Vesa {
    std::vector<int> nachalo;
    std::vector<std::vector<float>> ves;
};

Vesa vesa_osi(int staraya, int novaya) {
    Vesa v;
    v.nachalo.resize(novaya);
    v.ves.resize(novaya);
    double masshtab = static_cast<double>(staraya) / novaya;
    // При уменьшении фильтр растягивается, иначе будет рябь.
    double shirina = std::max(1.0, masshtab);
    double radius = 3.0 * shirina;
    for (int i = 0; i < novaya; ++i) {
        double centr = (i + 0.5) * masshtab - 0.5;
        int lo = static_cast<int>(std::floor(centr - radius)) + 1;
        int hi = static_cast<int>(std::floor(centr + radius));
        lo = std::max(lo, 0);
        hi = std::min(hi, staraya - 1);
        if (hi < lo) lo = hi = std::clamp(static_cast<int>(std::lround(centr)), 0, staraya - 1);
        std::vector<float> w;
        double summa = 0;
        for (int j = lo; j <= hi; ++j) {
            double x = lanczos((j - centr) / shirina);
            w.push_back(static_cast<float>(x));
            summa += x;
        }
        if (summa == 0) summa = 1;
        for (float& x : w) x = static_cast<float>(x / summa);
        v.nachalo[i] = lo;
        v.ves[i] = std::move(w);
    }
    return v;
}

std::uint8_t v_bayt(float x) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(x), 0L, 255L));
}
}  // namespace

Kartinka lanczos3(const Kartinka& src, int nw, int nh) {
    if (src.empty() || nw <= 0 || nh <= 0) return {};
    if (nw == src.w && nh == src.h) return src;
    // Сначала по строкам (ширина), потом по столбцам (высота); промежуток — во float.
    Vesa vx = vesa_osi(src.w, nw);
    std::vector<float> tmp(static_cast<std::size_t>(nw) * src.h * 3);
    for (int y = 0; y < src.h; ++y) {
        for (int x = 0; x < nw; ++x) {
            float s[3] = {0, 0, 0};
            const auto& w = vx.ves[x];
            for (std::size_t k = 0; k < w.size(); ++k) {
                const std::uint8_t* p = src.px(vx.nachalo[x] + static_cast<int>(k), y);
                for (int c = 0; c < 3; ++c) s[c] += w[k] * p[c];
            }
            float* t = &tmp[(static_cast<std::size_t>(y) * nw + x) * 3];
            for (int c = 0; c < 3; ++c) t[c] = s[c];
        }
    }
    Vesa vy = vesa_osi(src.h, nh);
    Kartinka out(nw, nh);
    for (int y = 0; y < nh; ++y) {
        const auto& w = vy.ves[y];
        for (int x = 0; x < nw; ++x) {
            float s[3] = {0, 0, 0};
            for (std::size_t k = 0; k < w.size(); ++k) {
                const float* t =
                    &tmp[(static_cast<std::size_t>(vy.nachalo[y] + static_cast<int>(k)) * nw + x) * 3];
                for (int c = 0; c < 3; ++c) s[c] += w[k] * t[c];
            }
            std::uint8_t* p = out.px(x, y);
            for (int c = 0; c < 3; ++c) p[c] = v_bayt(s[c]);
        }
    }
    return out;
}

Kartinka vyrezat(const Kartinka& src, int x, int y, int w, int h) {
    int x0 = std::max(x, 0), y0 = std::max(y, 0);
    int x1 = std::min(x + w, src.w), y1 = std::min(y + h, src.h);
    if (x1 <= x0 || y1 <= y0) return {};
    Kartinka out(x1 - x0, y1 - y0);
    for (int r = y0; r < y1; ++r) std::copy_n(src.px(x0, r), out.w * 3, out.px(0, r - y0));
    return out;
}

void zatemnit(Kartinka& k, double mnozhitel) {
    auto m = static_cast<unsigned>(std::lround(mnozhitel * 256));
    for (auto& b : k.rgb) b = static_cast<std::uint8_t>((b * m) >> 8);
}

std::vector<std::uint8_t> v_rgba(const Kartinka& k) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(k.w) * k.h * 4);
    for (std::size_t i = 0, n = static_cast<std::size_t>(k.w) * k.h; i < n; ++i) {
        out[i * 4] = k.rgb[i * 3];
        out[i * 4 + 1] = k.rgb[i * 3 + 1];
        out[i * 4 + 2] = k.rgb[i * 3 + 2];
        out[i * 4 + 3] = 255;
    }
    return out;
}

}  // namespace lad
