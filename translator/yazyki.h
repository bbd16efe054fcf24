// Языки перевода: таблица кодов NLLB с русскими названиями и угадывание языка
// текста по буквам. Чистые функции, из любого потока.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lad {

struct Yazyk {
    std::string_view code;  // код NLLB — имя языка во всей программе
    std::string_view name;  // как его видит пользователь
};

// Двадцать языков в порядке списков настроек и панели.
inline constexpr std::array<Yazyk, 20> LANGUAGES{{
    {"rus_Cyrl", "Русский"},       {"eng_Latn", "Английский"},
    {"ind_Latn", "Индонезийский"}, {"zho_Hans", "Китайский (упрощённый)"},
    {"deu_Latn", "Немецкий"},      {"fra_Latn", "Французский"},
    {"spa_Latn", "Испанский"},     {"ita_Latn", "Итальянский"},
    {"tur_Latn", "Турецкий"},      {"por_Latn", "Португальский"},
    {"pol_Latn", "Польский"},      {"ukr_Cyrl", "Украинский"},
    {"ara_Arab", "Арабский"},      {"jpn_Jpan", "Японский"},
    {"kor_Hang", "Корейский"},     {"hin_Deva", "Хинди"},
    {"vie_Latn", "Вьетнамский"},   {"tha_Thai", "Тайский"},
    {"nld_Latn", "Нидерландский"}, {"ces_Latn", "Чешский"},
}};

const std::map<std::string, std::string, std::less<>>& NAME_BY_CODE();
const std::map<std::string, std::string, std::less<>>& CODE_BY_NAME();

// Письменности, которые отличают язык сразу (порядок решает ничьи).
struct Pismennost {
    std::string_view code;
    // Диапазоны кодовых точек, включительно.
    std::vector<std::pair<char32_t, char32_t>> bukvy;
};
const std::vector<Pismennost>& SCRIPTS_();

// Частые слова, по которым различаются языки на латинице.
const std::vector<std::pair<std::string, std::vector<std::string>>>& STOPWORDS_();

// Код NLLB по буквам текста.
std::string guess_source_lang(std::string_view text);
// Уточняет язык на латинице по частым словам и паре пользователя.
std::string refine_latin(std::string_view text, std::string_view code, std::string_view mine,
                         std::string_view theirs);
// (источник, цель) для пары: мой язык уходит к собеседнику, любой другой — ко мне.
std::pair<std::string, std::string> pick_pair(std::string_view text, std::string_view mine,
                                              std::string_view theirs);

// Фразы одной строки для модели; длины считаются в символах.
std::vector<std::string> split_sentences(std::string_view line, size_t limit = 350);

}  // namespace lad
