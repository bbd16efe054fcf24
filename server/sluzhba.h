// Образцовая служба пакетов: отдаёт манифест и архивы под «/ladoslov» по
// http (только к своей машине) или https. Библиотека — для проверок в своём
// процессе (со сбоями на заказ) и для программы ladoslov-server.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lad::sluzhba {

// Сбои на заказ (только для проверок). Очереди расходуются по одному ответу.
struct Sboi {
    std::deque<int> statusy;  // следующие ответы на файлы — с этими кодами
    std::deque<std::uint64_t> obryvy;  // ответ на файл длиннее этого места рвётся на нём
    bool ignorirovat_range = false;              // отвечать 200 целиком на любой Range
    std::optional<long long> sdvig_nachala;      // 206 не с того места: начало + сдвиг
    std::optional<std::uint64_t> drugoy_razmer;  // 206 с другим итогом в Content-Range
    std::uint64_t skorost = 0;  // предел, байт в секунду; 0 — без предела
    std::optional<std::uint64_t> zastoy;  // на этом месте тело встаёт (до снятия)
};

struct Zapros {
    std::string path;
    std::string range;  // заголовок Range как пришёл
    std::string user_agent;
    std::string cache_control;
    int status = 0;
};

struct Nastroyki {
    std::filesystem::path data;  // папка пакетов: manifest.json, архивы, подпапка linux-x86_64
    std::string host = "127.0.0.1";
    int port = 0;                     // 0 — любой свободный
    std::filesystem::path cert, key;  // оба заданы — https
};

class Sluzhba {
  public:
    explicit Sluzhba(Nastroyki n);
    ~Sluzhba();
    // Поднимает службу в своём потоке; возвращает порт. Сбой — исключение.
    int zapustit();
    void ostanovit();
    int port() const;
    // Адрес пакетов: «http(s)://host:port/ladoslov/files/packs/» + podpapka.
    std::string adres_paketov(const std::string& podpapka = "") const;

    void sboi(const std::function<void(Sboi&)>& izmenit);
    std::vector<Zapros> zhurnal() const;
    void ochistit_zhurnal();

  private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// manifest.json в папке dir из её архивов *.zip (сумма, размер) и описания
// packs.json (name, title, when по файлу); нет packs.json — он пишется
// из архивов (имя — имя файла без .zip, when — always). Возвращает число пакетов.
int napisat_manifest(const std::filesystem::path& dir);

}  // namespace lad::sluzhba
