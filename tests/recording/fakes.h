// Подделки для логики диктовки: панель, журнал, микрофон записи,
// определитель речи (услуги контроллера и часы — core/test_app.h). Общие для тестов записи и ожидания команд.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "core/log.h"
#include "core/services.h"
#include "core/test_app.h"
#include "dictation/panel_link.h"
#include "dictation/recording.h"

namespace lad::test {

using TestClock = RuchnyeChasy;

struct Hint {
    std::string text;
    double secs;
    std::string side;
};

class FakePanel : public PanelLink {
  public:
    bool visible() override { return shown; }
    void set_state(const std::string& s) override {
        std::lock_guard lock(mu);
        states.push_back(s);
    }
    void show_hint(const std::string& text, double secs, const std::string& side) override {
        std::lock_guard lock(mu);
        hints.push_back({text, secs, side});
    }
    bool translate_on() override { return translate; }

    std::vector<Hint> hints_copy() {
        std::lock_guard lock(mu);
        return hints;
    }
    std::vector<std::string> states_copy() {
        std::lock_guard lock(mu);
        return states;
    }

    std::atomic<bool> shown{true};
    std::atomic<bool> translate{false};
    std::mutex mu;
    std::vector<Hint> hints;
    std::vector<std::string> states;
};

// Журнал теста: все строки (без времени).
class LogCatcher {
  public:
    LogCatcher() {
        log_set_observer([this](const std::string& l) {
            std::lock_guard lock(mu_);
            lines_.push_back(l);
            times_.push_back(std::chrono::steady_clock::now());
        });
    }
    ~LogCatcher() { log_set_observer({}); }
    std::vector<std::string> lines() {
        std::lock_guard lock(mu_);
        return lines_;
    }
    bool has(const std::string& line) {
        auto l = lines();
        return std::find(l.begin(), l.end(), line) != l.end();
    }
    bool has_prefix(const std::string& p) {
        for (const auto& l : lines())
            if (l.rfind(p, 0) == 0) return true;
        return false;
    }
    int count_prefix(const std::string& p) {
        int n = 0;
        for (const auto& l : lines())
            if (l.rfind(p, 0) == 0) ++n;
        return n;
    }
    void clear() {
        std::lock_guard lock(mu_);
        lines_.clear();
        times_.clear();
    }
    std::size_t size() {
        std::lock_guard lock(mu_);
        return lines_.size();
    }
    // Когда пришла первая строка с prefix (начиная со строки from).
    std::optional<std::chrono::steady_clock::time_point> kogda(const std::string& p, std::size_t from = 0) {
        std::lock_guard lock(mu_);
        for (std::size_t i = from; i < lines_.size(); ++i)
            if (lines_[i].rfind(p, 0) == 0) return times_[i];
        return std::nullopt;
    }

  private:
    std::mutex mu_;
    std::vector<std::string> lines_;
    std::vector<std::chrono::steady_clock::time_point> times_;
};

// Блок 0,1 с с заданным пиком (чередование ±a).
inline Blok blok(float a, std::size_t n = 1600) {
    Blok b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = (i % 2) ? -a : a;
    return b;
}

// Микрофон записи: хвост предзаписи задаёт тест, блоки толкает тест.
class FakeMic : public RecordingAudio {
  public:
    class Stream : public RecordingStream {
      public:
        explicit Stream(FakeMic* m) : m_(m) {}
        void stop() override {
            m_->stop_calls++;
            if (m_->slow_stop > 0) std::this_thread::sleep_for(std::chrono::duration<double>(m_->slow_stop));
            std::lock_guard lock(m_->mu);
            if (stopped_) return;
            stopped_ = true;
            m_->cb = nullptr;
            m_->stops++;
        }
        ~Stream() override { stop(); }

      private:
        FakeMic* m_;
        bool stopped_ = false;
    };

    Started begin(PreTail tail, BlockCallback on_block) override {
        std::unique_lock lock(mu);
        asked.push_back(tail);
        if (fail) throw std::runtime_error(fail_text);
        cb = on_block;
        // Звук, сказанный, пока поток открывается: приходит колбэком до
        // возврата из begin.
        auto early = early_blocks;
        lock.unlock();
        for (auto& b : early) on_block(b.data(), b.size());
        lock.lock();
        Started s;
        if (tail.kind == PreTail::ALL) {
            s.tail = pre;
        } else if (tail.kind == PreTail::AT_MOST) {
            std::size_t limit = static_cast<std::size_t>(16000 * std::max(0.0, tail.seconds)), got = 0;
            std::vector<Blok> back;
            for (auto it = pre.rbegin(); it != pre.rend() && got < limit; ++it) {
                back.push_back(*it);
                got += it->size();
            }
            s.tail.assign(back.rbegin(), back.rend());
        }
        pre.clear();
        s.stream = std::make_unique<Stream>(this);
        return s;
    }
    std::string default_device_name() override { return name; }

    // Один блок в поток записи (если он открыт).
    bool push(const Blok& b) {
        BlockCallback c;
        {
            std::lock_guard lock(mu);
            c = cb;
        }
        if (!c) return false;
        c(b.data(), b.size());
        return true;
    }

    std::mutex mu;
    BlockCallback cb;
    std::vector<Blok> pre, early_blocks;
    std::vector<PreTail> asked;
    int stops = 0;
    std::atomic<double> slow_stop{0};  // остановка потока длится столько секунд
    std::atomic<int> stop_calls{0};  // сколько раз поток начинали останавливать
    bool fail = false;
    std::string fail_text = "устройство занято";
    std::string name = "Тестовый микрофон";
};

// Определитель речи: отвечает по порогу пика (после нормировки пик всегда
// 0,5, поэтому смотрим на долю ненулевых выборок) или по заданному флагу.
struct FakeVad {
    std::atomic<bool> voice{true};
    std::atomic<bool> broken{false};
    std::atomic<int> resets{0};
    std::mutex mu;
    std::vector<std::vector<float>> seen;

    bool operator()(const std::vector<float>& s) {
        {
            std::lock_guard lock(mu);
            seen.push_back(s);
        }
        if (broken) throw std::runtime_error("onnx: нет модели");
        return voice;
    }
};

}  // namespace lad::test
