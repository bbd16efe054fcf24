// Подготовка текста для голоса: чистка (ссылки, смайлики, разметка, знаки),
// числа словами, латиница русскими буквами, нарезка на куски для синтеза.
// Всё чистое, без состояния, из любого потока. Вход и выход — UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lad {

// Чистый текст для любого голоса: одна строка, одиночные пробелы.
std::string dlya_golosa(std::string_view text);
// Ссылки заменены словами («ссылка на Ютуб»), адреса почты не тронуты.
std::string _ubrat_ssylki(std::string_view text);
// Числа, время и номера версий словами (для местного голоса).
std::string numbers_to_words(std::string_view text);
// Латинские слова русскими буквами (для местного голоса).
std::string latinica_russkimi(std::string_view text);
// Куски для синтеза по порядку; никогда не пусто.
std::vector<std::string> split_for_tts(std::string_view text, std::size_t first_max = 120,
                                       std::size_t max_len = 300, std::size_t min_len = 40);

// Целое из цифр словами, именительный падеж (0 … 10^18 − 1); zhenskiy — род
// единиц («одна», «две»). Пусто — не число или слишком большое.
std::optional<std::string> chislo_slovami(std::string_view digits, bool zhenskiy = false);
// Десятичная дробь словами: «3», «5» → «три целых пять десятых».
std::optional<std::string> drob_slovami(std::string_view celye, std::string_view doli);

}  // namespace lad
