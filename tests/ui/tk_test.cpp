// Мост к Tk: враждебный текст проходит через виджеты и буфер обмена как есть
// и ничего не исполняет.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ui/tk.h"

namespace {

using lad::ui::Tk;

class TkTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { tk_ = Tk::create().release(); }
    static Tk* tk_;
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
