// Мелкие системные помощники программы: автозапуск, идентификатор машины.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace lad {

// Строка запуска программы для автозапуска: путь в двойных кавычках, по
// правилам строки Exec файла .desktop (в Windows — как для ключа Run).
std::string autostart_command(const std::filesystem::path& exe);
bool get_autostart();
// Ошибка — исключение с текстом для пользователя.
void set_autostart(bool enabled);

// 32 шестнадцатеричные цифры: SHA-256 от метки и идентификатора машины.
// guid пуст — берутся имя компьютера и имя пользователя.
std::string machine_id_from(const std::optional<std::string>& guid, const std::string& computer,
                            const std::string& user);
std::string machine_id();

}  // namespace lad
