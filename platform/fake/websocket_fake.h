// Подделка WebSocket для проверок: каждое подключение идёт по своему
// сценарию (ответы по порядку, затем ошибка или тишина); отправленное
// записывается.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/websocket.h"

namespace lad::platform {

struct FakeWsSzenariy {
    // Отказ уже при подключении (текст ошибки); пусто — подключается.
    std::string otkaz;
    // Что придёт в ответ: сообщения по порядку после второго отправленного.
    std::vector<WsSoobshchenie> otvety;
    // Когда ответы кончились: текст ошибки приёма; пусто — «время вышло».
    std::string potom;
};

class FakeWebSocketClient final : public WebSocketClient {
  public:
    // Сценарий следующего подключения; без сценариев — отказ.
    void dobavit(FakeWsSzenariy s);
    // Сценарий для всех подключений, когда очередь пуста.
    void vsegda(FakeWsSzenariy s);
    std::unique_ptr<WebSocket> connect(const std::string& url, const WsZagolovki& headers,
                                       WsSrok deadline) override;

    int podklyucheniy() const;
    std::vector<std::string> adresa() const;
    // Отправленные тексты всех подключений по порядку.
    std::vector<std::string> otpravleno() const;

  private:
    friend class FakeWebSocket;
    mutable std::mutex mu_;
    std::deque<FakeWsSzenariy> ochered_;
    std::optional<FakeWsSzenariy> vsegda_;
    int podklyucheniy_ = 0;
    std::vector<std::string> adresa_;
    std::vector<std::string> otpravleno_;
};

}  // namespace lad::platform
