// Словарь имён клавиш для сочетаний: синонимы, общие модификаторы и
// сведение имени события к общему модификатору. Регистр букв (латиница и
// кириллица) не важен.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace lad::klavishi {

// Общие модификаторы в принятом порядке: каждый означает и левую, и правую
// клавишу.
inline constexpr std::array<std::string_view, 4> GENERIC_MODS = {"ctrl", "alt", "shift", "windows"};

// Имя события → общий модификатор (MOD_NORMALIZE); прочие имена остаются
// как есть (возвращается тот же вид на name). Имя уже в нижнем регистре.
std::string_view mod_normalize(std::string_view name);
// Имя есть в таблице модификаторов ("right ctrl", "alt gr", "ctrl"…).
bool is_modifier_name(std::string_view name);
bool is_generic_mod(std::string_view name);
// Место общего модификатора в GENERIC_MODS; -1 — не общий.
int generic_mod_index(std::string_view name);

// Синонимы частей сочетания: "win", "cmd", "super" → "windows",
// "control" → "ctrl".
std::string apply_alias(std::string_view name);

// Нижний и верхний регистр UTF-8 для латиницы, кириллицы и латиницы-1.
std::string utf8_lower(std::string_view s);
std::string utf8_upper(std::string_view s);
// Без пробелов по краям.
std::string trim(std::string_view s);

}  // namespace lad::klavishi
