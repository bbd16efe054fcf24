// Проверкам: поддельная TDLib (та же библиотека, что открывает загрузчик) и
// сторона контроллера с запоминанием.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "asan_skip.h"
#include "core/log.h"
#include "messaging/telegram_chtenie.h"

namespace lad_test {

using J = nlohmann::json;
namespace fs = std::filesystem;

inline J upr(const J& k) {
    static auto f = [] {
        void* h = dlopen(LAD_PODDELKA_TD, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(h, nullptr) << dlerror();
        return reinterpret_cast<const char* (*)(const char*)>(dlsym(h, "fake_td"));
    }();
    return J::parse(f(k.dump().c_str()));
}

inline J zhurnal() {
    return upr({{"cmd", "zhurnal"}});
}

// Сколько запросов такого вида пришло в поддельную TDLib.
inline int zaprosov(const std::string& tip) {
    int n = 0;
    J j = zhurnal();
    for (auto& z : j["zaprosy"])
        if (z["@type"] == tip) ++n;
    return n;
}

inline bool zhdat(const std::function<bool()>& f, double sek = 20) {
    auto srok = std::chrono::steady_clock::now() + std::chrono::duration<double>(sek);
    while (!f()) {
        if (std::chrono::steady_clock::now() > srok) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct Zhurnal {
    Zhurnal() {
        lad::log_set_observer([this](const std::string& l) {
            std::lock_guard lock(mu);
            stroki.push_back(l);
        });
    }
    ~Zhurnal() { lad::log_set_observer(nullptr); }
    int skolko(const std::string& s) {
        std::lock_guard lock(mu);
        int n = 0;
        for (auto& l : stroki)
            if (l.find(s) != std::string::npos) ++n;
        return n;
    }
    std::vector<std::string> vse() {
        std::lock_guard lock(mu);
        return stroki;
    }
    std::mutex mu;
    std::vector<std::string> stroki;
};

inline J chat(long long id, const std::string& title, const std::string& tip, long long user_id = 0) {
    J t = {{"@type", tip}};
    if (tip == "chatTypePrivate") t["user_id"] = user_id ? user_id : id;
    if (tip == "chatTypeSupergroup") t["supergroup_id"] = -id - 1'000'000'000'000LL;
    return {{"@type", "chat"}, {"id", id}, {"title", title}, {"type", t}};
}

inline J user(long long id, const std::string& first, const std::string& last = "", bool bot = false,
              const std::string& username = "") {
    J u = {{"@type", "user"},
           {"id", id},
           {"first_name", first},
           {"last_name", last},
           {"type", {{"@type", bot ? "userTypeBot" : "userTypeRegular"}}}};
    if (!username.empty()) u["usernames"] = {{"active_usernames", J::array({username})}};
    return u;
}

inline J tekst(const std::string& t) {
    return {{"@type", "messageText"},
            {"text", {{"@type", "formattedText"}, {"text", t}, {"entities", J::array()}}}};
}

inline J novoe(long long chat_id, long long ot, const J& content, bool out = false) {
    return {{"@type", "updateNewMessage"},
            {"message",
             {{"@type", "message"},
              {"id", 1},
              {"chat_id", chat_id},
              {"is_outgoing", out},
              {"sender_id", {{"@type", "messageSenderUser"}, {"user_id", ot}}},
              {"content", content}}}};
}

// Общая часть проверок с подделкой: свежая папка, ключи, короткие сроки.
class SPoddelkoy : public ::testing::Test {
  protected:
    void SetUp() override {
        LAD_PROPUSTIT_BEZ_TDLIB();
        upr({{"cmd", "sbros"}});
        papka = fs::temp_directory_path() / ("lad_tg_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(papka);
        fs::create_directories(papka);
        cfg = std::make_shared<lad::Config>(papka / "config.json");
        cfg->set("tg_api_id", "12345");
        cfg->set("tg_api_hash", "0123456789abcdef");
        app = std::make_unique<lad::TgZapis>(cfg, papka);
        auto& s = lad::tg_sreda();
        s.tdjson = LAD_PODDELKA_TD;
        s.limity = lad::TgLimity{};
        s.limity.start = std::chrono::seconds(10);
        s.limity.otpravka = std::chrono::seconds(10);
        s.limity.zapasnoy = std::chrono::seconds(10);
        s.limity.vhod = std::chrono::seconds(10);
    }
    void TearDown() override {
        if (tg) tg->stop(10);
        fs::remove_all(papka);
    }
    std::string sessiya() const { return (papka / "telegram").string(); }

    // Подключённое соединение: папка уже с входом.
    void podklyuchit() {
        upr({{"cmd", "voshli"}, {"papka", sessiya()}});
        tg = std::make_unique<lad::TelegramChtenie>(*app);
        app->set_tg(tg.get());
        ASSERT_TRUE(tg->start()) << tg->oshibka();
    }

    fs::path papka;
    std::shared_ptr<lad::Config> cfg;
    std::unique_ptr<lad::TgZapis> app;
    std::unique_ptr<lad::TelegramChtenie> tg;
};

}  // namespace lad_test
