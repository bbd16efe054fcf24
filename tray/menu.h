// Меню значка в трее как чистые данные: пересобирается при каждом показе, так
// что статус, галочки и тексты из настроек всегда свежие.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/config.h"
#include "platform/tray.h"

namespace lad {

// Связь значка с плавающей панелью. Пока панели нет, вызовы ничего не
// делают. visible читается из любого потока; toggle и rebuild зовутся
// только из потока окон (меню ставит их в очередь post_ui).
class TrayPanelLink {
  public:
    virtual ~TrayPanelLink() = default;
    virtual bool visible() { return false; }
    // Показать или спрятать панель.
    virtual void toggle() {}
    // Пересобрать показанную панель под новый panel_scale.
    virtual void rebuild() {}
};

inline TrayPanelLink& no_tray_panel() {
    static TrayPanelLink p;
    return p;
}

struct TrayMenyuVhod {
    Config* cfg = nullptr;
    TrayPanelLink* panel = nullptr;  // пусто — no_tray_panel()
    std::function<std::string()> status;
    std::function<void(std::function<void()>)> post_ui;
    std::function<void(const std::string&)> notify;
    std::function<void()> save_config;
    std::function<void()> quit;
    // Меню изменилось (после переключения панели).
    std::function<void()> obnovit_menyu;
    // Окна, которых может ещё не быть в сборке: пусто — уведомление
    // «… пока не встроено в эту сборку».
    std::function<void()> open_text_window;
    std::function<void()> open_settings;
    std::function<void()> open_feedback;
    // Ссылка на канал из состояния службы; пусто или nullopt — пункта нет.
    std::function<std::optional<std::string>()> channel_link;
    // Открыть ссылку в браузере; false и текст ошибки — не вышло.
    std::function<bool(const std::string&, std::string*)> open_link;
};

// Размеры панели в подменю «Размер панели».
struct RazmerPaneli {
    const char* tekst;
    double scale;
};
inline constexpr RazmerPaneli kRazmeryPaneli[] = {
    {"Совсем мелкая", 0.6}, {"Мелкая", 0.75}, {"Обычная", 1.0}, {"Крупная", 1.3}, {"Очень крупная", 1.7}};

platform::Menyu build_tray(const TrayMenyuVhod& v);

// «{APP_NAME} {APP_VERSION} · {text}»
std::string podskazka_znachka(const std::string& status);

}  // namespace lad
