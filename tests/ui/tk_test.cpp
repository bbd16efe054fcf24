// Мост к Tk: враждебный текст проходит через виджеты и буфер обмена как есть
// и ничего не исполняет.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "ui/tk.h"

namespace {

using lad::ui::Tk;

class TkTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { tk_ = Tk::create().release(); }
    static Tk* tk_;

    // Главный цикл с предельным сроком; true — цикл остановили не по сроку.
    static bool krutit(int srok_ms = 60000) {
        auto zhdu = std::make_shared<bool>(true), vyshel = std::make_shared<bool>(false);
        tk_->after(srok_ms, [zhdu, vyshel] {
            if (!*zhdu) return;
            *vyshel = true;
            tk_->stop_loop();
        });
        tk_->mainloop();
        *zhdu = false;
        return !*vyshel;
    }
};
Tk* TkTest::tk_ = nullptr;

std::filesystem::path marker() {
    return std::filesystem::temp_directory_path() / ("lad_tk_marker_" + std::to_string(getpid()));
}

std::vector<std::string> hostile_texts() {
    std::string m = marker().string();
    return {
        "[exec touch " + m + "]",
        "$env(HOME)",
        "{",
        "}",
        "\\",
        "-text",
        "-",
        "--",
        "привет 😀 мир 👍🏽",
        "строка\nвторая\r\nтретья",
        "\"кавычки\" ;set x 1",
        "[list a b] {c d} $x ${y}",
        "emoji в конце 🎉",
        "",
    };
}

TEST_F(TkTest, HostileTextRoundTripsThroughWidgets) {
    std::filesystem::remove(marker());
    tk_->call({"label", ".l"});
    tk_->call({"entry", ".e"});
    tk_->call({"menu", ".m", "-tearoff", "0"});
    for (const auto& t : hostile_texts()) {
        SCOPED_TRACE(t);
        tk_->call({".l", "configure", "-text", t});
        EXPECT_EQ(tk_->call({".l", "cget", "-text"}), t);

        tk_->call({".e", "delete", "0", "end"});
        tk_->call({".e", "insert", "0", t});
        EXPECT_EQ(tk_->call({".e", "get"}), t);

        tk_->call({".m", "delete", "0", "end"});
        tk_->call({".m", "add", "command", "-label", t});
        EXPECT_EQ(tk_->call({".m", "entrycget", "0", "-label"}), t);

        tk_->call({"clipboard", "clear"});
        tk_->call({"clipboard", "append", "--", t});
        EXPECT_EQ(tk_->call({"clipboard", "get"}), t);

        // Строковые команды Tcl не падают на эмодзи после перевода на границе.
        EXPECT_EQ(tk_->call({"string", "length", t}), tk_->call({"string", "length", t}));
        tk_->call({"string", "toupper", t});
    }
    tk_->update();
    EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(TkTest, EmojiComesBackWhole) {
    // Внутри Tcl эмодзи — пара суррогатов; наружу он возвращается целым.
    std::string t = "a😀b";
    std::string back = tk_->call({"string", "range", t, "0", "end"});
    EXPECT_EQ(back, t);
}

TEST_F(TkTest, CallbacksReceiveWordsAndReturnResult) {
    std::vector<std::string> got;
    std::string name = tk_->command([&](const std::vector<std::string>& a) {
        got = a;
        return std::string("ответ 😀");
    });
    std::string r = tk_->call({name, "[exec touch " + marker().string() + "]", "$env(HOME)", "ё"});
    EXPECT_EQ(r, "ответ 😀");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "[exec touch " + marker().string() + "]");
    EXPECT_EQ(got[1], "$env(HOME)");
    EXPECT_FALSE(std::filesystem::exists(marker()));
}

TEST_F(TkTest, FailingCallbackAndTimerDoNotStopTheLoop) {
    std::string bad = tk_->command([] { throw std::runtime_error("сбой"); });
    EXPECT_NO_THROW(tk_->call({bad}));
    int fired = 0;
    tk_->after(1, [] { throw std::runtime_error("сбой таймера"); });
    tk_->after(2, [&] { ++fired; });
    for (int i = 0; i < 50 && fired == 0; ++i) {
        usleep(2000);
        tk_->update();
    }
    EXPECT_EQ(fired, 1);
}

// Будильник: вызовы из других потоков будят спящий цикл без таймеров; fn
// идёт в потоке окон и видит всё, что сделано до razbudit(); частые вызовы
// сливаются, но последний никогда не теряется.
TEST_F(TkTest, WakeFromOtherThreadsRunsOnTheUiThreadAndIsNeverLost) {
    tk_->call({"wm", "withdraw", "."});  // не заслонять окна других проверок на общем X
    constexpr int kPotokov = 4, kRaz = 500;
    // Состояние живёт, пока жив будильник: он остаётся в Tk и после проверки.
    struct Stan {
        std::atomic<int> sdelano{0};
        int uvideno = 0, vyzovov = 0;
        bool ne_tot_potok = false, ostanovlen = false;
    };
    auto st = std::make_shared<Stan>();
    auto b = tk_->budilnik([st] {
        ++st->vyzovov;
        st->ne_tot_potok |= !tk_->on_ui_thread();
        st->uvideno = st->sdelano.load();
        // Лишний вызов после последнего допустим: останавливаем один раз.
        if (st->uvideno == kPotokov * kRaz && !std::exchange(st->ostanovlen, true)) tk_->stop_loop();
    });
    std::vector<std::thread> potoki;
    for (int p = 0; p < kPotokov; ++p)
        potoki.emplace_back([st, b] {
            for (int i = 0; i < kRaz; ++i) {
                st->sdelano.fetch_add(1);
                b->razbudit();
                if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    EXPECT_TRUE(krutit());
    for (auto& t : potoki) t.join();
    EXPECT_FALSE(st->ne_tot_potok);
    EXPECT_EQ(st->uvideno, kPotokov * kRaz);
    EXPECT_GE(st->vyzovov, 1);
    EXPECT_LE(st->vyzovov, kPotokov * kRaz);

    // Будильник из обработчика сигнала: сигнал, пришедший в другой поток.
    static lad::ui::Budilnik* iz_signala = nullptr;
    static std::atomic<bool> prishyol{false};
    static bool razbuzhen = false;
    auto b2 = tk_->budilnik([] {
        razbuzhen = prishyol.load();
        if (razbuzhen) tk_->stop_loop();
    });
    iz_signala = b2.get();
    struct sigaction sa {};
    sa.sa_handler = [](int) {
        prishyol = true;
        iz_signala->razbudit();
    };
    struct sigaction old {};
    sigaction(SIGUSR1, &sa, &old);
    sigset_t odin;
    sigemptyset(&odin);
    sigaddset(&odin, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &odin, nullptr);  // сигнал достанется другому потоку
    std::thread drugoy([&] {
        pthread_sigmask(SIG_UNBLOCK, &odin, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        pthread_kill(pthread_self(), SIGUSR1);
    });
    EXPECT_TRUE(krutit());
    drugoy.join();
    pthread_sigmask(SIG_UNBLOCK, &odin, nullptr);
    sigaction(SIGUSR1, &old, nullptr);
    EXPECT_TRUE(razbuzhen);
}

TEST_F(TkTest, SendIsRemoved) {
    std::string err;
    EXPECT_FALSE(tk_->try_call({"send", "x", "y"}, nullptr, &err));
    EXPECT_EQ(tk_->call({"info", "commands", "send"}), "");
}

TEST_F(TkTest, CallsFromOtherThreadsAreRefused) {
    bool ok = true;
    std::thread t([&] { ok = tk_->try_call({"set", "x", "1"}); });
    t.join();
    EXPECT_FALSE(ok);
}

}  // namespace
