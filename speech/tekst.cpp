// Чистка текста для голоса, числа, латиница и нарезка на куски.
#include <algorithm>
#include <cstring>

#include "speech/tekst.h"
#include "text/text.h"

namespace lad {

using text::Pattern;

namespace {

// ---- Ссылки ----

struct OtkudaSsylka {
    const char32_t* kusok;
    const char32_t* skazat;
};

// Первая строка, чей кусок есть в ссылке (в нижнем регистре), решает.
const OtkudaSsylka OTKUDA_SSYLKA_[] = {
    {U"instagram.", U"ссылка на Инстаграм"}, {U"youtu", U"ссылка на Ютуб"},
    {U"t.me/", U"ссылка на Телеграм"},       {U"telegram.", U"ссылка на Телеграм"},
    {U"vk.com", U"ссылка на ВКонтакте"},     {U"tiktok.", U"ссылка на ТикТок"},
    {U"wa.me", U"ссылка на Вотсап"},         {U"whatsapp.", U"ссылка на Вотсап"},
    {U"ok.ru", U"ссылка на Одноклассники"},  {U"dzen.", U"ссылка на Дзен"},
    {U"avito.", U"ссылка на Авито"},         {U"wildberries.", U"ссылка на Вайлдберриз"},
    {U"ozon.", U"ссылка на Озон"},           {U"github.", U"ссылка на Гитхаб"},
    {U"ladoslov.", U"ссылка на наш сайт"},
};

constexpr char32_t METKA = U'\u0001';

std::u32string ubrat_ssylki(std::u32string s) {
    if (s.empty() || s.find_first_of(U"./") == std::u32string::npos) return s;
    static const Pattern pochta(U"[\\w.+-]+@[\\w-]+\\.[\\w.-]+");
    // Окончание домена — целым словом: «file.meta» ссылкой не считается.
    static const Pattern ssylka(
        U"(?:https?://|www\\.)[^\\s<>«»\"']+"
        U"|\\b[a-z0-9][a-z0-9-]*\\.(?:ru|com|org|net|me|io|рф|tv|app|dev|shop|store|info|biz)\\b"
        U"(?:/[^\\s<>«»\"']*)?",
        Pattern::caseless);
    static const Pattern podryad(U"(?:\\s*ссылка(?:\\s+на\\s+\\S+)?\\s*){2,}");
    static const Pattern metka(U"\\x{1}([0-9]+)\\x{1}");

    // Свои метки не путаются с текстом: чужой U+0001 становится пробелом.
    std::replace(s.begin(), s.end(), METKA, U' ');
    std::vector<std::u32string> adresa;
    if (s.find(U'@') != std::u32string::npos)
        s = pochta.replace(s, [&](const Pattern::Match& m, std::u32string_view subj, std::u32string& out) {
            out += METKA;
            out += text::from_utf8(std::to_string(adresa.size()));
            out += METKA;
            adresa.emplace_back(m.str(subj));
        });
    s = ssylka.replace(s, [](const Pattern::Match& m, std::u32string_view subj, std::u32string& out) {
        std::u32string low = text::to_lower(m.str(subj));
        const char32_t* slova = U"ссылка";
        for (const auto& r : OTKUDA_SSYLKA_) {
            if (low.find(r.kusok) != std::u32string::npos) {
                slova = r.skazat;
                break;
            }
        }
        out += U' ';
        out += slova;
        out += U' ';
    });
    std::size_t pervaya = s.find(U"ссылка");
    if (pervaya != std::u32string::npos && s.find(U"ссылка", pervaya + 6) != std::u32string::npos)
        s = podryad.replace_literal(s, U" ссылка ");
    if (!adresa.empty()) {
        s = metka.replace(s, [&](const Pattern::Match& m, std::u32string_view subj, std::u32string& out) {
            std::size_t i = std::stoul(text::to_utf8(m.str(subj, 1)));
            if (i < adresa.size()) out += adresa[i];
        });
    }
    return s;
}

// ---- Чистка ----

bool smaylik(char32_t c) {
    return (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x1F000 && c <= 0x1F0FF) ||
           (c >= 0x1F1E6 && c <= 0x1F1FF) || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2190 && c <= 0x21FF) ||
           (c >= 0x2B00 && c <= 0x2BFF) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0x200D;
}

bool ostavit_znak(char32_t c) {
    static const std::u32string_view znaki = U".,!?;:()[]«»\"'—–-+=%№/@";
    return znaki.find(c) != std::u32string_view::npos;
}

bool russkaya_glasnaya(char32_t c) {
    static const std::u32string_view g = U"аеёиоуыэюяАЕЁИОУЫЭЮЯ";
    return g.find(c) != std::u32string_view::npos;
}

std::u32string chistka(std::u32string s) {
    if (s.empty()) return s;
    s = ubrat_ssylki(std::move(s));

    // Знаки-слова, смайлики, звёздочки.
    std::u32string t;
    t.reserve(s.size() + 16);
    for (std::size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        switch (c) {
            case U'^':
                t += U" в степени ";
                continue;
            case U'~':
                t += U" примерно ";
                continue;
            case U'|':
                t += U' ';
                continue;
            case U'`':
                continue;
            case U'\\':
                t += U' ';
                continue;
            default:
                break;
        }
        if (smaylik(c)) {
            while (i + 1 < s.size() && smaylik(s[i + 1])) ++i;
            t += U' ';
            continue;
        }
        if (c == U'*') {
            int n = 1;
            while (n < 3 && i + 1 < s.size() && s[i + 1] == U'*') ++i, ++n;
            t += U' ';
            continue;
        }
        t += c;
    }

    static const Pattern zagolovok(U"^#{1,6}\\s*", Pattern::multiline);
    static const Pattern tire(U"^\\s*[-–—]\\s+", Pattern::multiline);
    // Оба шага — только у начала строки: без переводов строк смотрим лишь начало текста.
    bool stroki = t.find(U'\n') != std::u32string::npos;
    std::size_t pervyy = 0;
    while (pervyy < t.size() && text::is_space(t[pervyy])) ++pervyy;
    auto v_nachale = [&](std::u32string_view znaki) {
        return pervyy < t.size() && znaki.find(t[pervyy]) != std::u32string_view::npos;
    };
    if (t.find(U'#') != std::u32string::npos && (stroki || v_nachale(U"#")))
        t = zagolovok.replace_literal(t, U"");
    if (t.find_first_of(U"-–—") != std::u32string::npos && (stroki || v_nachale(U"-–—")))
        t = tire.replace_literal(t, U"");

    // Валюты, прочие знаки, пробелы. Слово вместо знака отделено пробелами с
    // обеих сторон: «$100» — «долларов 100», а не «долларов100».
    std::u32string out;
    out.reserve(t.size() + 16);
    bool probel = false;
    auto slovo = [&](std::u32string_view w) {
        if (!out.empty()) out += U' ';
        out += w;
        probel = true;
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        char32_t c = t[i];
        if (c == U'₽') {
            slovo(U"рублей");
            continue;
        }
        if (c == U'$') {
            slovo(U"долларов");
            continue;
        }
        if (c == U'€') {
            slovo(U"евро");
            continue;
        }
        if (c == U'£') {
            slovo(U"фунтов");
            continue;
        }
        // Ударение знаком U+0301 после гласной — своё «+» перед ней.
        if (i + 1 < t.size() && t[i + 1] == U'\u0301' && russkaya_glasnaya(c)) {
            if (probel && !out.empty()) out += U' ';
            probel = false;
            out += U'+';
            out += c;
            ++i;
            continue;
        }
        if (text::is_space(c) || !(text::is_word_char(c) || ostavit_znak(c))) {
            probel = true;
            continue;
        }
        if (probel && !out.empty()) out += U' ';
        probel = false;
        out += c;
    }
    return out;
}

// ---- Числа ----

std::u32string u32(const std::string& s) {
    return text::from_utf8(s);
}

std::u32string chislo(std::u32string_view digits) {
    auto w = chislo_slovami(text::to_utf8(digits));
    return w ? u32(*w) : std::u32string(digits);
}

// ---- Латиница ----

struct Gruppa {
    const char* lat;
    const char32_t* rus;
};
const Gruppa GRUPPY[] = {
    {"shch", U"щ"}, {"sch", U"щ"}, {"tch", U"ч"}, {"ch", U"ч"},  {"sh", U"ш"},  {"zh", U"ж"}, {"ph", U"ф"},
    {"th", U"т"},   {"kh", U"х"},  {"gh", U"г"},  {"ck", U"к"},  {"qu", U"кв"}, {"ts", U"ц"}, {"ya", U"я"},
    {"yu", U"ю"},   {"yo", U"ё"},  {"ye", U"е"},  {"ee", U"и"},  {"oo", U"у"},  {"ou", U"у"}, {"ea", U"и"},
    {"ai", U"эй"},  {"ay", U"эй"}, {"ey", U"эй"}, {"oy", U"ой"}, {"ow", U"ау"},
};
const char32_t* const BUKVY[26] = {U"а",  U"б", U"к", U"д", U"е", U"ф",  U"г", U"х", U"и",
                                   U"дж", U"к", U"л", U"м", U"н", U"о",  U"п", U"к", U"р",
                                   U"с",  U"т", U"у", U"в", U"в", U"кс", U"й", U"з"};

std::u32string slovo_russkimi(std::u32string_view w) {
    std::string s;
    for (char32_t c : w) s += static_cast<char>(text::lower(c));
    if (s.size() > 3 && s.back() == 'e' && std::strchr("aeiou", s[s.size() - 2]) == nullptr) s.pop_back();
    if (s.size() > 2 && s.back() == 'y') s.back() = 'i';
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        bool naydeno = false;
        for (const auto& g : GRUPPY) {
            std::size_t n = std::strlen(g.lat);
            if (s.compare(i, n, g.lat) == 0) {
                out += g.rus;
                i += n;
                naydeno = true;
                break;
            }
        }
        if (naydeno) continue;
        out += BUKVY[s[i] - 'a'];
        ++i;
    }
    if (!w.empty() && text::is_upper(w[0]) && !out.empty()) out[0] = text::upper(out[0]);
    return out;
}

// ---- Нарезка ----

bool konets_predlozheniya(char32_t c) {
    return c == U'.' || c == U'!' || c == U'?' || c == U'…';
}

bool perevod_stroki(char32_t c) {
    return c == U'\n' || c == U'\r';
}

}  // namespace

std::string _ubrat_ssylki(std::string_view t) {
    return text::to_utf8(ubrat_ssylki(text::prinyat(t)));
}

std::string dlya_golosa(std::string_view t) {
    if (t.empty()) return std::string(t);
    return text::to_utf8(chistka(text::prinyat(t)));
}

std::string numbers_to_words(std::string_view t) {
    std::u32string s = text::prinyat(t);
    bool est_tsifry = std::any_of(s.begin(), s.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; });
    if (!est_tsifry) return std::string(t);
    static const Pattern versiya(U"[0-9]+(?:\\.[0-9]+){2,}");
    static const Pattern vremya(U"(?<![0-9])([01]?[0-9]|2[0-3]):([0-5][0-9])(?![0-9])");
    static const Pattern chisla(U"[0-9]+(?:[.,][0-9]+)?");

    s = versiya.replace(s, [](const Pattern::Match& m, std::u32string_view subj, std::u32string& out) {
        std::u32string_view v = m.str(subj);
        std::size_t i = 0;
        bool pervaya = true;
        while (i <= v.size()) {
            std::size_t j = v.find(U'.', i);
            if (j == std::u32string_view::npos) j = v.size();
            if (!pervaya) out += U" точка ";
            out += chislo(v.substr(i, j - i));
            pervaya = false;
            i = j + 1;
        }
    });
    s = vremya.replace(s, [](const Pattern::Match& m, std::u32string_view subj, std::u32string& out) {
        out += chislo(m.str(subj, 1));
        out += U' ';
        std::u32string_view min = m.str(subj, 2);
        out += min == U"00" ? std::u32string(U"ноль ноль") : chislo(min);
    });
    s = chisla.replace(s, [](const Pattern::Match& m, std::u32string_view subj, std::u32string& out) {
        std::u32string_view n = m.str(subj);
        std::size_t sep = n.find_first_of(U".,");
        if (sep == std::u32string_view::npos) {
            out += chislo(n);
            return;
        }
        auto w = drob_slovami(text::to_utf8(n.substr(0, sep)), text::to_utf8(n.substr(sep + 1)));
        if (w)
            out += u32(*w);
        else
            out += n;
    });
    return text::to_utf8(s);
}

std::string latinica_russkimi(std::string_view t) {
    std::u32string s = text::prinyat(t);
    std::u32string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    bool bylo = false;
    while (i < s.size()) {
        if (!text::is_latin_letter(s[i])) {
            out += s[i++];
            continue;
        }
        std::size_t b = i;
        while (i < s.size() && text::is_latin_letter(s[i])) ++i;
        out += slovo_russkimi(std::u32string_view(s).substr(b, i - b));
        bylo = true;
    }
    if (!bylo) return std::string(t);
    return text::to_utf8(out);
}

std::vector<std::string> split_for_tts(std::string_view t, std::size_t first_max, std::size_t max_len,
                                       std::size_t min_len) {
    std::u32string s = text::prinyat(t);
    if (max_len == 0) max_len = 1;

    // 1. Предложения: после пробела, что идёт за . ! ? …, и на переводах строк.
    std::vector<std::u32string> predlozheniya;
    auto zakonchit = [&](std::size_t b, std::size_t e) {
        std::u32string_view p = text::trim(std::u32string_view(s).substr(b, e - b));
        if (!p.empty()) predlozheniya.emplace_back(p);
    };
    std::size_t nachalo = 0, i = 0;
    while (i < s.size()) {
        char32_t c = s[i];
        if (text::is_space(c) && i > 0 && konets_predlozheniya(s[i - 1])) {
            zakonchit(nachalo, i);
            while (i < s.size() && text::is_space(s[i])) ++i;
            nachalo = i;
        } else if (perevod_stroki(c)) {
            zakonchit(nachalo, i);
            while (i < s.size() && perevod_stroki(s[i])) ++i;
            nachalo = i;
        } else {
            ++i;
        }
    }
    zakonchit(nachalo, s.size());

    // 2. Длинное предложение режется у последнего пробела до предела, иначе жёстко.
    std::vector<std::u32string> kuski;
    for (auto& p : predlozheniya) {
        std::u32string rest = std::move(p);
        while (rest.size() > max_len) {
            std::size_t cut = std::u32string::npos;
            for (std::size_t k = max_len; k-- > 0;)
                if (rest[k] == U' ') {
                    cut = k;
                    break;
                }
            if (cut == std::u32string::npos || cut < min_len) cut = max_len;
            std::u32string_view left = text::trim(std::u32string_view(rest).substr(0, cut));
            if (!left.empty()) kuski.emplace_back(left);
            rest = std::u32string(text::trim(std::u32string_view(rest).substr(cut)));
        }
        if (!rest.empty()) kuski.push_back(std::move(rest));
    }

    // 3. Сборка кусков: короткие предложения копятся до min_len.
    std::vector<std::string> out;
    std::u32string cur;
    for (const auto& k : kuski) {
        std::size_t limit = out.empty() ? first_max : max_len;
        if (!cur.empty() && (cur.size() >= min_len || cur.size() + 1 + k.size() > limit)) {
            out.push_back(text::to_utf8(cur));
            cur.clear();
        }
        if (!cur.empty()) cur += U' ';
        cur += k;
    }
    if (!cur.empty()) out.push_back(text::to_utf8(cur));
    if (out.empty()) out.emplace_back(t);
    return out;
}

}  // namespace lad
