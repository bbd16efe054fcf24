// Услуги контроллера для проверок чтения вслух (core/test_app.h), панель и
// строки журнала (delivery/test_app.h), временная папка.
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
#include "core/test_app.h"
#include "delivery/test_app.h"

namespace lad::test {

// Общие услуги проверок с настройками в папке проверки и выборками под замком.
class SpeechApp final : public TestApp {
  public:
    SpeechApp(std::shared_ptr<Clock> clock, const std::filesystem::path& dir)
        : TestApp(std::move(clock), dir / "config.json") {}

    template <class T>
    std::vector<T> get(const std::vector<T>& v) {
        std::lock_guard lock(mu);
        return v;
    }
    int skolko(const std::vector<std::string>& v, const std::string& s) {
        auto c = get(v);
        return static_cast<int>(std::count(c.begin(), c.end(), s));
    }
    // Тоны как «частота/длительность».
    std::vector<std::string> tony() {
        std::vector<std::string> out;
        for (const auto& b : beeps_copy())
            out.push_back(std::to_string(static_cast<int>(b.freq)) + "/" + std::to_string(b.dur));
        return out;
    }
};

// Временная папка проверки, удаляется в конце.
struct PapkaProverki {
    PapkaProverki() {
        path = std::filesystem::temp_directory_path() /
               ("lad_speech_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~PapkaProverki() {
        std::error_code ec;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
    static inline int n = 0;
};

}  // namespace lad::test
