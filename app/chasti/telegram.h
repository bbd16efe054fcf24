// Сборка Телеграма: сторона контроллера для соединения (настройки, папка
// сессии, журнал, уведомления) и само соединение — пусто, пока чтение не
// включали. Принятые сообщения пока только пишутся в журнал.
#pragma once

#include <filesystem>
#include <memory>

#include "core/services.h"
#include "messaging/telegram_chtenie.h"

namespace lad {

struct TelegramVhod {
    AppServices& app;
    // Папка сессии; пусто — папка данных.
    std::filesystem::path papka;
};

// Что соединение видит у контроллера.
class TelegramSvyaz final : public TgLink {
  public:
    TelegramSvyaz(AppServices& app, std::filesystem::path papka) : app_(app), papka_(std::move(papka)) {}
    Config* cfg() override { return &app_.cfg(); }
    std::filesystem::path tg_papka() override { return papka_; }
    void notify(const std::string& text) override { app_.notify(text); }
    void tg_prishlo_soobshchenie(const std::string& kto, const std::string& text, long long chat_id) override;
    TelegramChtenie* tg() override { return tg_; }
    void set_tg(TelegramChtenie* t) { tg_ = t; }

  private:
    AppServices& app_;
    std::filesystem::path papka_;
    TelegramChtenie* tg_ = nullptr;
};

struct TelegramChasti {
    TelegramChasti() = default;
    TelegramChasti(const TelegramChasti&) = delete;
    TelegramChasti& operator=(const TelegramChasti&) = delete;
    ~TelegramChasti();

    std::unique_ptr<TelegramSvyaz> svyaz;
    // Соединение (член tg контроллера): создаётся при первом включении чтения.
    std::unique_ptr<TelegramChtenie> tg;
};

std::unique_ptr<TelegramChasti> sobrat_telegram(TelegramVhod vhod);

}  // namespace lad
