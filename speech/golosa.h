// Таблицы голосов: режимы озвучки, облачные голоса, голос по языку и список
// местных голосов для настроек.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace lad {

using Pary = std::vector<std::pair<std::string, std::string>>;

// Режим tts_engine → описание для настроек.
extern const Pary ENGINES;
// Имя в настройках → голос сервиса.
extern const Pary VOICES;
// Код языка NLLB → облачный голос.
extern const std::map<std::string, std::string> VOICE_BY_LANG;
// Прежние местные голоса, скрытые при установленном голосе Оксана.
extern const std::set<std::string> SKRYTYE_GOLOSA;

// Список местных голосов для настроек (имя → значение). silero — дикторы
// голоса Оксана (код → имя) или пусто, если голос не установлен.
Pary spisok_mestnyh_golosov(const Pary& silero);

}  // namespace lad
