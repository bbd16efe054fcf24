// Услуги контроллера для проверок чтения вслух: настройки в памяти,
// записанные уведомления, состояния, значки и тоны; строки журнала.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/services.h"
#include "delivery/test_app.h"

namespace lad::test {

class SpeechApp final : public AppServices {
  public:
    explicit SpeechApp(std::shared_ptr<Clock> clock, const std::filesystem::path& dir)
        : clock_(std::move(clock)), cfg_(dir / "config.json") {}

    Config& cfg() override { return cfg_; }
    void notify(const std::string& text, const std::string&) override { zapis(notices, text); }
    void set_status(const std::string& text) override { zapis(statuses, text); }
    void set_icon(Icon img, bool) override {
        std::lock_guard lock(mu_);
        icons.push_back(img);
    }
    void busy_on(const std::string& tile, const std::string&) override { zapis(busy, tile); }
    void beep(double freq, int dur_ms) override {
        zapis(beeps, std::to_string(static_cast<int>(freq)) + "/" + std::to_string(dur_ms));
    }
    void post_ui(std::function<void()> action) override { action(); }
    Clock& clock() override { return *clock_; }

    std::vector<std::string> get(const std::vector<std::string>& v) {
        std::lock_guard lock(mu_);
        return v;
    }
    int skolko(const std::vector<std::string>& v, const std::string& s) {
        auto c = get(v);
        return static_cast<int>(std::count(c.begin(), c.end(), s));
    }

    std::vector<std::string> notices, statuses, busy, beeps;
    std::vector<Icon> icons;

  private:
    void zapis(std::vector<std::string>& v, const std::string& s) {
        std::lock_guard lock(mu_);
        v.push_back(s);
    }
    std::mutex mu_;
    std::shared_ptr<Clock> clock_;
    Config cfg_;
};

// Временная папка проверки, удаляется в конце.
struct VremPapka {
    VremPapka() {
        path = std::filesystem::temp_directory_path() /
               ("lad_speech_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~VremPapka() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
    static inline int n = 0;
};

}  // namespace lad::test
