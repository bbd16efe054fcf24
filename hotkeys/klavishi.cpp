#include "hotkeys/klavishi.h"

#include <cstdint>
#include <utility>

namespace lad::klavishi {
namespace {

struct ModRow {
    std::string_view event_name;
    std::string_view generic;
};

// Таблица сведения модификаторов (MOD_NORMALIZE).
constexpr ModRow MOD_NORMALIZE[] = {
    {"left ctrl", "ctrl"},
    {"right ctrl", "ctrl"},
    {"control", "ctrl"},
    {"ctrl", "ctrl"},
    {"left alt", "alt"},
    {"right alt", "alt"},
    {"alt gr", "alt"},
    {"menu", "alt"},
    {"alt", "alt"},
    {"left shift", "shift"},
    {"right shift", "shift"},
    {"shift", "shift"},
    {"left windows", "windows"},
    {"right windows", "windows"},
    {"win", "windows"},
    {"windows", "windows"},
    {"cmd", "windows"},
    {"super", "windows"},
};

// Разбирает одну кодовую точку UTF-8; при ошибке — байт как есть.
std::pair<char32_t, std::size_t> decode(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) -> int {
        if (i + k >= s.size()) return -1;
        auto c = static_cast<unsigned char>(s[i + k]);
        return (c & 0xC0) == 0x80 ? (c & 0x3F) : -1;
    };
    if (b < 0x80) return {b, 1};
    if ((b & 0xE0) == 0xC0) {
        int c1 = cont(1);
        if (c1 >= 0) return {char32_t(((b & 0x1F) << 6) | c1), 2};
    } else if ((b & 0xF0) == 0xE0) {
        int c1 = cont(1), c2 = cont(2);
        if (c1 >= 0 && c2 >= 0) return {char32_t(((b & 0x0F) << 12) | (c1 << 6) | c2), 3};
    } else if ((b & 0xF8) == 0xF0) {
        int c1 = cont(1), c2 = cont(2), c3 = cont(3);
        if (c1 >= 0 && c2 >= 0 && c3 >= 0)
            return {char32_t(((b & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3), 4};
    }
    return {0xFFFFFFFF, 1};  // испорченный байт — переносится без изменений
}

void encode(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

char32_t lower_cp(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

char32_t upper_cp(char32_t c) {
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

template <class F>
std::string map_cps(std::string_view s, F f) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        auto [cp, len] = decode(s, i);
        if (cp == 0xFFFFFFFF)
            out += s[i];
        else
            encode(out, f(cp));
        i += len;
    }
    return out;
}

}  // namespace

std::string_view mod_normalize(std::string_view name) {
    for (const auto& r : MOD_NORMALIZE)
        if (r.event_name == name) return r.generic;
    return name;
}

bool is_modifier_name(std::string_view name) {
    for (const auto& r : MOD_NORMALIZE)
        if (r.event_name == name) return true;
    return false;
}

int generic_mod_index(std::string_view name) {
    for (std::size_t i = 0; i < GENERIC_MODS.size(); ++i)
        if (GENERIC_MODS[i] == name) return int(i);
    return -1;
}

bool is_generic_mod(std::string_view name) {
    return generic_mod_index(name) >= 0;
}

std::string apply_alias(std::string_view name) {
    if (name == "win" || name == "cmd" || name == "super") return "windows";
    if (name == "control") return "ctrl";
    return std::string(name);
}

std::string utf8_lower(std::string_view s) {
    return map_cps(s, lower_cp);
}
std::string utf8_upper(std::string_view s) {
    return map_cps(s, upper_cp);
}

std::string trim(std::string_view s) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::size_t a = 0, b = s.size();
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return std::string(s.substr(a, b - a));
}

}  // namespace lad::klavishi
