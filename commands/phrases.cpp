// Разбор фразы в голосовую команду.
#include "commands/phrases.h"

#include <algorithm>

#include "core/config.h"
#include "text/text.h"

namespace lad {

namespace {

constexpr std::size_t DLINA_KOMANDY = 24;  // длиннее — уже не команда
constexpr std::size_t SVOYA_MIN = 2, SVOYA_MAX = 24;

bool znak_razryva(char32_t c) {
    return c == U'.' || c == U',' || c == U'!' || c == U'?' || c == U'…' || c == U';' || c == U':' ||
           c == U'-';
}

std::u32string normalizovat(std::u32string_view s) {
    std::u32string low = text::lower_bez_yo(s);
    std::u32string out;
    out.reserve(low.size());
    bool probel = false;
    for (char32_t c : low) {
        if (znak_razryva(c) || text::is_space(c)) {
            probel = true;
            continue;
        }
        if (probel && !out.empty()) out += U' ';
        probel = false;
        out += c;
    }
    return out;
}

std::vector<std::u32string_view> slova(std::u32string_view s) {
    std::vector<std::u32string_view> out;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = s.find(U' ', i);
        if (j == std::u32string_view::npos) j = s.size();
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

struct Vstroennye {
    std::vector<std::pair<std::string, std::vector<std::u32string>>> tablitsa;
    std::size_t samaya_dlinnaya = 0;
};

const Vstroennye& vstroennye() {
    static const Vstroennye v = [] {
        Vstroennye r;
        for (const auto& [act, phrases] : VOICE_COMMANDS()) {
            std::vector<std::u32string> u;
            for (const auto& p : phrases) {
                u.push_back(text::from_utf8(p));
                r.samaya_dlinnaya = std::max(r.samaya_dlinnaya, u.back().size());
            }
            r.tablitsa.emplace_back(act, std::move(u));
        }
        return r;
    }();
    return v;
}

bool deystvie_izvestno(std::string_view act) {
    for (const auto& [a, p] : VOICE_COMMANDS())
        if (a == act) return true;
    return false;
}

using SvoiU = std::vector<std::pair<std::string, std::vector<std::u32string>>>;

SvoiU svoi_u32() {
    SvoiU out;
    try {
        auto cfg = tekushchie_nastroyki();
        if (!cfg) return out;
        Json m = cfg->get("svoi_komandy");
        if (!m.is_object()) return out;
        for (auto it = m.begin(); it != m.end(); ++it) {
            if (!deystvie_izvestno(it.key())) continue;  // своих действий из файла не бывает
            if (!it.value().is_array()) continue;
            std::vector<std::u32string> phrases;
            for (const auto& p : it.value()) {
                std::string t;
                if (p.is_string())
                    t = p.get<std::string>();
                else if (p.is_number() || p.is_boolean())
                    t = p.dump();
                else
                    continue;
                std::u32string n = normalizovat(text::prinyat(t));
                if (n.size() >= SVOYA_MIN && n.size() <= SVOYA_MAX) phrases.push_back(std::move(n));
            }
            if (!phrases.empty()) out.emplace_back(it.key(), std::move(phrases));
        }
    } catch (const std::exception&) {
        out.clear();
    }
    return out;
}

bool odno_iz(std::u32string_view w, std::initializer_list<std::u32string_view> list) {
    return std::find(list.begin(), list.end(), w) != list.end();
}

bool otvet_v_telegram(const std::vector<std::u32string_view>& w) {
    if (w.size() < 3 || !odno_iz(w[0], {U"ответь", U"ответить", U"отвечу"})) return false;
    for (std::size_t i = 1; i + 1 < w.size(); ++i) {
        if (odno_iz(w[i], {U"в", U"во"}) &&
            odno_iz(w[i + 1], {U"телеграм", U"телеграмм", U"телегу", U"телеге", U"телеграме"}))
            return true;
    }
    return false;
}

}  // namespace

const KomandyFrazy& VOICE_COMMANDS() {
    static const KomandyFrazy t = {
        {"send",
         {"отправь сообщение", "отправить сообщение", "нажми энтер", "нажать энтер", "нажми ввод",
          "отправь это", "отправить это", "send message", "press enter"}},
        {"cancel",
         {"отмени отправку", "отменить отправку", "не отправляй", "отмена отправки", "стоп отправка",
          "cancel send"}},
        {"undo", {"отмени ввод", "убери это", "сотри это"}},
        {"newline", {"новая строка", "с новой строки", "перенос строки"}},
        {"tg_otvet",
         {"ответь в телеграм", "ответить в телеграм", "ответь в телегу", "отвечу в телеграм",
          "ответ в телеграм"}},
        {"listen",
         {"слушай меня", "программа слушай", "ладослов", "слушай программа", "записывай меня", "я диктую",
          "слушай текст", "слушай и пиши"}},
    };
    return t;
}

const std::vector<std::string>& EXACT_ONLY() {
    static const std::vector<std::string> v;
    return v;
}

std::string _normalizovat_frazu(std::string_view t) {
    return text::to_utf8(normalizovat(text::prinyat(t)));
}

KomandyFrazy _svoi_komandy() {
    KomandyFrazy out;
    for (auto& [act, phrases] : svoi_u32()) {
        std::vector<std::string> p;
        for (const auto& u : phrases) p.push_back(text::to_utf8(u));
        out.emplace_back(act, std::move(p));
    }
    return out;
}

std::optional<std::string> voice_command(std::string_view text_in) {
    std::u32string t = normalizovat(text::prinyat(text_in));
    if (t.empty()) return std::nullopt;
    auto w = slova(t);
    if (otvet_v_telegram(w)) return "tg_otvet";
    if (t.size() > DLINA_KOMANDY) return std::nullopt;

    const Vstroennye& vs = vstroennye();
    SvoiU svoi = svoi_u32();
    for (const auto& [act, phrases] : svoi)
        for (const auto& p : phrases)
            if (p == t) return act;
    for (const auto& [act, phrases] : vs.tablitsa)
        for (const auto& p : phrases)
            if (p == t) return act;

    std::size_t samaya = vs.samaya_dlinnaya;
    for (const auto& [act, phrases] : svoi)
        for (const auto& p : phrases) samaya = std::max(samaya, p.size());
    std::size_t predel = std::max<std::size_t>(14, samaya + 5);
    if (t.size() > predel || w.size() < 2) return std::nullopt;

    const std::string* luchshee = nullptr;
    double luchshiy = -1.0;
    auto sravnit = [&](const std::string& act, const std::vector<std::u32string>& phrases) {
        for (const auto& p : phrases) {
            double r = text::ratio(t, p);
            if (r > luchshiy) {
                luchshiy = r;
                luchshee = &act;
            }
        }
    };
    for (const auto& [act, phrases] : vs.tablitsa) {
        const auto& ex = EXACT_ONLY();
        if (std::find(ex.begin(), ex.end(), act) != ex.end()) continue;
        sravnit(act, phrases);
        for (const auto& [sact, sphrases] : svoi)
            if (sact == act) sravnit(act, sphrases);
    }
    if (!luchshee) return std::nullopt;
    double porog = *luchshee == "undo" ? 0.92 : 0.75;
    if (luchshiy >= porog) return *luchshee;
    return std::nullopt;
}

std::string otvet_posle_komandy(std::string_view text_in) {
    std::u32string t(text::trim(text::prinyat(text_in)));
    if (t.empty()) return {};
    std::u32string low = text::lower_bez_yo(t);  // по одной кодовой точке: позиции совпадают
    bool nachalo = false;
    for (std::u32string_view v : {U"ответь", U"ответить", U"отвечу"})
        if (low.compare(0, v.size(), v) == 0) nachalo = true;
    if (!nachalo) return {};
    std::size_t konets = std::u32string::npos;
    for (std::u32string_view v : {U"телеграмм", U"телеграм", U"телеграме", U"телеге", U"телегу"}) {
        std::size_t p = low.find(v);
        if (p == std::u32string::npos) continue;
        std::size_t e = p + v.size();
        if (konets == std::u32string::npos || e > konets) konets = e;
    }
    if (konets == std::u32string::npos) return {};
    auto lishniy = [](char32_t c) {
        return c == U' ' || c == U'.' || c == U',' || c == U'!' || c == U'?' || c == U';' || c == U':' ||
               c == U'—' || c == U'–' || c == U'-' || c == U'\n' || c == U'\t';
    };
    std::size_t b = konets, e = t.size();
    while (b < e && lishniy(t[b])) ++b;
    while (e > b && lishniy(t[e - 1])) --e;
    if (e - b < 2) return {};
    return text::to_utf8(std::u32string_view(t).substr(b, e - b));
}

}  // namespace lad
