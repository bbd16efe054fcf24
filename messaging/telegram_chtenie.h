// Соединение со своей учётной записью Телеграма через TDLib: какие новые
// сообщения читать вслух (правила пользователя), ответ в чат и разовый вход
// по коду (и паролю двухэтапной проверки). Сессия хранится на этом
// компьютере зашифрованной.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/config.h"
#include "messaging/tg_link.h"

namespace lad {

// Режимы чтения (значение tg_rezhim).
inline constexpr const char* VSE = "vse";
inline constexpr const char* TOLKO_LICHNYE = "lichnye";
inline constexpr const char* SPISOK = "spisok";

// Итог операции: успех и фраза для пользователя.
using TgItog = std::pair<bool, std::string>;

// Поля имени отправителя или чата.
struct TgKto {
    std::string first_name, last_name, title, username;
    bool bot = false;
};

// Имя отправителя для журнала и озвучки.
std::string kto_napisal(const TgKto* sender, const TgKto* chat);

// Читать ли сообщение. sluzhebnyy — чат служебных уведомлений или бота
// кодов входа: такие не читаются ни в каком режиме.
bool nado_chitat(const Config* cfg, bool out, bool is_private, bool is_channel,
                 std::optional<long long> chat_id, const std::string& imya_otpravitelya, bool bot = false,
                 bool sluzhebnyy = false);
// Почему nado_chitat отказал — для журнала.
std::string pochemu_ne_chitaem(const Config* cfg, bool out, bool is_private, bool is_channel,
                               std::optional<long long> chat_id, const std::string& imya_otpravitelya,
                               bool bot = false, bool sluzhebnyy = false);

// Сроки ожидания (в проверках — короче).
struct TgLimity {
    std::chrono::milliseconds start{25'000};     // start(): до готовности
    std::chrono::milliseconds otpravka{30'000};  // ответ на отправку
    std::chrono::milliseconds zapasnoy{25'000};  // запасной клиент: до входа и связи
    std::chrono::milliseconds vhod{60'000};      // вход: каждый запрос
    std::chrono::milliseconds staryy{6'000};   // ждать закрытия прежнего клиента
    std::chrono::milliseconds zapros{10'000};  // прочие запросы
    std::chrono::milliseconds zakrytie{10'000};  // close до authorizationStateClosed
};

// Где лежит библиотека TDLib и сроки; по умолчанию — tdlib рядом с программой.
struct TgSreda {
    std::filesystem::path tdjson;
    TgLimity limity;
};
TgSreda& tg_sreda();

// Ответ в чат: живое соединение контроллера, иначе временный клиент.
TgItog otpravit(TgLink& app, std::optional<long long> chat_id, const std::string& text,
                const std::filesystem::path& papka);

// Разовый вход. poluchit_kod("code" | "password") → введённое; пусто — отмена.
TgItog vhod_v_telegram(const std::string& api_id, const std::string& api_hash, const std::string& telefon,
                       const std::filesystem::path& papka,
                       const std::function<std::optional<std::string>(const std::string&)>& poluchit_kod);

class TelegramChtenie {
  public:
    struct Obshchee;

    explicit TelegramChtenie(TgLink& app);
    ~TelegramChtenie();
    TelegramChtenie(const TelegramChtenie&) = delete;
    TelegramChtenie& operator=(const TelegramChtenie&) = delete;

    // Подключается и ждёт входа и связи до 25 с. false — причина в oshibka().
    bool start();
    // Ответ через живое соединение; пусто — его нет, нужен запасной путь.
    std::optional<TgItog> otpravit_zhivym(long long chat_id, const std::string& text);
    // Рвёт связь сразу; podozhdat > 0 — ещё и ждёт до стольких секунд конца.
    void stop(double podozhdat = 0);

    std::string oshibka() const;

    // Отправка через клиента этого соединения, даже когда связь пропала
    // (TDLib отправит после восстановления); пусто — клиента нет. zapasnoy —
    // запасной путь: неизвестного адресата называет «адресату» и всё же шлёт.
    std::optional<TgItog> _otpravit_cherez_klienta(long long chat_id, const std::string& text, bool zapasnoy);

  private:
    TgLink& app_;
    std::shared_ptr<Obshchee> s_;

  public:
    // Читаются из любых потоков без замка.
    std::atomic<bool>& active;
    std::atomic<bool>& na_svyazi;
    std::atomic<long long>& posledniy_chat;  // 0 — сообщений ещё не было
};

}  // namespace lad
