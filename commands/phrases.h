// Фразы голосовых команд: встроенная таблица, свои фразы человека, разбор
// одной фразы в действие; ответ в Телеграм из той же фразы; точка в конце.
// Всё чистое (читаются только текущие настройки), из любого потока.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lad {

using KomandyFrazy = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Действие → фразы (строчные, «е» вместо «ё»); порядок — порядок поиска.
const KomandyFrazy& VOICE_COMMANDS();
// Действия, которые узнаются только точным совпадением (пока ни одного).
const std::vector<std::string>& EXACT_ONLY();

// Действие для распознанной фразы или ничего. Свои фразы (svoi_komandy)
// читаются из текущих настроек при каждом вызове.
std::optional<std::string> voice_command(std::string_view text);
// Ответ, сказанный вместе с командой «ответь … в телеграм …», или пустая строка.
std::string otvet_posle_komandy(std::string_view text);
// Свои фразы из текущих настроек в виде для сравнения.
KomandyFrazy _svoi_komandy();
// Приведение фразы к виду для сравнения: строчные, «ё» → «е», знаки
// .,!?…;:- → пробел, пробелы схлопнуты.
std::string _normalizovat_frazu(std::string_view text);

}  // namespace lad
