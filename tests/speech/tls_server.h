// Местный сервер чтения вслух для проверок: WebSocket поверх TLS на 127.0.0.1,
// сертификат делается тут же OpenSSL. Каждое подключение идёт по своему
// сценарию; принятые кадры записываются.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lad::test {

enum class Povedenie {
    NORMA,      // звук, потом turn.end
    BEZ_ZVUKA,  // turn.start и turn.end без звука
    ZAKRYT_POSLE_START,
    ZAKRYT_V_ZVUKE,  // часть звука и закрытие
    ZAVIS,           // принял запрос и молчит
    OTKAZ_403,       // отказ при переходе на WebSocket
    STRUYKA,         // звук по капле, дольше любого срока
};

struct Podklyuchenie {
    std::string target;
    std::string origin;
    std::vector<std::string> kadry;  // принятые текстовые кадры
};

class TlsServer {
  public:
    // Сертификат и ключ — в папке dir (cert.pem, key.pem).
    explicit TlsServer(const std::filesystem::path& dir);
    ~TlsServer();

    int port() const { return port_; }
    std::string url() const;  // wss://localhost:port/chtenie
    std::filesystem::path ca_file() const { return cert_; }

    // Что отдавать как звук при NORMA.
    void set_mp3(std::string mp3);
    // Звук по запросу SSML (вместо set_mp3).
    void set_mp3_po_zaprosu(std::function<std::string(const std::string& ssml)> f);
    // Поведение по запросу SSML (вместо очереди); пусто — очередь.
    void set_povedenie_po_zaprosu(std::function<Povedenie(const std::string& ssml)> f);
    // Поведение следующего подключения; без очереди — po_umolchaniyu.
    void dobavit(Povedenie p);
    void po_umolchaniyu(Povedenie p);

    int podklyucheniy() const;
    std::vector<Podklyuchenie> zapisi() const;
    // Ждёт, пока подключений станет хотя бы n (до срока в секундах).
    bool zhdat_podklyucheniy(int n, double secs);

  private:
    struct Impl;
    void prinimat();
    void obsluzhit(int fd, Povedenie p, std::size_t nomer);

    std::filesystem::path cert_, key_;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Povedenie> ochered_;
    Povedenie po_umolchaniyu_ = Povedenie::NORMA;
    std::string mp3_;
    std::function<std::string(const std::string&)> mp3_po_zaprosu_;
    std::function<Povedenie(const std::string&)> povedenie_po_zaprosu_;
    std::vector<Podklyuchenie> zapisi_;
    std::thread acceptor_;
    std::vector<std::thread> rabota_;
};

// Самоподписанный сертификат на localhost и 127.0.0.1.
void sdelat_sertifikat(const std::filesystem::path& cert, const std::filesystem::path& key);

}  // namespace lad::test
