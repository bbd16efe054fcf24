// Часы тестов предзаписи, которые тест двигает сам, и сбор строк журнала
// (услуги контроллера — core/test_app.h).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/services.h"
#include "core/test_app.h"

namespace lad::test {

// Часы теста. manual: время идёт только от advance(); sleep лишь уступает
// процессор. Иначе: настоящее время, умноженное на speed.
class TestClock final : public Clock {
  public:
    explicit TestClock(double speed = 0) : speed_(speed), start_(std::chrono::steady_clock::now()) {}
    double now() const override {
        double base = offset_.load();
        if (speed_ <= 0) return base;
        auto d = std::chrono::steady_clock::now() - start_;
        return base + std::chrono::duration<double>(d).count() * speed_;
    }
    void sleep(double seconds) override {
        if (speed_ <= 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds / speed_));
    }
    void advance(double seconds) { offset_.store(offset_.load() + seconds); }

  private:
    double speed_;
    std::chrono::steady_clock::time_point start_;
    std::atomic<double> offset_{1000.0};
};

// Собирает строки журнала, пока жив.
class LogCatcher {
  public:
    LogCatcher() {
        log_set_observer([this](const std::string& line) {
            std::lock_guard lock(mu_);
            lines_.push_back(line);
        });
    }
    ~LogCatcher() { log_set_observer(nullptr); }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mu_);
        return lines_;
    }
    int count(const std::string& prefix) const {
        std::lock_guard lock(mu_);
        int n = 0;
        for (const auto& l : lines_) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    void clear() {
        std::lock_guard lock(mu_);
        lines_.clear();
    }

  private:
    mutable std::mutex mu_;
    std::vector<std::string> lines_;
};

}  // namespace lad::test
