#include "tls_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdio>
#include <set>
#include <stdexcept>

namespace lad::test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

void sdelat_sertifikat(const std::filesystem::path& cert, const std::filesystem::path& key) {
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    if (!pkey) throw std::runtime_error("ключ не создан");
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, pkey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"),
                               -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    for (auto [nid, val] : {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
                            std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, val);
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(x, pkey, EVP_sha256());
    FILE* f = std::fopen(cert.c_str(), "wb");
    PEM_write_X509(f, x);
    std::fclose(f);
    f = std::fopen(key.c_str(), "wb");
    PEM_write_PrivateKey(f, pkey, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    X509_free(x);
    EVP_PKEY_free(pkey);
}

struct TlsServer::Impl {
    net::io_context ioc;
    ssl::context ctx{ssl::context::tls_server};
    tcp::acceptor acceptor{ioc};
    std::mutex fd_mu;
    std::set<int> fds;
};

TlsServer::TlsServer(const std::filesystem::path& dir)
    : cert_(dir / "cert.pem"), key_(dir / "key.pem"), impl_(std::make_unique<Impl>()) {
    sdelat_sertifikat(cert_, key_);
    impl_->ctx.use_certificate_chain_file(cert_.string());
    impl_->ctx.use_private_key_file(key_.string(), ssl::context::pem);
    tcp::endpoint ep(net::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(ep.protocol());
    impl_->acceptor.set_option(net::socket_base::reuse_address(true));
    impl_->acceptor.bind(ep);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();
    acceptor_ = std::thread([this] { prinimat(); });
}

TlsServer::~TlsServer() {
    stop_ = true;
    cv_.notify_all();
    {
        // Будим accept подключением к себе.
        net::io_context ioc;
        tcp::socket s(ioc);
        beast::error_code ec;
        s.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)), ec);
    }
    acceptor_.join();
    {
        std::lock_guard lock(impl_->fd_mu);
        for (int fd : impl_->fds) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : rabota_) t.join();
}

std::string TlsServer::url() const {
    return "wss://localhost:" + std::to_string(port_) + "/chtenie";
}

void TlsServer::set_mp3(std::string mp3) {
    std::lock_guard lock(mu_);
    mp3_ = std::move(mp3);
}

void TlsServer::set_mp3_po_zaprosu(std::function<std::string(const std::string&)> f) {
    std::lock_guard lock(mu_);
    mp3_po_zaprosu_ = std::move(f);
}

void TlsServer::set_povedenie_po_zaprosu(std::function<Povedenie(const std::string&)> f) {
    std::lock_guard lock(mu_);
    povedenie_po_zaprosu_ = std::move(f);
}

void TlsServer::dobavit(Povedenie p) {
    std::lock_guard lock(mu_);
    ochered_.push_back(p);
}

void TlsServer::po_umolchaniyu(Povedenie p) {
    std::lock_guard lock(mu_);
    po_umolchaniyu_ = p;
}

int TlsServer::podklyucheniy() const {
    std::lock_guard lock(mu_);
    return static_cast<int>(zapisi_.size());
}

std::vector<Podklyuchenie> TlsServer::zapisi() const {
    std::lock_guard lock(mu_);
    return zapisi_;
}

bool TlsServer::zhdat_podklyucheniy(int n, double secs) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::duration<double>(secs),
                        [&] { return static_cast<int>(zapisi_.size()) >= n; });
}

void TlsServer::prinimat() {
    while (!stop_) {
        beast::error_code ec;
        tcp::socket s(impl_->ioc);
        impl_->acceptor.accept(s, ec);
        if (ec || stop_) break;
        Povedenie p;
        std::size_t nomer;
        {
            std::lock_guard lock(mu_);
            if (!ochered_.empty()) {
                p = ochered_.front();
                ochered_.pop_front();
            } else {
                p = po_umolchaniyu_;
            }
            nomer = zapisi_.size();
            zapisi_.emplace_back();
        }
        cv_.notify_all();
        int fd = s.release();
        {
            std::lock_guard lock(impl_->fd_mu);
            impl_->fds.insert(fd);
        }
        rabota_.emplace_back([this, fd, p, nomer] { obsluzhit(fd, p, nomer); });
    }
}

namespace {

std::string kadr_zvuka(const std::string& chunk) {
    std::string h = "X-RequestId:1\r\nContent-Type:audio/mpeg\r\nX-StreamId:1\r\nPath:audio\r\n";
    std::string out;
    out += static_cast<char>(h.size() >> 8);
    out += static_cast<char>(h.size() & 0xff);
    return out + h + chunk;
}

std::string kadr_teksta(const std::string& path, const std::string& body) {
    return "X-RequestId:1\r\nContent-Type:application/json; charset=utf-8\r\nPath:" + path + "\r\n\r\n" +
           body;
}

}  // namespace

void TlsServer::obsluzhit(int fd, Povedenie p, std::size_t nomer) {
    try {
        net::io_context ioc;
        beast::ssl_stream<tcp::socket> tls(tcp::socket(ioc, tcp::v4(), fd), impl_->ctx);
        tls.next_layer().set_option(tcp::no_delay(true));
        // Снимаем fd с учёта до закрытия сокета: номер может достаться другому.
        struct Uchet {
            Impl& impl;
            int fd;
            ~Uchet() {
                std::lock_guard lock(impl.fd_mu);
                impl.fds.erase(fd);
            }
        } uchet{*impl_, fd};
        tls.handshake(ssl::stream_base::server);
        beast::flat_buffer buf;
        http::request<http::string_body> req;
        http::read(tls, buf, req);
        {
            std::lock_guard lock(mu_);
            zapisi_[nomer].target = std::string(req.target());
            zapisi_[nomer].origin = std::string(req[http::field::origin]);
        }
        if (p == Povedenie::OTKAZ_403) {
            http::response<http::string_body> res{http::status::forbidden, req.version()};
            res.body() = "нельзя";
            res.prepare_payload();
            http::write(tls, res);
            return;
        }
        websocket::stream<beast::ssl_stream<tcp::socket>&> ws(tls);
        ws.accept(req);
        for (int i = 0; i < 2; ++i) {
            beast::flat_buffer b;
            ws.read(b);
            std::lock_guard lock(mu_);
            zapisi_[nomer].kadry.push_back(beast::buffers_to_string(b.data()));
        }
        std::string mp3;
        {
            std::lock_guard lock(mu_);
            const std::string& ssml = zapisi_[nomer].kadry[1];
            if (povedenie_po_zaprosu_) p = povedenie_po_zaprosu_(ssml);
            mp3 = mp3_po_zaprosu_ ? mp3_po_zaprosu_(ssml) : mp3_;
        }
        cv_.notify_all();
        if (p == Povedenie::ZAVIS) {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return stop_.load(); });
            return;
        }
        ws.text(true);
        ws.write(net::buffer(kadr_teksta("turn.start", "{}")));
        if (p == Povedenie::ZAKRYT_POSLE_START) {
            ws.close(websocket::close_code::normal);
            return;
        }
        ws.write(net::buffer(kadr_teksta("audio.metadata", "{\"Metadata\":[]}")));
        ws.binary(true);
        if (p == Povedenie::STRUYKA) {
            for (std::size_t i = 0; !stop_ && i < mp3.size(); i += 64) {
                ws.write(net::buffer(kadr_zvuka(mp3.substr(i, 64))));
                std::unique_lock lock(mu_);
                cv_.wait_for(lock, std::chrono::milliseconds(200), [&] { return stop_.load(); });
            }
            return;
        }
        if (p != Povedenie::BEZ_ZVUKA) {
            for (std::size_t i = 0; i < mp3.size(); i += 4096) {
                ws.write(net::buffer(kadr_zvuka(mp3.substr(i, 4096))));
                if (p == Povedenie::ZAKRYT_V_ZVUKE) {
                    ws.close(websocket::close_code::normal);
                    return;
                }
            }
        }
        ws.text(true);
        ws.write(net::buffer(kadr_teksta("turn.end", "{}")));
        beast::flat_buffer b;
        beast::error_code ec;
        ws.read(b, ec);  // клиент закрывает
    } catch (const std::exception&) {
        // клиент ушёл раньше — это и проверяется
    }
}

}  // namespace lad::test
