// Запись файлов с данными пользователя.
#pragma once

#include <filesystem>
#include <string>

namespace lad {

// Запись файла целиком: временный файл рядом, fsync, переименование — сбой
// или полный диск не оставляют испорченного файла. Если path — символьная
// ссылка, пишется файл, на который она указывает (временный файл — в его
// папке), а ссылка остаётся ссылкой. Ошибка — std::runtime_error.
void write_file_atomic(const std::filesystem::path& path, const std::string& data, int mode = 0600);

// Файл целиком, как есть (байты). Не открылся или не дочитан — std::runtime_error
// с путём.
std::string read_file(const std::filesystem::path& path);

// Куда отложить испорченный файл: «имя.bad», если занято — «имя.bad2», «имя.bad3»…
// Прежние копии не затираются.
std::filesystem::path svobodnoe_imya_bad(const std::filesystem::path& path);

}  // namespace lad
