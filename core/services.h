// Что любая подсистема может попросить у контроллера. Контроллер Tarvel
// реализует этот интерфейс; тесты подсистем подставляют свой.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/clock.h"
#include "core/config.h"
#include "core/paths.h"

namespace lad {

// Картинки значка в трее; по ним же выводится состояние панели.
enum class Icon { IDLE, REC, BUSY, SPEAK };

class AppServices {
  public:
    virtual ~AppServices() = default;

    virtual Config& cfg() = 0;
    // Уведомление (всплывающее у значка), всегда попадает в журнал.
    virtual void notify(const std::string& text, const std::string& title = APP_NAME) = 0;
    virtual void set_status(const std::string& text) = 0;
    virtual void set_icon(Icon img, bool keep_panel = false) = 0;
    virtual void busy_on(const std::string& tile, const std::string& what = "") = 0;
    // Мягкий тон: частота в Гц, длительность в мс. Из любого потока.
    virtual void beep(double freq, int dur_ms = 70) = 0;
    // Действие для потока окон (ui_queue).
    virtual void post_ui(std::function<void()> action) = 0;
    virtual Clock& clock() = 0;

    // Малый местный кэш: счётчики подсказок и разовые отметки. Контроллер
    // хранит его в файле; по умолчанию (в тестах) — в памяти.
    virtual Json cache_get(const std::string& key) {
        std::lock_guard lock(cache_mu_);
        auto it = cache_mem_.find(key);
        return it == cache_mem_.end() ? Json() : *it;
    }
    virtual void cache_set(const std::string& key, Json value) {
        std::lock_guard lock(cache_mu_);
        cache_mem_[key] = std::move(value);
    }

    // Общие флаги; читаются без замка из многих потоков.
    std::atomic<bool> recording{false};
    std::atomic<bool> speaking{false};
    std::atomic<bool> toggle_mode{false};

  private:
    std::mutex cache_mu_;
    Json cache_mem_ = Json::object();
};

}  // namespace lad
