// Запись файлов с данными пользователя.
#pragma once

#include <filesystem>
#include <string>

namespace lad {

// Запись файла целиком: временный файл рядом, fsync, переименование — сбой
// или полный диск не оставляют испорченного файла. Ошибка — std::runtime_error.
void write_file_atomic(const std::filesystem::path& path, const std::string& data, int mode = 0600);

}  // namespace lad
