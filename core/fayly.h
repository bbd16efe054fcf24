// Запись файлов с данными пользователя.
#pragma once

#include <filesystem>
#include <string>

namespace lad {

// Запись файла целиком: временный файл рядом, fsync, переименование — сбой
// или полный диск не оставляют испорченного файла. Ошибка — std::runtime_error.
void write_file_atomic(const std::filesystem::path& path, const std::string& data, int mode = 0600);

// Файл целиком, как есть (байты). Не открылся или не дочитан — std::runtime_error
// с путём.
std::string read_file(const std::filesystem::path& path);

}  // namespace lad
