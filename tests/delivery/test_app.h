// Услуги контроллера для проверок доставки: настройки в памяти, записанные
// уведомления, состояния и очередь окон, свои часы; строки журнала.
#pragma once

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/services.h"
#include "dictation/panel_link.h"

namespace lad::test {

// Часы, которые идут только во сне: sleep сразу двигает время.
class RuchnyeChasy final : public Clock {
  public:
    double now() const override {
        std::lock_guard lock(mu_);
        return t_;
    }
    void sleep(double s) override {
        std::lock_guard lock(mu_);
        t_ += s;
        sna_ += s;
    }
    void advance(double s) {
        std::lock_guard lock(mu_);
        t_ += s;
    }
    double prospano() const {
        std::lock_guard lock(mu_);
        return sna_;
    }

  private:
    mutable std::mutex mu_;
    double t_ = 1000.0;
    double sna_ = 0;
};

class TestApp final : public AppServices {
  public:
    explicit TestApp(std::shared_ptr<Clock> clock)
        : clock_(std::move(clock)), cfg_(std::filesystem::temp_directory_path() / "lad_delivery_cfg.json") {}

    Config& cfg() override { return cfg_; }
    void notify(const std::string& text, const std::string& title) override {
        std::lock_guard lock(mu_);
        notices.push_back(text);
    }
    void set_status(const std::string& text) override {
        std::lock_guard lock(mu_);
        statuses.push_back(text);
    }
    void set_icon(Icon, bool) override {}
    void busy_on(const std::string&, const std::string&) override {}
    void beep(double, int) override {}
    // Очередь окон: действия выполняются сразу, в потоке вызывающего.
    void post_ui(std::function<void()> action) override { action(); }
    Clock& clock() override { return *clock_; }

    std::vector<std::string> notices_copy() {
        std::lock_guard lock(mu_);
        return notices;
    }

    std::vector<std::string> notices;
    std::vector<std::string> statuses;

  private:
    std::mutex mu_;
    std::shared_ptr<Clock> clock_;
    Config cfg_;
};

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
