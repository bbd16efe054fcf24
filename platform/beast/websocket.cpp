// WebSocket через Boost.Beast поверх Asio и OpenSSL. У каждого соединения
// свой короткий цикл событий в потоке вызывающего: каждая операция идёт,
// пока не закончится или не выйдет общий срок соединения.
#include "platform/websocket.h"

#include <openssl/ssl.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <memory>
#include <mutex>
#include <optional>

namespace lad::platform {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

std::string tekst_oshibki(const beast::error_code& ec) {
    return ec.message();
}

class BeastSocket final : public WebSocket {
  public:
    BeastSocket(std::shared_ptr<ssl::context> ctx, WsSrok deadline)
        : ctx_(std::move(ctx)), deadline_(deadline) {
        ws_.emplace(ioc_, *ctx_);
    }

    ~BeastSocket() override { zakryt_zhestko(); }

    void connect(const WsAdres& a, const WsZagolovki& headers) {
        tcp::resolver resolver(ioc_);
        tcp::resolver::results_type found;
        vypolnit("адрес не найден", [&](auto done) {
            resolver.async_resolve(a.host, a.port,
                                   [&, done](beast::error_code ec, tcp::resolver::results_type r) {
                                       found = r;
                                       done(ec);
                                   });
        });
        auto& tcp_stream = beast::get_lowest_layer(*ws_);
        vypolnit("не удалось подключиться", [&](auto done) {
            tcp_stream.async_connect(found, [done](beast::error_code ec, const tcp::endpoint&) { done(ec); });
        });
        // Мелкие кадры запроса не должны ждать подтверждений (алгоритм Нейгла).
        beast::error_code nd;
        tcp_stream.socket().set_option(tcp::no_delay(true), nd);
        auto& tls = ws_->next_layer();
        // SNI и проверка имени узла в сертификате.
        if (!SSL_set_tlsext_host_name(tls.native_handle(), a.host.c_str()))
            throw WsOshibka("TLS: не задано имя узла");
        tls.set_verify_callback(ssl::host_name_verification(a.host));
        vypolnit("TLS не установлен", [&](auto done) {
            tls.async_handshake(ssl::stream_base::client, [done](beast::error_code ec) { done(ec); });
        });
        ws_->set_option(websocket::stream_base::decorator([headers](websocket::request_type& req) {
            for (const auto& [k, v] : headers) req.set(k, v);
        }));
        std::string host = a.host;
        if (a.port != "443") host += ":" + a.port;
        websocket::response_type res;
        try {
            vypolnit("переход на WebSocket не удался", [&](auto done) {
                ws_->async_handshake(res, host, a.target, [done](beast::error_code ec) { done(ec); });
            });
        } catch (const WsOshibka& e) {
            if (!e.timeout && res.result_int() != 0 && res.result_int() != 101)
                throw WsOshibka("сервер отказал в подключении (HTTP " + std::to_string(res.result_int()) +
                                ")");
            throw;
        }
    }

    void send_text(const std::string& text) override {
        ws_->text(true);
        vypolnit("отправка не удалась", [&](auto done) {
            ws_->async_write(net::buffer(text), [done](beast::error_code ec, std::size_t) { done(ec); });
        });
    }

    WsSoobshchenie receive() override {
        beast::flat_buffer buf;
        vypolnit("приём не удался", [&](auto done) {
            ws_->async_read(buf, [done](beast::error_code ec, std::size_t) { done(ec); });
        });
        WsSoobshchenie m;
        m.binary = ws_->got_binary();
        m.data = beast::buffers_to_string(buf.data());
        return m;
    }

    void close() override {
        if (!ws_ || !ws_->is_open()) return;
        try {
            vypolnit("закрытие", [&](auto done) {
                ws_->async_close(websocket::close_code::normal, [done](beast::error_code ec) { done(ec); });
            });
        } catch (const WsOshibka&) {
        }
        zakryt_zhestko();
    }

  private:
    // Запускает операцию и крутит цикл событий до её конца или до срока.
    template <class Start>
    void vypolnit(const char* chto, Start start) {
        std::optional<beast::error_code> itog;
        start([&itog](beast::error_code ec) { itog = ec; });
        ioc_.restart();
        ioc_.run_until(deadline_);
        if (!itog) {
            zakryt_zhestko();
            ioc_.restart();
            ioc_.run();  // отменённые операции доходят до своих обработчиков
            throw WsOshibka(std::string(chto) + ": время вышло", true);
        }
        if (*itog == websocket::error::closed) throw WsOshibka("сервер закрыл соединение");
        if (*itog) throw WsOshibka(std::string(chto) + ": " + tekst_oshibki(*itog));
    }

    void zakryt_zhestko() {
        if (!ws_) return;
        beast::error_code ec;
        beast::get_lowest_layer(*ws_).socket().close(ec);
    }

    net::io_context ioc_;
    std::shared_ptr<ssl::context> ctx_;
    WsSrok deadline_;
    std::optional<websocket::stream<beast::ssl_stream<beast::tcp_stream>>> ws_;
};

// Контекст TLS один на клиента: системное хранилище читается долго
// (десятки мс), а соединений — по одному на кусок.
class BeastClient final : public WebSocketClient {
  public:
    explicit BeastClient(std::string ca) : ca_(std::move(ca)) {}
    std::unique_ptr<WebSocket> connect(const std::string& url, const WsZagolovki& headers,
                                       WsSrok deadline) override {
        WsAdres a = razobrat_ws_adres(url);
        auto s = std::make_unique<BeastSocket>(kontekst(), deadline);
        s->connect(a, headers);
        return s;
    }

  private:
    std::shared_ptr<ssl::context> kontekst() {
        std::lock_guard lock(mu_);
        if (ctx_) return ctx_;
        auto ctx = std::make_shared<ssl::context>(ssl::context::tls_client);
        beast::error_code ec;
        ctx->set_default_verify_paths(ec);
        if (!ca_.empty()) {
            ctx->load_verify_file(ca_, ec);
            if (ec) throw WsOshibka("не прочитан файл сертификатов " + ca_ + ": " + tekst_oshibki(ec));
        }
        ctx->set_verify_mode(ssl::verify_peer);
        ctx_ = ctx;
        return ctx_;
    }

    std::string ca_;
    std::mutex mu_;
    std::shared_ptr<ssl::context> ctx_;
};

}  // namespace

std::shared_ptr<WebSocketClient> system_websocket(const std::string& extra_ca_file) {
    return std::make_shared<BeastClient>(extra_ca_file);
}

}  // namespace lad::platform
