// WebSocket-клиент поверх TLS: подключение по адресу wss:// с заголовками и
// сроком, отправка текста, приём текстового или двоичного сообщения, закрытие.
// Все операции одного соединения идут в потоке вызывающего и укладываются в
// срок, данный при подключении. Ошибки — std::runtime_error с русским текстом.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lad::platform {

using WsSrok = std::chrono::steady_clock::time_point;
using WsZagolovki = std::vector<std::pair<std::string, std::string>>;

struct WsSoobshchenie {
    bool binary = false;
    std::string data;
};

// Ошибка соединения; timeout — вышел срок.
struct WsOshibka : std::runtime_error {
    WsOshibka(const std::string& what, bool timeout = false) : std::runtime_error(what), timeout(timeout) {}
    bool timeout;
};

class WebSocket {
  public:
    virtual ~WebSocket() = default;
    virtual void send_text(const std::string& text) = 0;
    // Следующее сообщение целиком. Закрытие собеседником, обрыв и срок — WsOshibka.
    virtual WsSoobshchenie receive() = 0;
    // Вежливое закрытие; ошибки молча.
    virtual void close() = 0;
};

class WebSocketClient {
  public:
    virtual ~WebSocketClient() = default;
    // Отказ сервера при переходе на WebSocket — WsOshibka с кодом HTTP в тексте.
    virtual std::unique_ptr<WebSocket> connect(const std::string& url, const WsZagolovki& headers,
                                               WsSrok deadline) = 0;
};

// Настоящий клиент системы. Сертификаты проверяются по системному хранилищу
// вместе с именем узла; extra_ca_file добавляет свой доверенный сертификат
// (проверки), проверка не отключается никогда.
std::shared_ptr<WebSocketClient> system_websocket(const std::string& extra_ca_file = "");

// Части адреса wss://host[:port]/path?query. Не тот вид — WsOshibka.
struct WsAdres {
    std::string host;
    std::string port;
    std::string target;  // путь с запросом, «/» если пусто
};
inline WsAdres razobrat_ws_adres(const std::string& url) {
    const std::string shema = "wss://";
    if (url.rfind(shema, 0) != 0) throw WsOshibka("адрес WebSocket должен начинаться с wss://");
    std::string rest = url.substr(shema.size());
    auto slash = rest.find_first_of("/?");
    std::string hostport = rest.substr(0, slash);
    WsAdres a;
    a.target = slash == std::string::npos ? "/" : rest.substr(slash);
    if (a.target[0] == '?') a.target = "/" + a.target;
    auto colon = hostport.rfind(':');
    if (colon != std::string::npos && hostport.find(']', colon) == std::string::npos) {
        a.host = hostport.substr(0, colon);
        a.port = hostport.substr(colon + 1);
    } else {
        a.host = hostport;
        a.port = "443";
    }
    if (a.host.size() > 2 && a.host.front() == '[' && a.host.back() == ']')
        a.host = a.host.substr(1, a.host.size() - 2);
    bool port_ok =
        !a.port.empty() && a.port.size() <= 5 && a.port.find_first_not_of("0123456789") == std::string::npos;
    if (a.host.empty() || !port_ok) throw WsOshibka("неверный адрес WebSocket: " + url);
    return a;
}

}  // namespace lad::platform
