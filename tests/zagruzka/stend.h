// Стенд загрузчика: временная папка программы, служба пакетов на 127.0.0.1,
// архивы, записанные libzip, и сон-подделка, которая только записывает паузы.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "server/sluzhba.h"
#include "zagruzka/zagruzka.h"

namespace lad::test {

// Член архива: имя, данные; unix_mode — внешние атрибуты Unix (0 — без них).
struct Chlen {
    std::string name;
    std::string data;
    unsigned unix_mode = 0;
};
// Архив ZIP из членов (без сжатия, если store); файл — с диска (from), если задан.
void napisat_zip(const std::filesystem::path& path, const std::vector<Chlen>& chleny, bool store = true);
void dobavit_papku(const std::filesystem::path& zip, const std::filesystem::path& papka,
                   const std::string& prefix);

// Служба по https на 127.0.0.1 (запущена) с папкой пакетов d/data и
// самоподписанным сертификатом, сделанным openssl: d/cert.pem, d/key.pem.
// nullptr — сертификат не сделался.
std::unique_ptr<sluzhba::Sluzhba> sluzhba_https(const std::filesystem::path& d);

std::string sluchaynye_bayty(std::size_t n, unsigned seed);
std::string prochitat(const std::filesystem::path& p);
void zapisat(const std::filesystem::path& p, const std::string& data);

class Stend {
  public:
    Stend();
    ~Stend();

    // Кладёт архив на службу и в манифест (как пакет name).
    Paket dobavit(const std::string& name, const std::string& file, const std::string& when = "always");
    // Манифест службы из всего добавленного.
    void napisat_manifest();
    Zagruzka& zagruzka();

    std::filesystem::path koren, app, data;
    std::unique_ptr<sluzhba::Sluzhba> sluzhba;
    std::vector<double> pauzy;
    std::function<void()> v_pauze;  // зовётся на каждой паузе (до записи)
    std::vector<std::string> zhurnal;
    std::vector<Paket> pakety;
    std::function<std::optional<std::uint64_t>(const std::filesystem::path&)> svobodno;
    bool nvidia = false;

  private:
    std::mutex mu_;
    std::unique_ptr<Zagruzka> z_;
};

}  // namespace lad::test
