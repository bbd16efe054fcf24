// Облачный голос: разговор с сервисом чтения вслух по WebSocket. Одна
// попытка — одно соединение: настройки речи, запрос SSML, ответ — MP3.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/config.h"
#include "platform/websocket.h"

namespace lad {

// Адрес сервиса и данные клиента; настройки tts_cloud_* читаются при каждом
// обращении, по умолчанию — значения общедоступных клиентов чтения вслух.
struct OblakoAdres {
    std::string endpoint;
    std::string token;
    std::string version;
    std::string origin;
};
OblakoAdres oblako_adres(const Config& cfg);

// Метка доступа, привязанная ко времени (пятиминутное окно), из токена клиента.
std::string oblako_metka(const std::string& token, std::int64_t unix_seconds);

// Текст для SSML: & < > " ' заменены сущностями, управляющие знаки — пробелами.
std::string ssml_tekst(std::string_view text);
// Имя голоса сервиса допускается только из букв, цифр и дефисов.
bool golos_dopustim(std::string_view voice);
// Запрос SSML целиком (без заголовков сообщения). Недопустимый голос — ошибка.
std::string oblako_ssml(std::string_view text, const std::string& voice, const std::string& rate);

// 32 случайные шестнадцатеричные цифры (идентификатор соединения и запроса).
std::string sluchaynyi_id();

// Одна попытка: весь разговор, от подключения до turn.end, укладывается в
// deadline. Возвращает байты MP3; любой сбой — std::runtime_error с русским текстом.
std::string oblako_zvuk(platform::WebSocketClient& ws, const OblakoAdres& adres, std::string_view text,
                        const std::string& voice, const std::string& rate, platform::WsSrok deadline);

}  // namespace lad
