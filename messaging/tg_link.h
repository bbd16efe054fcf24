// Что соединение с Телеграмом берёт у контроллера. Контроллер заполняет
// интерфейс в своей сборке; по умолчанию — пустые настройки, журнал и
// ничего больше. TgZapis запоминает уведомления и принятые сообщения
// (пока чтение сообщений вслух не подключено, и для проверок).
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/log.h"

namespace lad {

class TelegramChtenie;

class TgLink {
  public:
    virtual ~TgLink() = default;

    // Настройки; пусто — как пустая карта.
    virtual Config* cfg() { return nullptr; }
    // Папка сессии (папка данных); пусто — домашняя папка.
    virtual std::filesystem::path tg_papka() { return {}; }
    // Строка журнала «Телеграм: …».
    virtual void log_tg(const std::string& stroka) { log("Телеграм:", stroka); }
    // Уведомление у значка.
    virtual void notify(const std::string& text) {}
    // Принятое сообщение; зовётся из потока соединения и должно вернуться быстро.
    virtual void tg_prishlo_soobshchenie(const std::string& kto, const std::string& text, long long chat_id) {
    }
    // Живое соединение контроллера (член tg); пусто — нет.
    virtual TelegramChtenie* tg() { return nullptr; }
};

// Запоминающая сторона контроллера.
class TgZapis : public TgLink {
  public:
    struct Soobshchenie {
        std::string kto, text;
        long long chat_id = 0;
    };

    TgZapis(std::shared_ptr<Config> c, std::filesystem::path papka)
        : cfg_(std::move(c)), papka_(std::move(papka)) {}

    Config* cfg() override { return cfg_.get(); }
    std::filesystem::path tg_papka() override { return papka_; }
    void notify(const std::string& text) override {
        log("Уведомление:", text);
        std::lock_guard lock(mu_);
        uvedomleniya_.push_back(text);
    }
    void tg_prishlo_soobshchenie(const std::string& kto, const std::string& text,
                                 long long chat_id) override {
        std::lock_guard lock(mu_);
        soobshcheniya_.push_back({kto, text, chat_id});
    }
    TelegramChtenie* tg() override {
        std::lock_guard lock(mu_);
        return tg_;
    }
    void set_tg(TelegramChtenie* t) {
        std::lock_guard lock(mu_);
        tg_ = t;
    }

    std::vector<std::string> uvedomleniya() {
        std::lock_guard lock(mu_);
        return uvedomleniya_;
    }
    std::vector<Soobshchenie> soobshcheniya() {
        std::lock_guard lock(mu_);
        return soobshcheniya_;
    }

  private:
    std::shared_ptr<Config> cfg_;
    std::filesystem::path papka_;
    std::mutex mu_;
    TelegramChtenie* tg_ = nullptr;
    std::vector<std::string> uvedomleniya_;
    std::vector<Soobshchenie> soobshcheniya_;
};

}  // namespace lad
