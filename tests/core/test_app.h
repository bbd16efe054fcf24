// Услуги контроллера для проверок подсистем — одни на все тесты: настройки
// во временном файле, записанные уведомления, состояния, картинки, пометки
// «занят» и тоны; очередь окон выполняет действие сразу, в потоке
// вызывающего. И ручные часы: время стоит, пока его не сдвинут.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/services.h"

namespace lad::test {

// Ручные часы: время стоит, пока его не сдвинут; sleep сдвигает сам.
class RuchnyeChasy final : public Clock {
  public:
    double now() const override {
        std::lock_guard lock(mu_);
        return t_;
    }
    void sleep(double s) override {
        if (s <= 0) return;
        std::lock_guard lock(mu_);
        t_ += s;
        sna_ += s;
    }
    void advance(double s) {
        std::lock_guard lock(mu_);
        t_ += s;
    }
    void set(double t) {
        std::lock_guard lock(mu_);
        t_ = t;
    }
    // Сколько всего проспали через sleep.
    double prospano() const {
        std::lock_guard lock(mu_);
        return sna_;
    }

  private:
    mutable std::mutex mu_;
    double t_ = 1000.0;
    double sna_ = 0;
};

struct Beep {
    double freq;
    int dur;
    double at;
};

class TestApp : public AppServices {
  public:
    // clock пусто — ручные часы; cfg пусто — свой временный файл (удаляется).
    explicit TestApp(std::shared_ptr<Clock> clock = nullptr, std::filesystem::path cfg = {})
        : clock_(clock ? std::move(clock) : std::make_shared<RuchnyeChasy>()),
          own_cfg_(cfg.empty()),
          cfg_(cfg.empty()
                   ? std::filesystem::temp_directory_path() / ("lad-test-app-" + std::to_string(::getpid()) +
                                                               "-" + std::to_string(++nomer()) + ".json")
                   : std::move(cfg)) {}
    ~TestApp() override {
        std::error_code ec;
        if (own_cfg_) std::filesystem::remove(cfg_.path(), ec);
    }

    Config& cfg() override { return cfg_; }
    void notify(const std::string& text, const std::string& title = APP_NAME) override {
        std::lock_guard lock(mu);
        notices.push_back(text);
        titles.push_back(title);
    }
    void set_status(const std::string& text) override {
        std::lock_guard lock(mu);
        statuses.push_back(text);
    }
    void set_icon(Icon img, bool keep_panel = false) override {
        std::lock_guard lock(mu);
        icons.push_back(img);
    }
    void busy_on(const std::string& tile, const std::string& what = "") override {
        std::lock_guard lock(mu);
        busy.push_back(tile + "|" + what);
    }
    void beep(double freq, int dur_ms = 70) override {
        std::lock_guard lock(mu);
        beeps.push_back({freq, dur_ms, clock_->now()});
    }
    void post_ui(std::function<void()> action) override { action(); }
    Clock& clock() override { return *clock_; }

    std::string last_status() {
        std::lock_guard lock(mu);
        return statuses.empty() ? "" : statuses.back();
    }
    std::vector<std::string> notices_copy() {
        std::lock_guard lock(mu);
        return notices;
    }
    std::vector<Beep> beeps_copy() {
        std::lock_guard lock(mu);
        return beeps;
    }

    std::mutex mu;
    std::vector<std::string> notices, titles, statuses, busy;
    std::vector<Icon> icons;
    std::vector<Beep> beeps;

  private:
    static std::atomic<int>& nomer() {
        static std::atomic<int> n{0};
        return n;
    }
    std::shared_ptr<Clock> clock_;
    bool own_cfg_;
    Config cfg_;
};

}  // namespace lad::test
