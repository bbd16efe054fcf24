// Русский текст изнутри: UTF-8 на границах, кодовые точки внутри, регистр и
// NFC по одной кодовой точке (utf8proc), шаблоны PCRE2 (32 бита, UTF+UCP, JIT,
// предел совпадений) и мера похожести двух текстов.
//
// Все длины, пределы и позиции здесь — в символах (кодовых точках), не в байтах.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lad::text {

// ---- UTF-8 ⇄ кодовые точки ----

// Разбирает UTF-8; неправильные байты и суррогаты становятся U+FFFD.
std::u32string from_utf8(std::string_view s);
std::string to_utf8(std::u32string_view s);
// Правильный ли это UTF-8 (без суррогатов и лишних байтов).
bool valid_utf8(std::string_view s);
// Число символов в тексте UTF-8.
std::size_t length(std::string_view s);

// NFC. Текст, в котором нечего составлять, возвращается сразу.
std::u32string nfc(std::u32string_view s);
// Вход функций текста: разбор UTF-8 и NFC.
std::u32string prinyat(std::string_view utf8);

// ---- Символы ----

char32_t lower(char32_t c);
char32_t upper(char32_t c);
std::u32string to_lower(std::u32string_view s);
std::u32string to_upper(std::u32string_view s);
bool is_upper(char32_t c);
bool is_lower(char32_t c);
bool is_letter(char32_t c);
bool is_digit(char32_t c);  // любая десятичная цифра Юникода
// Буква, цифра (любого числового разряда) или подчёркивание — как \w шаблонов.
bool is_word_char(char32_t c);
// Пробельный символ Юникода (как str.isspace).
bool is_space(char32_t c);
// Русская буква: А–Я, а–я, Ё, ё.
bool is_russian_letter(char32_t c);
// Латинская буква A–Z, a–z.
bool is_latin_letter(char32_t c);

// Обрезка пробельных символов с краёв.
std::u32string_view trim(std::u32string_view s);
// Нижний регистр и «ё» → «е».
std::u32string lower_bez_yo(std::u32string_view s);
// Есть ли в тексте буква, цифра или подчёркивание.
bool has_word_char(std::string_view utf8);
// Текст с точкой в конце, если знака в конце нет (пробелы в конце уходят).
std::string add_period(std::string_view utf8);

// ---- Шаблоны ----

// Текст, который шаблон PCRE2 читает буквально (каждый знак экранирован).
std::u32string escape_literal(std::u32string_view literal);

// Скомпилированный шаблон PCRE2 (32 бита, UTF, UCP, JIT). Собирается один раз,
// потом безопасен из любых потоков. Ошибка шаблона — std::invalid_argument.
// Превышение предела совпадений считается «совпадений больше нет» и пишется
// в журнал.
class Pattern {
  public:
    enum Flag : unsigned { caseless = 1, multiline = 2, dotall = 4 };

    explicit Pattern(std::u32string_view pattern, unsigned flags = 0);
    explicit Pattern(std::string_view utf8_pattern, unsigned flags = 0);
    explicit Pattern(const char* utf8_pattern, unsigned flags = 0)
        : Pattern(std::string_view(utf8_pattern), flags) {}
    ~Pattern();
    Pattern(Pattern&&) noexcept;
    Pattern& operator=(Pattern&&) noexcept;
    Pattern(const Pattern&) = delete;
    Pattern& operator=(const Pattern&) = delete;

    struct Match {
        static constexpr std::size_t npos = static_cast<std::size_t>(-1);
        // Пары [начало, конец) по группам; 0 — всё совпадение; npos — группа не участвовала.
        std::vector<std::pair<std::size_t, std::size_t>> groups;
        std::size_t begin() const { return groups[0].first; }
        std::size_t end() const { return groups[0].second; }
        bool has(std::size_t g) const { return g < groups.size() && groups[g].first != npos; }
        std::u32string_view str(std::u32string_view subject, std::size_t g = 0) const {
            if (!has(g)) return {};
            return subject.substr(groups[g].first, groups[g].second - groups[g].first);
        }
    };

    // Ищет совпадение не раньше start. Текст должен быть правильным (как из from_utf8).
    bool find(std::u32string_view subject, std::size_t start, Match& m) const;
    bool contains(std::u32string_view subject) const;

    // Замена всех совпадений: add дописывает замену в out. Текст без
    // совпадений возвращается копией; changed (если дан) говорит, было ли что менять.
    using Zamena = std::function<void(const Match&, std::u32string_view subject, std::u32string& out)>;
    std::u32string replace(std::u32string_view subject, const Zamena& add, bool* changed = nullptr) const;
    // Замена всех совпадений буквальным текстом (ни «$», ни «\» не особые).
    std::u32string replace_literal(std::u32string_view subject, std::u32string_view replacement) const;
    // Замена всех совпадений текстом группы g.
    std::u32string replace_group(std::u32string_view subject, std::size_t g) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---- Мера похожести ----

// 2·M / (длина a + длина b), M — символы в общих кусках при сопоставлении
// Рэтклиффа–Обершелпа. Если в b 200 символов и больше, символы, встречающиеся
// в b чаще (длина b / 100 + 1) раз, могут продлить кусок, но не начать его.
// Два пустых текста дают 1.
double ratio(std::u32string_view a, std::u32string_view b);
double ratio(std::string_view a_utf8, std::string_view b_utf8);
// То же над списками: каждый элемент — один знак, без правила 200.
double ratio(const std::vector<std::string>& a, const std::vector<std::string>& b);
double ratio(const std::vector<std::u32string>& a, const std::vector<std::u32string>& b);

}  // namespace lad::text
