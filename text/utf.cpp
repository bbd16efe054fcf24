// UTF-8, регистр, классы символов и NFC.
#include <utf8proc.h>

#include "text/text.h"

namespace lad::text {

namespace {

constexpr char32_t ZAMENA = 0xFFFD;

bool scalar(char32_t c) {
    return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

// Один символ из s начиная с i; i сдвигается. Неправильный байт — U+FFFD и шаг на 1.
char32_t decode_one(std::string_view s, std::size_t& i) {
    unsigned char c0 = static_cast<unsigned char>(s[i]);
    if (c0 < 0x80) {
        ++i;
        return c0;
    }
    int n;
    char32_t cp;
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        n = 1;
        cp = c0 & 0x1F;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        n = 2;
        cp = c0 & 0x0F;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        n = 3;
        cp = c0 & 0x07;
    } else {
        ++i;
        return ZAMENA;
    }
    std::size_t j = i + 1;
    for (int k = 0; k < n; ++k, ++j) {
        if (j >= s.size()) {
            ++i;
            return ZAMENA;
        }
        unsigned char cc = static_cast<unsigned char>(s[j]);
        if ((cc & 0xC0) != 0x80) {
            ++i;
            return ZAMENA;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Слишком длинные записи и суррогаты.
    if ((n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || !scalar(cp)) {
        ++i;
        return ZAMENA;
    }
    i = j;
    return cp;
}

utf8proc_category_t cat(char32_t c) {
    if (!scalar(c)) return UTF8PROC_CATEGORY_CN;
    return utf8proc_category(static_cast<utf8proc_int32_t>(c));
}

}  // namespace

std::u32string from_utf8(std::string_view s) {
    std::u32string out(s.size(), U'\0');
    std::size_t i = 0, n = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out[n++] = c;
            ++i;
        } else {
            out[n++] = decode_one(s, i);
        }
    }
    out.resize(n);
    return out;
}

std::string to_utf8(std::u32string_view s) {
    std::string out(s.size() * 4, '\0');
    char* p = out.data();
    for (char32_t c : s) {
        if (c < 0x80) {
            *p++ = static_cast<char>(c);
            continue;
        }
        if (!scalar(c)) c = ZAMENA;
        if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p++ = static_cast<char>(0xE0 | (c >> 12));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *p++ = static_cast<char>(0xF0 | (c >> 18));
            *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
    return out;
}

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t before = i;
        char32_t c = decode_one(s, i);
        if (c == ZAMENA) {
            // Настоящий U+FFFD занимает три байта EF BF BD.
            if (i - before != 3) return false;
        }
    }
    return true;
}

std::size_t length(std::string_view s) {
    std::size_t n = 0, i = 0;
    while (i < s.size()) {
        decode_one(s, i);
        ++n;
    }
    return n;
}

namespace {

// Может ли этот символ измениться при NFC или изменить соседа: знаки
// сочетания, исключения из составления, одиночные разложения, чамо хангыля.
bool nfc_vazhen(char32_t c) {
    if (c < 0x300 || (c >= 0x400 && c <= 0x4FF)) return false;
    if (!scalar(c)) return false;
    if (c >= 0x1100 && c <= 0x11FF) return true;
    const utf8proc_property_t* p = utf8proc_get_property(static_cast<utf8proc_int32_t>(c));
    if (p->combining_class != 0 || p->comp_exclusion) return true;
    if (p->category == UTF8PROC_CATEGORY_MN || p->category == UTF8PROC_CATEGORY_MC ||
        p->category == UTF8PROC_CATEGORY_ME)
        return true;
    if (p->decomp_type == 0 && p->decomp_seqindex != UINT16_MAX) {
        // Есть каноническое разложение: символ устойчив, если NFC собирает его обратно.
        utf8proc_int32_t buf[8];
        int last = 0;
        utf8proc_ssize_t n =
            utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), buf, 8,
                                    static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE), &last);
        if (n <= 0 || n > 8) return true;
        n = utf8proc_normalize_utf32(buf, n,
                                     static_cast<utf8proc_option_t>(UTF8PROC_COMPOSE | UTF8PROC_STABLE));
        if (n != 1 || static_cast<char32_t>(buf[0]) != c) return true;
    }
    return false;
}

}  // namespace

std::u32string nfc(std::u32string_view s) {
    // Составлять есть что только рядом со знаками сочетания и редкими символами.
    bool prosto = true;
    for (char32_t c : s) {
        if (c >= 0x300 && nfc_vazhen(c)) {
            prosto = false;
            break;
        }
    }
    if (prosto) return std::u32string(s);
    std::string u8 = to_utf8(s);
    utf8proc_uint8_t* res = nullptr;
    utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(u8.data()),
                                      static_cast<utf8proc_ssize_t>(u8.size()), &res,
                                      static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (n < 0 || !res) {
        if (res) free(res);
        return std::u32string(s);
    }
    std::u32string out =
        from_utf8(std::string_view(reinterpret_cast<const char*>(res), static_cast<std::size_t>(n)));
    free(res);
    return out;
}

std::u32string prinyat(std::string_view utf8) {
    return nfc(from_utf8(utf8));
}

// Русские буквы (U+0400–U+045F) разбираются без таблиц: их больше всего.
bool kirillitsa(char32_t c) {
    return c >= 0x400 && c <= 0x45F;
}

char32_t lower(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    if (kirillitsa(c)) return c < 0x410 ? c + 0x50 : c < 0x430 ? c + 0x20 : c;
    if (!scalar(c)) return c;
    return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

char32_t upper(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
    if (kirillitsa(c)) return c >= 0x450 ? c - 0x50 : c >= 0x430 ? c - 0x20 : c;
    if (!scalar(c)) return c;
    return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(c)));
}

std::u32string to_lower(std::u32string_view s) {
    std::u32string out(s);
    for (char32_t& c : out) c = lower(c);
    return out;
}

std::u32string to_upper(std::u32string_view s) {
    std::u32string out(s);
    for (char32_t& c : out) c = upper(c);
    return out;
}

bool is_upper(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    if (kirillitsa(c)) return c < 0x430;
    auto k = cat(c);
    return k == UTF8PROC_CATEGORY_LU || k == UTF8PROC_CATEGORY_LT;
}

bool is_lower(char32_t c) {
    if (c < 0x80) return c >= 'a' && c <= 'z';
    if (kirillitsa(c)) return c >= 0x430;
    return cat(c) == UTF8PROC_CATEGORY_LL;
}

bool is_letter(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (kirillitsa(c)) return true;
    auto k = cat(c);
    return k >= UTF8PROC_CATEGORY_LU && k <= UTF8PROC_CATEGORY_LO;
}

bool is_digit(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return cat(c) == UTF8PROC_CATEGORY_ND;
}

bool is_word_char(char32_t c) {
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (kirillitsa(c)) return true;
    auto k = cat(c);
    return (k >= UTF8PROC_CATEGORY_LU && k <= UTF8PROC_CATEGORY_LO) ||
           (k >= UTF8PROC_CATEGORY_ND && k <= UTF8PROC_CATEGORY_NO);
}

bool is_space(char32_t c) {
    if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F);
    if (c == 0x85 || c == 0xA0 || c == 0x1680 || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
        c == 0x3000)
        return true;
    return c >= 0x2000 && c <= 0x200A;
}

bool is_russian_letter(char32_t c) {
    return (c >= U'А' && c <= U'я') || c == U'Ё' || c == U'ё';
}

bool is_latin_letter(char32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::u32string_view trim(std::u32string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && is_space(s[b])) ++b;
    while (e > b && is_space(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::u32string lower_bez_yo(std::u32string_view s) {
    std::u32string out(s);
    for (char32_t& c : out) {
        c = lower(c);
        if (c == U'ё') c = U'е';
    }
    return out;
}

bool has_word_char(std::string_view utf8) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        if (is_word_char(decode_one(utf8, i))) return true;
    }
    return false;
}

std::string add_period(std::string_view utf8) {
    std::u32string t = from_utf8(utf8);
    std::size_t e = t.size();
    while (e > 0 && is_space(t[e - 1])) --e;
    if (e == 0) return std::string(utf8);
    static const std::u32string_view znaki = U".!?…:;,-–—)»\"'";
    if (znaki.find(t[e - 1]) != std::u32string_view::npos) return std::string(utf8);
    return to_utf8(std::u32string_view(t).substr(0, e)) + ".";
}

}  // namespace lad::text
