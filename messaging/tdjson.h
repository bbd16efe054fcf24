// JSON-интерфейс TDLib, загружаемый во время работы. Один поток приёма на
// процесс (td_receive обслуживает всех клиентов): ответ с нашим «@extra» идёт
// ждущему его запросу, поздний ответ выбрасывается, обновления — в очередь
// своего клиента. Запросы и ответы целиком никогда не пишутся в журнал: в них
// ходят ключи, телефон, код и пароль.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>

namespace lad::tg {

using TdJ = nlohmann::json;
using Ms = std::chrono::milliseconds;

// Библиотека не открылась, в ней нет нужных функций или версия стара.
struct TdNeZagruzilas : std::runtime_error {
    using std::runtime_error::runtime_error;
};
// Ответ TDLib «error».
struct TdOshibka : std::runtime_error {
    TdOshibka(int c, const std::string& m) : std::runtime_error(m), code(c) {}
    int code;
};
// Ответа не было за отведённое время: «Телеграм не ответил за N с».
struct TdNeOtvetil : std::runtime_error {
    explicit TdNeOtvetil(Ms limit);
};

// Имя файла библиотеки в папке tdlib рядом с программой.
#ifdef _WIN32
inline constexpr const char* TDJSON_IMYA = "tdjson.dll";
#else
inline constexpr const char* TDJSON_IMYA = "libtdjson.so";
#endif

class TdJson;

// Одно событие очереди клиента: обновление TDLib или работа, поставленная
// другим потоком в цикл владельца клиента.
struct Sobytie {
    TdJ update;
    std::function<void()> zadacha;
};

// Клиент TDLib. Запросы можно слать из любого потока; очередь событий читает
// один владелец.
class TdKlient {
  public:
    ~TdKlient();
    int id() const { return id_; }

    // Запрос с ожиданием ответа. Ответ «error» — TdOshibka, нет ответа за
    // limit — TdNeOtvetil (поздний ответ потом выбрасывается).
    TdJ zapros(TdJ z, Ms limit);
    // Запрос без ожидания ответа.
    void poslat(TdJ z);
    // Следующее событие; пусто — ничего за limit.
    std::optional<Sobytie> sleduyushchee(Ms limit);
    // Работа для владельца очереди.
    void postavit(std::function<void()> zadacha);

  private:
    friend class TdJson;
    TdKlient(std::shared_ptr<TdJson> lib, int id) : lib_(std::move(lib)), id_(id) {}
    std::shared_ptr<TdJson> lib_;
    int id_;
};

class TdJson : public std::enable_shared_from_this<TdJson> {
  public:
    // Загружает библиотеку по полному пути (одна на путь на весь процесс),
    // проверяет функции и версию (не ниже 1.8), ставит свой приёмник журнала
    // TDLib, уровень 1 и пустой поток журнала. Сбой — TdNeZagruzilas.
    static std::shared_ptr<TdJson> zagruzit(const std::filesystem::path& put);

    const std::string& versiya() const;
    // td_execute (синхронные запросы, работают без сети).
    TdJ vypolnit(const TdJ& z);
    // Новый клиент; поток приёма запускается при первом.
    std::unique_ptr<TdKlient> novyy_klient();

    struct Vnutri;
    explicit TdJson(std::unique_ptr<Vnutri> v);
    ~TdJson();

  private:
    friend class TdKlient;
    std::unique_ptr<Vnutri> v_;
};

// Текст в JSON для TDLib: неверный UTF-8 заменяется, а не роняет запрос.
std::string td_dump(const TdJ& j);

}  // namespace lad::tg
