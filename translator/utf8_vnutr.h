// Кодовые точки UTF-8 для правил языка и нарезки фраз (внутреннее).
#pragma once

#include <string>
#include <string_view>

namespace lad::perevod_vnutr {

// Раскладывает UTF-8 на кодовые точки; испорченный байт даёт U+FFFD.
std::u32string v_kody(std::string_view s);
// Собирает UTF-8 из кодовых точек.
std::string v_utf8(std::u32string_view s);
// Пробельный символ в понимании Юникода (как у str.isspace).
bool probel(char32_t c);
// Обрезает пробельные символы по краям.
std::u32string_view obrezat(std::u32string_view s);
std::string obrezat_utf8(std::string_view s);

}  // namespace lad::perevod_vnutr
