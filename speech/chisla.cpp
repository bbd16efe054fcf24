// Числа русскими словами: свой перевод строки цифр, без внешних библиотек.
#include <array>

#include "speech/tekst.h"

namespace lad {

namespace {

const char* const EDINITSY_M[] = {"",     "один",  "два",  "три",    "четыре",
                                  "пять", "шесть", "семь", "восемь", "девять"};
const char* const EDINITSY_Zh[] = {"",     "одна",  "две",  "три",    "четыре",
                                   "пять", "шесть", "семь", "восемь", "девять"};
const char* const NADTSAT[] = {"десять",     "одиннадцать", "двенадцать", "тринадцать",   "четырнадцать",
                               "пятнадцать", "шестнадцать", "семнадцать", "восемнадцать", "девятнадцать"};
const char* const DESYATKI[] = {"",          "",           "двадцать",  "тридцать",    "сорок",
                                "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят", "девяносто"};
const char* const SOTNI[] = {"",        "сто",      "двести",  "триста",    "четыреста",
                             "пятьсот", "шестьсот", "семьсот", "восемьсот", "девятьсот"};

struct Razryad {
    const char* odin;
    const char* neskolko;
    const char* mnogo;
    bool zhenskiy;
};
const Razryad RAZRYADY[] = {
    {"", "", "", false},
    {"тысяча", "тысячи", "тысяч", true},
    {"миллион", "миллиона", "миллионов", false},
    {"миллиард", "миллиарда", "миллиардов", false},
    {"триллион", "триллиона", "триллионов", false},
    {"квадриллион", "квадриллиона", "квадриллионов", false},
};

// Форма слова после числа: 1 — одна, 2–4 — другая, прочие (и 11–14) — третья.
int forma(unsigned long long n) {
    unsigned d = n % 100;
    if (d >= 11 && d <= 14) return 2;
    if (n % 10 == 1) return 0;
    if (n % 10 >= 2 && n % 10 <= 4) return 1;
    return 2;
}

void dobavit(std::string& out, const char* w) {
    if (!*w) return;
    if (!out.empty()) out += ' ';
    out += w;
}

void troyka(std::string& out, unsigned n, bool zhenskiy) {
    dobavit(out, SOTNI[n / 100]);
    unsigned d = n % 100;
    if (d >= 10 && d < 20) {
        dobavit(out, NADTSAT[d - 10]);
        return;
    }
    dobavit(out, DESYATKI[d / 10]);
    // Таблица выбирается заранее: gcc 12 с частью проверок UBSan неверно
    // собирает индекс прямо по условному выражению («23» → «двадцать»).
    const char* const* edinitsy = zhenskiy ? EDINITSY_Zh : EDINITSY_M;
    dobavit(out, edinitsy[d % 10]);
}

std::optional<unsigned long long> razobrat(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::size_t i = 0;
    while (i + 1 < digits.size() && digits[i] == '0') ++i;
    digits.remove_prefix(i);
    if (digits.size() > 18) return std::nullopt;
    unsigned long long v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
    }
    return v;
}

std::string slovami(unsigned long long v, bool zhenskiy) {
    if (v == 0) return "ноль";
    std::array<unsigned, 6> gruppy{};
    for (auto& g : gruppy) {
        g = static_cast<unsigned>(v % 1000);
        v /= 1000;
    }
    std::string out;
    for (int k = 5; k >= 0; --k) {
        unsigned g = gruppy[k];
        if (g == 0) continue;
        const Razryad& r = RAZRYADY[k];
        troyka(out, g, k == 0 ? zhenskiy : r.zhenskiy);
        if (k > 0) {
            int f = forma(g);
            dobavit(out, f == 0 ? r.odin : f == 1 ? r.neskolko : r.mnogo);
        }
    }
    return out;
}

const char* const DOLI[] = {
    "",         "десят",          "сот",         "тысячн",   "десятитысячн", "стотысячн",
    "миллионн", "десятимиллионн", "стомиллионн", "миллиардн"};

}  // namespace

std::optional<std::string> chislo_slovami(std::string_view digits, bool zhenskiy) {
    auto v = razobrat(digits);
    if (!v) return std::nullopt;
    return slovami(*v, zhenskiy);
}

std::optional<std::string> drob_slovami(std::string_view celye, std::string_view doli) {
    auto c = razobrat(celye);
    if (!c || doli.empty() || doli.size() >= std::size(DOLI)) return std::nullopt;
    auto d = razobrat(doli);
    if (!d) return std::nullopt;
    std::string out = slovami(*c, true);
    out += forma(*c) == 0 ? " целая " : " целых ";
    out += slovami(*d, true);
    out += ' ';
    out += DOLI[doli.size()];
    out += forma(*d) == 0 ? "ая" : "ых";
    return out;
}

}  // namespace lad
