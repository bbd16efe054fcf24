#include "panel/geometriya.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lad::panel {

Masshtab masshtab(const VhodMasshtaba& v) {
    Masshtab m;
    double k = 1.0;
    if (v.dpi_okna > 0) {
        k = v.dpi_okna / 96.0;
        m.zapomnit = k;
    } else {
        if (v.dpi_sistemy > 0) k = v.dpi_sistemy / 96.0;
        // Ещё не показанное окно сообщает 100 %: верим прежнему ответу окна.
        if (v.zapomnennyi > k) k = v.zapomnennyi;
    }
    // Физический пол: плитка в 44 единицы не уже 10 мм.
    if (v.shirina_mm > 50 && v.shirina_tochek > 100) {
        double na_mm = v.shirina_tochek / v.shirina_mm;
        k = std::max({k, std::min(2.5, 10.0 * na_mm / 44.0), 1.0});
    }
    k *= v.panel_scale > 0 ? v.panel_scale : 1.0;
    m.k = std::clamp(k, 0.5, 3.0);
    return m;
}

Razmery razmery(double k, int n) {
    auto c = [k](double v) { return static_cast<int>(v * k); };
    Razmery r{};
    r.BTN = c(44);
    r.GAP = c(5);
    r.PAD = c(7);
    r.GRIP = c(13);
    r.SOC = c(34);
    r.LANG = c(34);
    r.EXTRA = c(26);
    r.SLIDER = c(14);
    r.SLIDER2 = c(14);
    r.shirina = 2 * r.PAD + r.GRIP + r.SOC + r.GAP + n * (r.BTN + r.GAP) + r.LANG + r.EXTRA;
    r.vysota = r.SLIDER + r.BTN + r.SLIDER2;
    r.radius = c(12);
    return r;
}

std::array<int, 2> plitka_xy(const Razmery& r, int i) {
    return {r.PAD + r.GRIP + r.SOC + r.GAP + i * (r.BTN + r.GAP), r.SLIDER};
}

namespace {

std::array<int, 2> prizhat(int x, int y, int w, int h, const Pryamougolnik& p) {
    x = std::min(std::max(x, p.x), p.x + p.w - w - 4);
    y = std::min(std::max(y, p.y), p.y + p.h - h - 2);
    return {x, y};
}

long long kvadrat_rasstoyaniya(const Pryamougolnik& p, int x, int y) {
    long long dx = x < p.x ? p.x - x : (x >= p.x + p.w ? x - (p.x + p.w - 1) : 0);
    long long dy = y < p.y ? p.y - y : (y >= p.y + p.h ? y - (p.y + p.h - 1) : 0);
    return dx * dx + dy * dy;
}

}  // namespace

std::array<int, 2> fit_to_monitor(int x, int y, int w, int h, const Ekrany& e) {
    if (e.monitory.empty()) return prizhat(x, y, w, h, e.virtualnyi);
    int cx = x + w / 2, cy = y + h / 2;
    const Pryamougolnik* best = nullptr;
    long long best_d = std::numeric_limits<long long>::max();
    for (const auto& m : e.monitory) {
        long long d = kvadrat_rasstoyaniya(m, cx, cy);
        if (d < best_d) best_d = d, best = &m;
    }
    return prizhat(x, y, w, h, *best);
}

std::array<int, 2> drag_clamp(int x, int y, int w, int h, const Ekrany& e) {
    return prizhat(x, y, w, h, e.virtualnyi);
}

bool mozhno_sohranit(bool pokazano, int x, int y, int w, int h, const Ekrany& e) {
    if (!pokazano) return false;
    if (x == 0 && y == 0) return false;
    const auto& v = e.virtualnyi;
    if (v.w <= 0 || v.h <= 0) return x >= -50 && y >= -50;
    return x + w > v.x && x < v.x + v.w && y + h > v.y && y < v.y + v.h;
}

std::array<int, 2> place_near_panel(const Pryamougolnik& panel, int w, int h, int gap, const Ekrany& e) {
    Pryamougolnik v = e.virtualnyi;
    if (v.w <= 0 || v.h <= 0) {
        if (!e.monitory.empty()) v = e.monitory[std::clamp<int>(e.glavnyi, 0, e.monitory.size() - 1)];
    }
    int x = panel.x;
    int y = panel.y + panel.h + gap;
    if (y + h > v.y + v.h - 8) y = panel.y - gap - h;
    x = std::max(std::min(x, v.x + v.w - w - 8), v.x + 8);
    y = std::max(std::min(y, v.y + v.h - h - 8), v.y + 8);
    return {x, y};
}

std::array<int, 2> mesto_po_umolchaniyu(int w, int h, const Ekrany& e) {
    Pryamougolnik g = e.virtualnyi;
    if (!e.monitory.empty()) g = e.monitory[std::clamp<int>(e.glavnyi, 0, e.monitory.size() - 1)];
    return {g.x + g.w - w - 24, g.y + g.h - h - 64};
}

Podpis podpis(const Ekrany& e) {
    return {e.virtualnyi, static_cast<int>(e.monitory.size())};
}

}  // namespace lad::panel
