// Мера похожести: сопоставление Рэтклиффа–Обершелпа.
#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

#include "text/text.h"

namespace lad::text {

namespace {

using Znak = std::uint32_t;

struct Kusok {
    std::size_t i, j, k;
};

class Sopostavlenie {
  public:
    Sopostavlenie(const Znak* a, std::size_t la, const Znak* b, std::size_t lb, bool avtomusor)
        : a_(a), la_(la), b_(b), lb_(lb) {
        // Где в b стоит каждый знак (по возрастанию позиций).
        for (std::size_t j = 0; j < lb; ++j) b2j_[b[j]].push_back(static_cast<int>(j));
        if (avtomusor && lb >= 200) {
            std::size_t ntest = lb / 100 + 1;
            for (auto it = b2j_.begin(); it != b2j_.end();) {
                if (it->second.size() > ntest)
                    it = b2j_.erase(it);
                else
                    ++it;
            }
        }
        dlina_.assign(lb + 1, 0);
        novaya_.assign(lb + 1, 0);
    }

    std::size_t sovpalo() {
        std::size_t m = 0;
        std::vector<std::array<std::size_t, 4>> ochered{{0, la_, 0, lb_}};
        while (!ochered.empty()) {
            auto [alo, ahi, blo, bhi] = ochered.back();
            ochered.pop_back();
            Kusok x = samyy_dlinnyy(alo, ahi, blo, bhi);
            if (x.k == 0) continue;
            m += x.k;
            if (alo < x.i && blo < x.j) ochered.push_back({alo, x.i, blo, x.j});
            if (x.i + x.k < ahi && x.j + x.k < bhi) ochered.push_back({x.i + x.k, ahi, x.j + x.k, bhi});
        }
        return m;
    }

  private:
    Kusok samyy_dlinnyy(std::size_t alo, std::size_t ahi, std::size_t blo, std::size_t bhi) {
        std::size_t besti = alo, bestj = blo, bestk = 0;
        // dlina_[j + 1] — длина общего куска, кончающегося на a[i-1] и b[j].
        std::vector<int> tronuty, tronuty_novye;
        for (std::size_t i = alo; i < ahi; ++i) {
            auto it = b2j_.find(a_[i]);
            tronuty_novye.clear();
            if (it != b2j_.end()) {
                const auto& pos = it->second;
                auto p = std::lower_bound(pos.begin(), pos.end(), static_cast<int>(blo));
                for (; p != pos.end(); ++p) {
                    std::size_t j = static_cast<std::size_t>(*p);
                    if (j >= bhi) break;
                    std::size_t k = static_cast<std::size_t>(dlina_[j]) + 1;
                    novaya_[j + 1] = static_cast<int>(k);
                    tronuty_novye.push_back(static_cast<int>(j + 1));
                    if (k > bestk) {
                        besti = i - k + 1;
                        bestj = j - k + 1;
                        bestk = k;
                    }
                }
            }
            for (int t : tronuty) dlina_[t] = 0;
            for (int t : tronuty_novye) {
                dlina_[t] = novaya_[t];
                novaya_[t] = 0;
            }
            std::swap(tronuty, tronuty_novye);
        }
        for (int t : tronuty) dlina_[t] = 0;
        // Продление любыми равными знаками, в том числе частыми.
        while (besti > alo && bestj > blo && a_[besti - 1] == b_[bestj - 1]) {
            --besti;
            --bestj;
            ++bestk;
        }
        while (besti + bestk < ahi && bestj + bestk < bhi && a_[besti + bestk] == b_[bestj + bestk]) ++bestk;
        return {besti, bestj, bestk};
    }

    const Znak* a_;
    std::size_t la_;
    const Znak* b_;
    std::size_t lb_;
    std::unordered_map<Znak, std::vector<int>> b2j_;
    std::vector<int> dlina_, novaya_;
};

// Короткие тексты (команды голосом): та же работа без таблиц, полным перебором.
std::size_t sovpalo_korotkie(const Znak* a, std::size_t la, const Znak* b, std::size_t lb) {
    constexpr std::size_t N = 64;
    std::size_t m = 0;
    std::size_t stek[2 * N + 2][4];
    std::size_t top = 0;
    stek[top][0] = 0, stek[top][1] = la, stek[top][2] = 0, stek[top][3] = lb, ++top;
    int prev[N + 1], cur[N + 1];
    while (top > 0) {
        --top;
        std::size_t alo = stek[top][0], ahi = stek[top][1], blo = stek[top][2], bhi = stek[top][3];
        std::size_t besti = alo, bestj = blo, bestk = 0;
        for (std::size_t j = blo; j <= bhi; ++j) prev[j] = 0;
        for (std::size_t i = alo; i < ahi; ++i) {
            cur[blo] = 0;
            for (std::size_t j = blo; j < bhi; ++j) {
                if (a[i] == b[j]) {
                    std::size_t k = static_cast<std::size_t>(prev[j]) + 1;
                    cur[j + 1] = static_cast<int>(k);
                    if (k > bestk) {
                        besti = i - k + 1;
                        bestj = j - k + 1;
                        bestk = k;
                    }
                } else {
                    cur[j + 1] = 0;
                }
            }
            for (std::size_t j = blo; j <= bhi; ++j) prev[j] = cur[j];
        }
        if (bestk == 0) continue;
        m += bestk;
        if (alo < besti && blo < bestj) {
            stek[top][0] = alo, stek[top][1] = besti, stek[top][2] = blo, stek[top][3] = bestj, ++top;
        }
        if (besti + bestk < ahi && bestj + bestk < bhi) {
            stek[top][0] = besti + bestk, stek[top][1] = ahi, stek[top][2] = bestj + bestk,
            stek[top][3] = bhi;
            ++top;
        }
    }
    return m;
}

double ratio_znakov(const Znak* a, std::size_t la, const Znak* b, std::size_t lb, bool avtomusor) {
    std::size_t vsego = la + lb;
    if (vsego == 0) return 1.0;
    std::size_t m;
    if (la <= 64 && lb <= 64)
        m = sovpalo_korotkie(a, la, b, lb);  // короче 200 — правило частых знаков не действует
    else
        m = Sopostavlenie(a, la, b, lb, avtomusor).sovpalo();
    return 2.0 * static_cast<double>(m) / static_cast<double>(vsego);
}

template <class S>
double ratio_spiskov(const std::vector<S>& a, const std::vector<S>& b) {
    std::unordered_map<S, Znak> nomera;
    std::vector<Znak> za, zb;
    za.reserve(a.size());
    zb.reserve(b.size());
    for (const auto& x : a) za.push_back(nomera.emplace(x, static_cast<Znak>(nomera.size())).first->second);
    for (const auto& x : b) zb.push_back(nomera.emplace(x, static_cast<Znak>(nomera.size())).first->second);
    return ratio_znakov(za.data(), za.size(), zb.data(), zb.size(), false);
}

}  // namespace

double ratio(std::u32string_view a, std::u32string_view b) {
    static_assert(sizeof(char32_t) == sizeof(Znak));
    return ratio_znakov(reinterpret_cast<const Znak*>(a.data()), a.size(),
                        reinterpret_cast<const Znak*>(b.data()), b.size(), true);
}

double ratio(std::string_view a_utf8, std::string_view b_utf8) {
    return ratio(from_utf8(a_utf8), from_utf8(b_utf8));
}

double ratio(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    return ratio_spiskov(a, b);
}

double ratio(const std::vector<std::u32string>& a, const std::vector<std::u32string>& b) {
    return ratio_spiskov(a, b);
}

}  // namespace lad::text
