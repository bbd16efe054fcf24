// Словарь пользователя: файл, поправки, подготовка текста к чтению.
#include "userdict/userdict.h"

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <system_error>

#include "core/fayly.h"
#include "core/log.h"
#include "text/text.h"

namespace lad {

namespace fs = std::filesystem;
using text::Pattern;
using Json = nlohmann::ordered_json;

namespace {

constexpr int _MAX_TAIL = 3;
const char* const _KEEP_END_STRESS[] = {"два", "три", "четыре", "оба", "полтора"};

std::u32string obrezat(std::u32string_view s) {
    return std::u32string(text::trim(s));
}

bool kak_slovo(char32_t c) {
    return text::is_word_char(c);
}

// Граница слова с той стороны, где край текста — буква или цифра.
std::u32string granitsa_sleva(std::u32string_view w) {
    return (!w.empty() && kak_slovo(w.front())) ? U"\\b" : U"";
}
std::u32string granitsa_sprava(std::u32string_view w) {
    return (!w.empty() && kak_slovo(w.back())) ? U"\\b" : U"";
}

std::vector<std::u32string> slova(std::u32string_view s) {
    std::vector<std::u32string> out;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && text::is_space(s[i])) ++i;
        std::size_t b = i;
        while (i < s.size() && !text::is_space(s[i])) ++i;
        if (i > b) out.emplace_back(s.substr(b, i - b));
    }
    return out;
}

// Первая буква заглавная, остальные строчные (как str.capitalize).
bool s_zaglavnoy(std::u32string_view s) {
    if (s.empty()) return true;
    if (text::upper(s[0]) != s[0]) return false;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (text::lower(s[i]) != s[i]) return false;
    return true;
}

// Регистр найденного переносится на замену.
std::u32string _match_case(std::u32string_view found, std::u32string_view rep) {
    std::size_t bukv = 0;
    bool strochnye = false, zaglavnye = false;
    for (char32_t c : found) {
        if (!text::is_letter(c)) continue;
        ++bukv;
        if (text::is_lower(c)) strochnye = true;
        if (text::is_upper(c)) zaglavnye = true;
    }
    if (bukv >= 2 && zaglavnye && !strochnye) return text::to_upper(rep);
    std::u32string out(rep);
    if (!found.empty() && text::is_upper(found[0]) && !out.empty()) out[0] = text::upper(out[0]);
    return out;
}

bool zaglavnaya_glasnaya(char32_t c) {
    return c == U'А' || c == U'Е' || c == U'Ё' || c == U'И' || c == U'О' || c == U'У' || c == U'Ы' ||
           c == U'Э' || c == U'Ю' || c == U'Я';
}

bool russkaya_glasnaya(char32_t c) {
    return zaglavnaya_glasnaya(text::upper(c));
}

bool russkaya_strochnaya(char32_t c) {
    return (c >= U'а' && c <= U'я') || c == U'ё';
}

// Ударение знаком U+0301 после гласной становится своим «+» перед ней.
std::u32string akut_v_plyus(std::u32string_view s) {
    if (s.find(U'\u0301') == std::u32string_view::npos) return std::u32string(s);
    std::u32string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i + 1 < s.size() && s[i + 1] == U'\u0301' && russkaya_glasnaya(s[i])) {
            out += U'+';
            out += s[i];
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// ---- Разметка ----

std::u32string ubrat_razmetku(std::u32string s) {
    if (s.find_first_of(U"*#`>|[_~") == std::u32string::npos) return s;
    using P = Pattern;
    static const P kartinki(U"!\\[[^\\]]*\\]\\([^)]*\\)");
    static const P ssylki(U"\\[([^\\]]*)\\]\\([^)]*\\)");
    // Название языка считается, только если за ним перевод строки: иначе это
    // первое слово самого кода.
    static const P blok_koda(U"```(?:[A-Za-z]+[ \\t]*\\r?\\n|\\s+|)(.*?)```", P::dotall);
    static const P kod(U"`([^`\\n]*)`");
    static const P tri_zvezdy(U"\\*\\*\\*(.+?)\\*\\*\\*", P::dotall);
    static const P dve_zvezdy(U"\\*\\*(.+?)\\*\\*", P::dotall);
    static const P tildy(U"~~(.+?)~~", P::dotall);
    static const P spisok(U"^[ \\t]{0,6}[-*+][ \\t]+", P::multiline);
    static const P zvezda(U"(?<![\\w*])\\*([^*\\n]+)\\*(?![\\w*])");
    static const P dva_podcherka(U"(?<!\\w)__(.+?)__(?!\\w)", P::dotall);
    static const P podcherk(U"(?<!\\w)_([^_\\n]+)_(?!\\w)");
    static const P zagolovok(U"^[ \\t]{0,3}#{1,6}[ \\t]+", P::multiline);
    static const P tsitata(U"^[ \\t]{0,3}>[ \\t]?", P::multiline);
    static const P cherta(U"^[ \\t]{0,3}([-*_])(?:[ \\t]*\\1){2,}[ \\t]*$", P::multiline);
    static const P stroka_tablitsy(U"^[ \\t]*\\|(.*)\\|[ \\t]*$", P::multiline);
    static const P cherta_tablitsy(U"[ \\t]*\\|[ \\t]*");
    static const P pustaya(U"^[ \\t,:—-]+$", P::multiline);
    static const P perevody(U"\\n{3,}");

    // Шаг идёт, только если в тексте есть его знак: лишний проход по длинному тексту дорог.
    auto est = [&s](std::u32string_view z) { return s.find(z) != std::u32string::npos; };
    if (est(U"](")) {
        if (est(U"![")) s = kartinki.replace_literal(s, U"");
        s = ssylki.replace_group(s, 1);
    }
    if (est(U"`")) {
        if (est(U"```")) s = blok_koda.replace_group(s, 1);
        s = kod.replace_group(s, 1);
    }
    if (est(U"**")) {
        if (est(U"***")) s = tri_zvezdy.replace_group(s, 1);
        s = dve_zvezdy.replace_group(s, 1);
    }
    if (est(U"~~")) s = tildy.replace_group(s, 1);
    if (s.find_first_of(U"-*+") != std::u32string::npos) s = spisok.replace_literal(s, U"");
    if (est(U"*")) s = zvezda.replace_group(s, 1);
    if (est(U"_")) {
        if (est(U"__")) s = dva_podcherka.replace_group(s, 1);
        s = podcherk.replace_group(s, 1);
    }
    if (est(U"#")) s = zagolovok.replace_literal(s, U"");
    if (est(U">")) s = tsitata.replace_literal(s, U"");
    if (s.find_first_of(U"-*_") != std::u32string::npos) s = cherta.replace_literal(s, U"");
    if (est(U"|")) {
        s = stroka_tablitsy.replace_group(s, 1);
        s = cherta_tablitsy.replace_literal(s, U", ");
    }
    s = pustaya.replace_literal(s, U"");
    if (est(U"\n\n\n")) s = perevody.replace_literal(s, U"\n\n");
    return obrezat(s);
}

// ---- «шага» ----

bool udarenie_na_okonchanie(std::u32string_view slovo) {
    std::string l = text::to_utf8(text::to_lower(slovo));
    for (const char* w : _KEEP_END_STRESS)
        if (l == w) return true;
    if (slovo.empty()) return false;
    for (char32_t c : slovo)
        if (c < U'0' || c > U'9') return false;
    char32_t last = slovo.back();
    if (last != U'2' && last != U'3' && last != U'4') return false;
    return !(slovo.size() >= 2 && slovo[slovo.size() - 2] == U'1');
}

std::u32string udarenie_shaga(std::u32string s) {
    // Слово «шага» (первая буква любого регистра) и слово перед ним через пробелы.
    std::size_t p = s.find(U"ага");
    if (p == std::u32string::npos) return s;
    auto slovo = [](char32_t c) { return text::is_word_char(c); };
    for (; p != std::u32string::npos; p = s.find(U"ага", p + 3)) {
        if (p == 0 || (s[p - 1] != U'ш' && s[p - 1] != U'Ш')) continue;
        std::size_t b = p - 1, e = p + 3;
        if ((b > 0 && slovo(s[b - 1])) || (e < s.size() && slovo(s[e]))) continue;
        std::size_t q = b;
        while (q > 0 && text::is_space(s[q - 1])) --q;
        std::u32string_view pered;
        if (q < b && q > 0 && slovo(s[q - 1])) {
            std::size_t n = q - 1;
            while (n > 0 && slovo(s[n - 1])) --n;
            pered = std::u32string_view(s).substr(n, q - n);
        }
        if (udarenie_na_okonchanie(pered))
            s[e - 1] = U'А';  // шагА
        else
            s[p] = U'А';  // шАга
    }
    return s;
}

// ---- Заглавные гласные ----

std::u32string zaglavnye_v_udareniya(std::u32string_view s) {
    bool est = false;
    for (char32_t c : s)
        if (zaglavnaya_glasnaya(c)) {
            est = true;
            break;
        }
    if (!est) return std::u32string(s);
    std::u32string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) {
        if (text::is_space(s[i])) {
            out += s[i++];
            continue;
        }
        std::size_t b = i;
        while (i < s.size() && !text::is_space(s[i])) ++i;
        std::u32string_view w = s.substr(b, i - b);
        bool strochnye = false;
        for (char32_t c : w)
            if (text::is_letter(c) && !text::is_upper(c)) strochnye = true;
        if (!strochnye) {
            out += w;  // сокращение
            continue;
        }
        for (std::size_t k = 0; k < w.size(); ++k) {
            if (k > 0 && zaglavnaya_glasnaya(w[k]) && russkaya_strochnaya(w[k - 1])) {
                out += U'+';
                out += text::lower(w[k]);
            } else {
                out += w[k];
            }
        }
    }
    return out;
}

// ---- Файл ----

std::string v_tekst(const Json& v, bool& ok) {
    ok = true;
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number()) return v.dump();
    ok = false;
    return {};
}

std::string pravilnyy_tekst(std::string_view s) {
    return text::to_utf8(text::nfc(text::from_utf8(s)));
}

// Читает массив пар; испорченный элемент пропускается.
std::vector<UserDict::Para> pary(const Json& arr, int& propushcheno) {
    std::vector<UserDict::Para> out;
    for (const auto& el : arr) {
        if (!el.is_array() || el.size() < 2) {
            ++propushcheno;
            continue;
        }
        bool ok1, ok2;
        std::string a = v_tekst(el[0], ok1), b = v_tekst(el[1], ok2);
        if (!ok1 || !ok2) {
            ++propushcheno;
            continue;
        }
        a = pravilnyy_tekst(a);
        b = pravilnyy_tekst(b);
        if (text::trim(text::from_utf8(a)).empty()) continue;
        out.emplace_back(std::move(a), std::move(b));
    }
    return out;
}

std::u32string norm(std::string_view s) {
    return obrezat(text::prinyat(s));
}

}  // namespace

// ---- Собранные правила ----

struct UserDict::Sobrannye {
    struct Pravilo {
        Pattern p;
        std::u32string zamena;
        bool kak_napisano = true;
    };
    std::vector<Pravilo> pravila;
};

const std::vector<UserDict::Para>& UserDict::DEFAULT_SAY() {
    static const std::vector<Para> v = {
        {"₽", "рублей"},
        {"$", "долларов"},
        {"€", "евро"},
        {"т.е.", "то есть"},
        {"т.к.", "так как"},
        {"и т.д.", "и так далее"},
        {"и т.п.", "и тому подобное"},
        {"др.", "другие"},
    };
    return v;
}

UserDict::UserDict(fs::path path) : path_(std::move(path)) {
    load();
}

UserDict::~UserDict() = default;

void UserDict::load() {
    std::vector<Para> rules, say;
    bool isporchen = false;
    std::string prichina;
    int propushcheno = 0;
    std::error_code ec;
    bool est = fs::exists(path_, ec);
    if (ec) {
        isporchen = true;
        prichina = ec.message();
    } else if (est) {
        std::ifstream f(path_, std::ios::binary);
        std::ostringstream ss;
        if (f) ss << f.rdbuf();
        if (!f || f.bad()) {
            isporchen = true;
            prichina = "файл не читается";
        } else {
            try {
                Json j = Json::parse(ss.str());
                if (j.is_array()) {
                    rules = pary(j, propushcheno);
                } else if (j.is_object()) {
                    for (const char* key : {"rules", "say_rules"}) {
                        if (!j.contains(key)) continue;
                        if (!j[key].is_array())
                            throw std::runtime_error(std::string("«") + key + "» — не список");
                        (key[0] == 'r' ? rules : say) = pary(j[key], propushcheno);
                    }
                } else {
                    throw std::runtime_error("в файле не список и не объект");
                }
            } catch (const std::exception& e) {
                isporchen = true;
                prichina = e.what();
                rules.clear();
                say.clear();
            }
        }
    }
    if (propushcheno > 0) log("Словарь: пропущено испорченных записей:", propushcheno);

    bool zapret = false;
    if (isporchen) {
        log_error("Словарь не прочитался:", prichina);
        // Испорченный файл откладываем, чтобы следующее сохранение его не затёрло.
        fs::path bad = svobodnoe_imya_bad(path_);
        std::error_code e1, e2;
        fs::rename(path_, bad, e1);
        if (e1) fs::copy_file(path_, bad, e2);
        if (!e1 || !e2) {
            log("Словарь отложен как", quoted(bad.filename().string()), "— начинаю с пустого");
        } else {
            zapret = true;
            log_error("Словарь не удалось отложить — записывать его не буду:", e1.message());
        }
    }

    std::lock_guard lk(mu_);
    rules_ = std::move(rules);
    say_rules_ = std::move(say);
    zapis_zapreshchena_ = zapret;
    popravki_.reset();
    proiznoshenie_.reset();
    ++pokolenie_rules_;
    ++pokolenie_say_;
}

bool UserDict::save() {
    return _zapisat();
}

bool UserDict::_zapisat() {
    // Записи идут по одной, и снимок берётся уже внутри: последняя запись
    // всегда несёт последнее состояние.
    std::lock_guard zl(zapis_mu_);
    Json j = Json::object();
    {
        std::lock_guard lk(mu_);
        if (zapis_zapreshchena_) {
            log("Словарь не записан: прежний файл не прочитался и не отложен");
            return false;
        }
        Json r = Json::array(), s = Json::array();
        for (const auto& [a, b] : rules_) r.push_back(Json::array({a, b}));
        for (const auto& [a, b] : say_rules_) s.push_back(Json::array({a, b}));
        j["rules"] = std::move(r);
        j["say_rules"] = std::move(s);
    }
    try {
        std::error_code ec;
        if (path_.has_parent_path()) fs::create_directories(path_.parent_path(), ec);
        write_file_atomic(path_, j.dump(2) + "\n", 0644);  // временный файл рядом и подмена
        return true;
    } catch (const std::exception& e) {
        log_error("Словарь не записался:", e.what());
        return false;
    }
}

std::vector<UserDict::Para> UserDict::rules() const {
    std::lock_guard lk(mu_);
    return rules_;
}

std::vector<UserDict::Para> UserDict::say_rules() const {
    std::lock_guard lk(mu_);
    return say_rules_;
}

UserDict::Itog UserDict::add(std::string_view heard, std::string_view correct) {
    std::u32string h = norm(heard), c = norm(correct);
    if (h.empty() || c.empty() || h == c) return {Itog::otkaz};
    std::u32string hl = text::to_lower(h);
    {
        std::lock_guard lk(mu_);
        std::erase_if(rules_, [&](const Para& p) { return text::to_lower(text::from_utf8(p.first)) == hl; });
        rules_.emplace_back(text::to_utf8(h), text::to_utf8(c));
        popravki_.reset();
        ++pokolenie_rules_;
    }
    return {_zapisat() ? Itog::zapisano : Itog::ne_zapisalos};
}

UserDict::Itog UserDict::remove(std::string_view heard) {
    std::u32string hl = text::to_lower(norm(heard));
    {
        std::lock_guard lk(mu_);
        auto n = std::erase_if(rules_,
                               [&](const Para& p) { return text::to_lower(text::from_utf8(p.first)) == hl; });
        if (n == 0) return {Itog::otkaz};
        popravki_.reset();
        ++pokolenie_rules_;
    }
    return {_zapisat() ? Itog::zapisano : Itog::ne_zapisalos};
}

UserDict::Itog UserDict::add_say(std::string_view written, std::string_view spoken) {
    std::u32string w = norm(written), s = norm(spoken);
    if (w.empty() || w == s) return {Itog::otkaz};
    std::string wu = text::to_utf8(w);
    {
        std::lock_guard lk(mu_);
        std::erase_if(say_rules_, [&](const Para& p) { return p.first == wu; });
        say_rules_.emplace_back(wu, text::to_utf8(s));
        proiznoshenie_.reset();
        ++pokolenie_say_;
    }
    return {_zapisat() ? Itog::zapisano : Itog::ne_zapisalos};
}

UserDict::Itog UserDict::remove_say(std::string_view written) {
    std::string wu = text::to_utf8(norm(written));
    {
        std::lock_guard lk(mu_);
        auto n = std::erase_if(say_rules_, [&](const Para& p) { return p.first == wu; });
        if (n == 0) return {Itog::otkaz};
        proiznoshenie_.reset();
        ++pokolenie_say_;
    }
    return {_zapisat() ? Itog::zapisano : Itog::ne_zapisalos};
}

bool UserDict::fill_defaults() {
    {
        std::lock_guard lk(mu_);
        if (!say_rules_.empty()) return false;
        say_rules_ = DEFAULT_SAY();
        proiznoshenie_.reset();
        ++pokolenie_say_;
    }
    _zapisat();
    return true;
}

namespace {

// Длиннее — раньше; при равной длине — в порядке добавления.
std::vector<UserDict::Para> po_dline(std::vector<UserDict::Para> v) {
    std::stable_sort(v.begin(), v.end(), [](const UserDict::Para& a, const UserDict::Para& b) {
        return text::length(a.first) > text::length(b.first);
    });
    return v;
}

}  // namespace

std::shared_ptr<const UserDict::Sobrannye> UserDict::_sobrat_popravki() const {
    std::vector<Para> spisok;
    unsigned long pok;
    {
        std::lock_guard lk(mu_);
        if (popravki_) return popravki_;
        spisok = rules_;
        pok = pokolenie_rules_;
    }
    auto s = std::make_shared<Sobrannye>();
    for (const auto& [heard, correct] : po_dline(std::move(spisok))) {
        std::u32string h = norm(heard), c = norm(correct);
        auto w = slova(h);
        if (w.empty()) continue;
        std::u32string pat = granitsa_sleva(w.front());
        if (w.size() > 1) {
            for (std::size_t i = 0; i < w.size(); ++i) {
                if (i) pat += U"\\s+";
                pat += text::escape_literal(w[i]);
            }
            pat += granitsa_sprava(w.back());
        } else {
            pat += text::escape_literal(w[0]);
            // Окончание от 0 до 3 букв переносится, только если слово кончается буквой или цифрой.
            if (kak_slovo(w[0].back()))
                pat += U"([А-Яа-яЁёA-Za-z]{0," + std::u32string(1, U'0' + _MAX_TAIL) + U"})\\b";
        }
        bool kak_napisano = text::to_lower(h) == text::to_lower(c) || !s_zaglavnoy(c);
        try {
            s->pravila.push_back({Pattern(pat, Pattern::caseless), c, kak_napisano});
        } catch (const std::exception& e) {
            log_error("Поправка словаря не собралась:", e.what());
        }
    }
    std::lock_guard lk(mu_);
    if (pok == pokolenie_rules_ && !popravki_) popravki_ = s;
    return s;
}

std::shared_ptr<const UserDict::Sobrannye> UserDict::_sobrat_proiznoshenie() const {
    std::vector<Para> spisok;
    unsigned long pok;
    {
        std::lock_guard lk(mu_);
        if (proiznoshenie_) return proiznoshenie_;
        spisok = say_rules_;
        pok = pokolenie_say_;
    }
    auto s = std::make_shared<Sobrannye>();
    for (const auto& [written, spoken] : po_dline(std::move(spisok))) {
        std::u32string w = norm(written);
        if (w.empty()) continue;
        std::u32string pat = granitsa_sleva(w) + text::escape_literal(w) + granitsa_sprava(w);
        try {
            s->pravila.push_back({Pattern(pat, Pattern::caseless), norm(spoken), true});
        } catch (const std::exception& e) {
            log_error("Запись произношения не собралась:", e.what());
        }
    }
    std::lock_guard lk(mu_);
    if (pok == pokolenie_say_ && !proiznoshenie_) proiznoshenie_ = s;
    return s;
}

std::string UserDict::apply(std::string_view text_in) const {
    if (text_in.empty()) return std::string(text_in);
    auto sob = _sobrat_popravki();
    if (sob->pravila.empty()) return std::string(text_in);
    std::u32string s = text::prinyat(text_in);
    // Что вписала одна поправка, другие (более короткие) уже не переписывают:
    // «Иван Петров» → «Иван Петрович» не превратится потом в «Ян Петрович».
    std::vector<char> vpisano(s.size(), 0);
    std::u32string out;
    std::vector<char> vpisano_out;
    Pattern::Match m;
    for (const auto& pr : sob->pravila) {
        std::size_t pos = 0, copied = 0;
        bool bylo = false;
        while (pos < s.size() && pr.p.find(s, pos, m)) {
            std::size_t b = m.begin(), e = m.end();
            if (e == b || std::find(vpisano.begin() + b, vpisano.begin() + e, 1) != vpisano.begin() + e) {
                pos = b + 1;
                continue;
            }
            if (!bylo) {
                bylo = true;
                out.clear();
                vpisano_out.clear();
            }
            out.append(s, copied, b - copied);
            vpisano_out.insert(vpisano_out.end(), vpisano.begin() + copied, vpisano.begin() + b);
            std::u32string rep = pr.zamena;
            rep += m.str(s, 1);
            if (!pr.kak_napisano) rep = _match_case(m.str(s, 0), rep);
            out += rep;
            vpisano_out.insert(vpisano_out.end(), rep.size(), 1);
            copied = pos = e;
        }
        if (!bylo) continue;
        out.append(s, copied, std::u32string::npos);
        vpisano_out.insert(vpisano_out.end(), vpisano.begin() + copied, vpisano.end());
        std::swap(s, out);
        std::swap(vpisano, vpisano_out);
    }
    return text::to_utf8(s);
}

std::string UserDict::apply_say(std::string_view text_in) const {
    std::u32string s = akut_v_plyus(text::prinyat(text_in));
    s = ubrat_razmetku(std::move(s));
    s = udarenie_shaga(std::move(s));
    auto sob = _sobrat_proiznoshenie();
    if (sob->pravila.empty()) return text::to_utf8(s);
    for (const auto& pr : sob->pravila) {
        s = pr.p.replace(s, [&pr](const Pattern::Match& m, std::u32string_view subj, std::u32string& out) {
            const std::u32string& rep = pr.zamena;
            if (rep.empty()) return;
            // Вставленное слово отделяется от соседнего слова пробелом:
            // «100₽» → «100 рублей».
            if (!out.empty() && kak_slovo(out.back()) && kak_slovo(rep.front())) out += U' ';
            out += rep;
            if (m.end() < subj.size() && kak_slovo(subj[m.end()]) && kak_slovo(rep.back())) out += U' ';
        });
    }
    s = akut_v_plyus(s);
    return text::to_utf8(zaglavnye_v_udareniya(s));
}

std::string _ubrat_razmetku(std::string_view t) {
    return text::to_utf8(ubrat_razmetku(text::prinyat(t)));
}

std::string _udarenie_shaga(std::string_view t) {
    return text::to_utf8(udarenie_shaga(text::prinyat(t)));
}

std::string _zaglavnye_v_udareniya(std::string_view t) {
    return text::to_utf8(zaglavnye_v_udareniya(text::prinyat(t)));
}

}  // namespace lad
