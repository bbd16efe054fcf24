// Подделки для проверок доставки: панель, строки журнала (услуги
// контроллера и часы — core/test_app.h).
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/services.h"
#include "core/test_app.h"
#include "dictation/panel_link.h"

namespace lad::test {

// Панель для проверок: видна или нет, показанные подсказки.
class TestPanel final : public PanelLink {
  public:
    struct Hint {
        std::string text;
        double secs;
        bool operator==(const Hint&) const = default;
    };
    bool visible() override { return shown; }
    void show_hint(const std::string& text, double secs, const std::string&) override {
        std::lock_guard lock(mu_);
        hints.push_back({text, secs});
    }
    std::vector<Hint> hints_copy() {
        std::lock_guard lock(mu_);
        return hints;
    }
    bool shown = true;

  private:
    std::mutex mu_;
    std::vector<Hint> hints;
};

// Строки журнала, пока объект жив.
class Zhurnal {
  public:
    Zhurnal() {
        log_set_observer([this](const std::string& s) {
            std::lock_guard lock(mu_);
            lines_.push_back(s);
        });
    }
    ~Zhurnal() { log_set_observer({}); }
    std::vector<std::string> lines() {
        std::lock_guard lock(mu_);
        return lines_;
    }
    bool has(const std::string& s) {
        auto l = lines();
        return std::find(l.begin(), l.end(), s) != l.end();
    }
    int count(const std::string& s) {
        auto l = lines();
        return static_cast<int>(std::count(l.begin(), l.end(), s));
    }
    void clear() {
        std::lock_guard lock(mu_);
        lines_.clear();
    }

  private:
    std::mutex mu_;
    std::vector<std::string> lines_;
};

}  // namespace lad::test
