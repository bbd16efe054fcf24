#include "panel/polzunki.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/config.h"

namespace lad::panel {
namespace {

// К ближайшему, ровная половина — к чётному.
double k_blizhaishemu(double v) {
    return std::nearbyint(v);
}

}  // namespace

Polzunki polzunki(const Razmery& r, double k) {
    Polzunki p;
    const int x0 = r.PAD + r.GRIP, x1 = r.shirina - r.PAD - 4;
    p.T = std::max(4, static_cast<int>(5 * k));
    p.r = std::max(4, static_cast<int>(5.5 * k));
    p.obvodka = std::max(2, static_cast<int>(2 * k));
    p.verh = {x0, x1, r.SLIDER / 2, static_cast<int>(16 * k)};
    const int m = (x0 + x1) / 2, g = std::max(6, static_cast<int>(8 * k));
    const int y = r.vysota - r.SLIDER2 / 2;
    auto niz = [&](int a, int b) {
        return Dorozhka{a, b, y, std::max(static_cast<int>(0.9 * p.verh.snap), (b - a) / 5)};
    };
    p.levyi = niz(x0, m - g / 2);
    p.pravyi = niz(m + g / 2, x1);
    return p;
}

const Dorozhka& dorozhka(const Polzunki& p, Polzunok kakoi) {
    return kakoi == Polzunok::verh ? p.verh : kakoi == Polzunok::pravyi ? p.pravyi : p.levyi;
}

const char* klyuch(Polzunok p) {
    switch (p) {
        case Polzunok::verh:
            return "auto_stop_sec";
        case Polzunok::pravyi:
            return "auto_send_sec";
        default:
            return "listen_after_dictate_sec";
    }
}

double znachenie_iz_x(Polzunok p, const Dorozhka& d, int x) {
    x = std::clamp(x, d.x0, d.x1);
    const int span = (d.x1 - d.snap) - (d.x0 + d.snap);
    const double f = static_cast<double>(x - d.x0 - d.snap) / std::max(1, span);
    const bool levo = x <= d.x0 + d.snap, pravo = x >= d.x1 - d.snap;
    switch (p) {
        case Polzunok::verh: {
            if (levo) return 0;
            if (pravo) return AUTO_STOP_MAX;
            double v = f <= 0.5 ? k_blizhaishemu((1 + 8 * f) * 2) / 2 : k_blizhaishemu(5 + 50 * (f - 0.5));
            return std::clamp(v, 0.5, 30.0);
        }
        case Polzunok::pravyi:
            if (levo) return 0;
            if (pravo) return AVTO_VYKL;
            return k_blizhaishemu(1 + 29 * f);
        default:
            if (levo) return 0;
            if (pravo) return WAIT_MAX_;
            return k_blizhaishemu(3 + 57 * f);
    }
}

int x_iz_znacheniya(Polzunok p, const Dorozhka& d, double v) {
    const int span = (d.x1 - d.snap) - (d.x0 + d.snap);
    const int levo = d.x0 + d.snap / 2, pravo = d.x1 - d.snap / 2;
    double f = 0;
    switch (p) {
        case Polzunok::verh:
            if (v <= 0) return levo;
            if (v >= AUTO_STOP_MAX) return pravo;
            f = v <= 5 ? (v - 1) / 4 * 0.5 : 0.5 + (v - 5) / 25 * 0.5;
            break;
        case Polzunok::pravyi:
            if (v == 0) return levo;
            if (v < 0) return pravo;
            f = (v - 1) / 29;
            break;
        default:
            if (v <= 0) return levo;
            if (v >= WAIT_MAX_) return pravo;
            f = (v - 3) / 57;
            break;
    }
    return d.x0 + d.snap + static_cast<int>(std::lround(std::clamp(f, 0.0, 1.0) * span));
}

std::string korotko(double v, char razdelitel) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string s = buf;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    for (auto& c : s)
        if (c == '.') c = razdelitel;
    return s;
}

std::string tekst_polzunka(Polzunok p, double v) {
    const std::string n = std::to_string(static_cast<int>(std::lround(v)));
    switch (p) {
        case Polzunok::verh:
            if (v <= 0) return "Держать кнопку мышкой";
            if (v >= AUTO_STOP_MAX) return "Микрофон не выключается сам";
            return "Пауза " + korotko(v, ',') + " сек";
        case Polzunok::pravyi:
            if (v < 0) return "Не отправлять";
            if (v == 0) return "Отправка СРАЗУ";
            return "Отправка через " + n + " с";
        default:
            if (v <= 0) return "Не слушать после диктовки";
            if (v >= WAIT_MAX_) return "Только команды — текст не пишет";
            return "Диктовка и команды, " + n + " с — потом отключусь";
    }
}

double pauza_shag(double v, int shag) {
    if (v <= 0) return shag > 0 ? 1.0 : 0.0;
    if (v >= AUTO_STOP_MAX) return shag < 0 ? 30.0 : AUTO_STOP_MAX;
    double n = v + shag * (v < 5 ? 0.5 : 1.0);
    n = k_blizhaishemu(n * 2) / 2;
    if (n < 0.5) return 0;
    if (n > 30) return AUTO_STOP_MAX;
    return n;
}

std::string pauza_tip(double v) {
    if (v <= 0) return "держать";
    if (v >= AUTO_STOP_MAX) return "без стопа";
    return korotko(v, ',') + " с";
}

std::string rate_tip(int rate, bool klavishi) {
    std::string t;
    if (rate == 0)
        t = "Скорость чтения: обычная";
    else if (rate >= 100)
        t = "Скорость чтения: " + int_to_rate(rate) + " — быстрее некуда";
    else if (rate <= -50)
        t = "Скорость чтения: " + int_to_rate(rate) + " — медленнее некуда";
    else
        t = "Скорость чтения: " + int_to_rate(rate);
    return klavishi ? t + "  ·  клавиши + и −" : t;
}

int shag_klavishi(int scan_code) {
    if (scan_code == 13 || scan_code == 78) return 1;
    if (scan_code == 12 || scan_code == 74) return -1;
    return 0;
}

Para vybrat_yazyk(Para p, const std::string& code, bool dlya_moego) {
    if (dlya_moego) {
        if (code == p.theirs) p.theirs = p.mine;
        p.mine = code;
    } else {
        if (code == p.mine) p.mine = p.theirs;
        p.theirs = code;
    }
    return p;
}

std::vector<std::string> zapomnit_yazyk(const std::vector<std::string>& nedavnie, const std::string& code) {
    std::vector<std::string> v{code};
    for (const auto& c : nedavnie)
        if (c != code && !c.empty() && v.size() < 5) v.push_back(c);
    return v;
}

std::vector<std::string> kolco_yazykov(const std::vector<std::string>& nedavnie,
                                       const std::string& tekushchii, const std::string& drugoi) {
    std::vector<std::string> v;
    for (const auto& c : nedavnie)
        if (!c.empty() && std::find(v.begin(), v.end(), c) == v.end()) v.push_back(c);
    if (std::find(v.begin(), v.end(), tekushchii) == v.end()) v.push_back(tekushchii);
    v.erase(std::remove(v.begin(), v.end(), drugoi), v.end());
    if (v.size() > 5) v.resize(5);
    return v;
}

std::optional<std::string> shag_kolca(const std::vector<std::string>& kolco, const std::string& tekushchii,
                                      int shag) {
    if (kolco.size() < 2) return std::nullopt;
    const int n = static_cast<int>(kolco.size());
    auto it = std::find(kolco.begin(), kolco.end(), tekushchii);
    const int i = it == kolco.end() ? 0 : static_cast<int>(it - kolco.begin());
    const std::string& nov = kolco[((i + (shag > 0 ? 1 : -1)) % n + n) % n];
    if (nov == tekushchii) return std::nullopt;
    return nov;
}

}  // namespace lad::panel
