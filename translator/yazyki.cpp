#include "translator/yazyki.h"

#include <set>

#include "text/text.h"

namespace lad {

using text::from_utf8;
using text::to_utf8;

const std::map<std::string, std::string, std::less<>>& NAME_BY_CODE() {
    static const auto karta = [] {
        std::map<std::string, std::string, std::less<>> m;
        for (const auto& y : LANGUAGES) m.emplace(y.code, y.name);
        return m;
    }();
    return karta;
}

const std::map<std::string, std::string, std::less<>>& CODE_BY_NAME() {
    static const auto karta = [] {
        std::map<std::string, std::string, std::less<>> m;
        for (const auto& y : LANGUAGES) m.emplace(y.name, y.code);
        return m;
    }();
    return karta;
}

const std::vector<Pismennost>& SCRIPTS_() {
    static const std::vector<Pismennost> s{
        {"rus_Cyrl", {{0x0430, 0x044F}, {0x0451, 0x0451}, {0x0410, 0x042F}, {0x0401, 0x0401}}},
        {"zho_Hans", {{0x4E00, 0x9FFF}}},
        {"jpn_Jpan", {{0x3040, 0x30FF}}},
        {"kor_Hang", {{0xAC00, 0xD7A3}}},
        {"ara_Arab", {{0x0600, 0x06FF}}},
        {"tha_Thai", {{0x0E00, 0x0E7F}}},
        {"hin_Deva", {{0x0900, 0x097F}}},
    };
    return s;
}

const std::vector<std::pair<std::string, std::vector<std::string>>>& STOPWORDS_() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> s{
        {"eng_Latn",
         {"and", "are", "for", "not", "the", "you", "from", "have", "that", "this", "what", "with", "your",
          "about", "there", "would", "please", "thanks"}},
        {"ind_Latn",
         {"apa", "dan", "ini", "itu", "akan", "bisa", "juga", "saya", "yang", "kabar", "kalau", "kasih",
          "sudah", "tidak", "untuk", "dengan", "terima"}},
        {"deu_Latn",
         {"für", "das", "der", "die", "ein", "ich", "ist", "mit", "sie", "und", "wie", "auch", "bitte",
          "danke", "haben", "nicht"}},
        {"spa_Latn",
         {"con", "las", "los", "muy", "por", "que", "una", "como", "este", "para", "pero", "gracias",
          "está"}},
        {"fra_Latn",
         {"des", "est", "les", "pas", "que", "une", "avec", "bien", "dans", "mais", "pour", "vous", "merci"}},
        {"ita_Latn",
         {"che", "con", "non", "per", "una", "come", "sono", "anche", "molto", "grazie", "questo"}},
        {"por_Latn", {"não", "bem", "com", "mas", "que", "uma", "como", "isso", "para", "obrigado", "está"}},
        {"nld_Latn", {"dat", "een", "het", "met", "van", "dank", "goed", "maar", "niet", "voor", "zijn"}},
    };
    return s;
}

namespace {

bool latin(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool konchaetsya(std::string_view s, std::string_view hvost) {
    return s.size() >= hvost.size() && s.substr(s.size() - hvost.size()) == hvost;
}

}  // namespace

std::string guess_source_lang(std::string_view text) {
    const auto& scripts = SCRIPTS_();
    std::vector<size_t> schet(scripts.size(), 0);
    size_t lat = 0;
    // Украинские буквы (і ї є ґ) и только русские (ё ъ ы э) решают между двумя.
    size_t ukr = 0, rus = 0;
    for (char32_t c : from_utf8(text)) {
        if (latin(c)) {
            ++lat;
            continue;
        }
        switch (text::lower(c)) {
            case U'і':
            case U'ї':
            case U'є':
            case U'ґ':
                ++ukr;
                continue;
            case U'ё':
            case U'ъ':
            case U'ы':
            case U'э':
                ++rus;
                break;
            default:
                break;
        }
        for (size_t i = 0; i < scripts.size(); ++i) {
            bool est = false;
            for (auto [a, b] : scripts[i].bukvy)
                if (c >= a && c <= b) est = true;
            if (est) {
                ++schet[i];
                break;
            }
        }
    }
    size_t luchshiy = 0;
    for (size_t i = 1; i < scripts.size(); ++i)
        if (schet[i] > schet[luchshiy]) luchshiy = i;
    if (scripts[luchshiy].code != "rus_Cyrl" && schet[luchshiy] > 0)
        return std::string(scripts[luchshiy].code);
    // Несколько латинских двойников в тексте, распознанном с экрана, не делают его английским.
    double kirillitsa = static_cast<double>(schet[0] + ukr);
    if (kirillitsa >= 1.3 * static_cast<double>(lat)) return ukr > rus ? "ukr_Cyrl" : "rus_Cyrl";
    return "eng_Latn";
}

std::string refine_latin(std::string_view text, std::string_view code, std::string_view mine,
                         std::string_view theirs) {
    if (code != "eng_Latn") return std::string(code);
    std::vector<std::string> pary;
    for (std::string_view c : {theirs, mine})
        if (konchaetsya(c, "_Latn")) pary.emplace_back(c);

    // Слова: сплошные куски латиницы и букв U+00C0–U+00FF, в нижнем регистре.
    std::set<std::string, std::less<>> slova;
    std::u32string slovo;
    auto sbros = [&] {
        if (!slovo.empty()) slova.insert(to_utf8(slovo));
        slovo.clear();
    };
    for (char32_t c : from_utf8(text)) {
        if (latin(c) || (c >= 0xC0 && c <= 0xFF)) {
            if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) c += 0x20;
            slovo.push_back(c);
        } else {
            sbros();
        }
    }
    sbros();

    std::vector<std::string> kandidaty = pary;
    kandidaty.emplace_back("eng_Latn");
    std::string otvet;
    size_t luchshe = 0;
    for (const auto& k : kandidaty) {
        size_t n = 0;
        for (const auto& [kod, chastye] : STOPWORDS_()) {
            if (kod != k) continue;
            for (const auto& w : chastye)
                if (slova.count(w)) ++n;
        }
        // При равном счёте побеждает кандидат раньше по списку: язык собеседника, потом мой.
        if (n > luchshe) {
            luchshe = n;
            otvet = k;
        }
    }
    if (luchshe > 0) return otvet;
    for (const auto& p : pary)
        if (p != "eng_Latn") return p;
    return "eng_Latn";
}

std::pair<std::string, std::string> pick_pair(std::string_view text, std::string_view mine,
                                              std::string_view theirs) {
    std::string src = refine_latin(text, guess_source_lang(text), mine, theirs);
    if (src == mine) return {src, std::string(theirs)};
    return {src, std::string(mine)};
}

namespace {

bool konec_frazy(char32_t c) {
    switch (c) {
        case '.':
        case '!':
        case '?':
        case ';':
        case U'…':
        case U'。':
        case U'！':
        case U'？':
            return true;
        default:
            return false;
    }
}

}  // namespace

std::vector<std::string> split_sentences(std::string_view line, size_t limit) {
    if (limit == 0) limit = 1;
    std::u32string s(text::trim(from_utf8(line)));

    // 1. Режем по пробелам, что идут сразу за знаком конца фразы.
    std::vector<std::u32string> kuski;
    size_t nachalo = 0, i = 0;
    while (i < s.size()) {
        if (text::is_space(s[i]) && i > 0 && konec_frazy(s[i - 1])) {
            kuski.push_back(s.substr(nachalo, i - nachalo));
            while (i < s.size() && text::is_space(s[i])) ++i;
            nachalo = i;
        } else {
            ++i;
        }
    }
    kuski.push_back(s.substr(nachalo));

    // 2. Длинный кусок режем по последнему пробелу до предела, а если тот
    // слишком близко к началу или его нет — прямо по пределу.
    std::vector<std::u32string> chasti;
    for (const auto& k : kuski) {
        std::u32string ost(text::trim(k));
        while (ost.size() > limit) {
            size_t rez = ost.rfind(U' ', limit - 1);
            if (rez == std::u32string::npos || rez < limit / 2) rez = limit;
            std::u32string golova(text::trim(std::u32string_view(ost).substr(0, rez)));
            if (!golova.empty()) chasti.push_back(std::move(golova));
            ost = std::u32string(text::trim(std::u32string_view(ost).substr(rez)));
        }
        if (!ost.empty()) chasti.push_back(std::move(ost));
    }

    // 3. Короткий кусок забирает следующий, пока вместе они меньше предела.
    std::vector<std::string> out;
    for (size_t j = 0; j < chasti.size(); ++j) {
        std::u32string cur = chasti[j];
        while (cur.size() < 25 && j + 1 < chasti.size() && cur.size() + chasti[j + 1].size() < limit) {
            cur += U' ';
            cur += chasti[++j];
        }
        out.push_back(to_utf8(cur));
    }
    return out;
}

}  // namespace lad
