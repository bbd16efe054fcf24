#include "platform/fake/websocket_fake.h"

#include <optional>

namespace lad::platform {

class FakeWebSocket final : public WebSocket {
  public:
    FakeWebSocket(FakeWebSocketClient& c, FakeWsSzenariy s) : c_(c), s_(std::move(s)) {}
    void send_text(const std::string& text) override {
        std::lock_guard lock(c_.mu_);
        c_.otpravleno_.push_back(text);
    }
    WsSoobshchenie receive() override {
        if (i_ < s_.otvety.size()) return s_.otvety[i_++];
        if (s_.potom.empty()) throw WsOshibka("приём не удался: время вышло", true);
        throw WsOshibka(s_.potom);
    }
    void close() override {}

  private:
    FakeWebSocketClient& c_;
    FakeWsSzenariy s_;
    std::size_t i_ = 0;
};

void FakeWebSocketClient::dobavit(FakeWsSzenariy s) {
    std::lock_guard lock(mu_);
    ochered_.push_back(std::move(s));
}

void FakeWebSocketClient::vsegda(FakeWsSzenariy s) {
    std::lock_guard lock(mu_);
    vsegda_ = std::move(s);
}

std::unique_ptr<WebSocket> FakeWebSocketClient::connect(const std::string& url, const WsZagolovki&, WsSrok) {
    FakeWsSzenariy s;
    {
        std::lock_guard lock(mu_);
        ++podklyucheniy_;
        adresa_.push_back(url);
        if (!ochered_.empty()) {
            s = std::move(ochered_.front());
            ochered_.pop_front();
        } else if (vsegda_) {
            s = *vsegda_;
        } else {
            s.otkaz = "не удалось подключиться: нет сценария";
        }
    }
    if (!s.otkaz.empty()) throw WsOshibka(s.otkaz);
    return std::make_unique<FakeWebSocket>(*this, std::move(s));
}

int FakeWebSocketClient::podklyucheniy() const {
    std::lock_guard lock(mu_);
    return podklyucheniy_;
}

std::vector<std::string> FakeWebSocketClient::adresa() const {
    std::lock_guard lock(mu_);
    return adresa_;
}

std::vector<std::string> FakeWebSocketClient::otpravleno() const {
    std::lock_guard lock(mu_);
    return otpravleno_;
}

}  // namespace lad::platform
