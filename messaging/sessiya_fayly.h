// Файлы сессии, закрытые от других пользователей компьютера: в Linux —
// права 0700/0600, в Windows — список доступа только для себя. Папку
// сессии готовит podgotovit_papku (sessiya.h), она тоже здесь.
#pragma once

#include <filesystem>
#include <string>

namespace lad::tg {

// Домашняя папка пользователя; нет — текущая.
std::filesystem::path domashnyaya_papka();

// Новый файл только для себя: временный файл рядом создаётся заново
// (не поверх чужого), пишется, сбрасывается на диск и переименовывается.
void zapisat_lichnyy(const std::filesystem::path& put, const std::string& s);

// Доступ к существующему файлу — только себе (сбой не мешает).
void zakryt_fayl(const std::filesystem::path& put);

// Путь как UTF-8 (для TDLib и журнала).
std::string v_utf8(const std::filesystem::path& p);

}  // namespace lad::tg
