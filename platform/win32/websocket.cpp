// WebSocket Win32: вызовы WinHTTP (WinHttpWebSocket*). Срок соединения
// переводится в пределы ожидания WinHTTP перед каждой операцией; проверка
// сертификатов — системная, её флаги не трогаются.
#include "platform/websocket.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <string>

#include "platform/win32/utf16.h"

namespace lad::platform {
namespace {

struct Ruchka {
    HINTERNET h = nullptr;
    Ruchka() = default;
    explicit Ruchka(HINTERNET x) : h(x) {}
    Ruchka(const Ruchka&) = delete;
    Ruchka& operator=(const Ruchka&) = delete;
    ~Ruchka() {
        if (h) WinHttpCloseHandle(h);
    }
};

[[noreturn]] void oshibka(const char* chto, DWORD kod) {
    bool timeout = kod == ERROR_WINHTTP_TIMEOUT;
    throw WsOshibka(
        std::string(chto) + (timeout ? ": время вышло" : ": ошибка WinHTTP " + std::to_string(kod)), timeout);
}

int ostalos_ms(WsSrok deadline) {
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (ms <= 0) throw WsOshibka("время вышло", true);
    return static_cast<int>(std::min<long long>(ms, 0x7fffffff));
}

void srok(HINTERNET h, WsSrok deadline) {
    int ms = ostalos_ms(deadline);
    WinHttpSetTimeouts(h, ms, ms, ms, ms);
}

class WinSocket final : public WebSocket {
  public:
    WinSocket(HINTERNET session, HINTERNET connection, HINTERNET ws, WsSrok deadline)
        : session_(session), connection_(connection), ws_(ws), deadline_(deadline) {}

    void send_text(const std::string& text) override {
        srok(ws_.h, deadline_);
        DWORD r = WinHttpWebSocketSend(ws_.h, WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                                       const_cast<char*>(text.data()), static_cast<DWORD>(text.size()));
        if (r != NO_ERROR) oshibka("отправка не удалась", r);
    }

    WsSoobshchenie receive() override {
        WsSoobshchenie m;
        char buf[16384];
        for (;;) {
            srok(ws_.h, deadline_);
            DWORD got = 0;
            WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
            DWORD r = WinHttpWebSocketReceive(ws_.h, buf, sizeof buf, &got, &type);
            if (r != NO_ERROR) oshibka("приём не удался", r);
            if (type == WINHTTP_WEB_SOCKET_CLOSE_BUFFER_TYPE) throw WsOshibka("сервер закрыл соединение");
            m.data.append(buf, got);
            m.binary = type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE ||
                       type == WINHTTP_WEB_SOCKET_BINARY_FRAGMENT_BUFFER_TYPE;
            if (type == WINHTTP_WEB_SOCKET_BINARY_MESSAGE_BUFFER_TYPE ||
                type == WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE)
                return m;
        }
    }

    void close() override {
        if (!ws_.h) return;
        try {
            srok(ws_.h, deadline_);
            WinHttpWebSocketClose(ws_.h, WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS, nullptr, 0);
        } catch (const WsOshibka&) {
        }
    }

  private:
    Ruchka session_, connection_, ws_;
    WsSrok deadline_;
};

class WinClient final : public WebSocketClient {
  public:
    std::unique_ptr<WebSocket> connect(const std::string& url, const WsZagolovki& headers,
                                       WsSrok deadline) override {
        WsAdres a = razobrat_ws_adres(url);
        Ruchka session(WinHttpOpen(L"Ladoslov", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, 0));
        if (!session.h) oshibka("WinHTTP не открылся", GetLastError());
        srok(session.h, deadline);
        Ruchka connection(WinHttpConnect(session.h, v_utf16(a.host).c_str(),
                                         static_cast<INTERNET_PORT>(std::stoi(a.port)), 0));
        if (!connection.h) oshibka("не удалось подключиться", GetLastError());
        Ruchka request(WinHttpOpenRequest(connection.h, L"GET", v_utf16(a.target).c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          WINHTTP_FLAG_SECURE));
        if (!request.h) oshibka("запрос не создан", GetLastError());
        if (!WinHttpSetOption(request.h, WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0))
            oshibka("переход на WebSocket не задан", GetLastError());
        std::wstring extra;
        for (const auto& [k, v] : headers) extra += v_utf16(k) + L": " + v_utf16(v) + L"\r\n";
        srok(request.h, deadline);
        if (!WinHttpSendRequest(request.h, extra.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extra.c_str(),
                                static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
            oshibka("не удалось подключиться", GetLastError());
        if (!WinHttpReceiveResponse(request.h, nullptr))
            oshibka("переход на WebSocket не удался", GetLastError());
        DWORD status = 0, size = sizeof status;
        WinHttpQueryHeaders(request.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
        if (status != 101)
            throw WsOshibka("сервер отказал в подключении (HTTP " + std::to_string(status) + ")");
        HINTERNET ws = WinHttpWebSocketCompleteUpgrade(request.h, 0);
        if (!ws) oshibka("переход на WebSocket не удался", GetLastError());
        auto s = std::make_unique<WinSocket>(session.h, connection.h, ws, deadline);
        session.h = connection.h = nullptr;
        return s;
    }
};

}  // namespace

std::shared_ptr<WebSocketClient> system_websocket(const std::string&) {
    return std::make_shared<WinClient>();
}

}  // namespace lad::platform
