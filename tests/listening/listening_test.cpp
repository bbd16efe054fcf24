// Ожидание команды после диктовки и разбор записанного: предзапись по
// сценарию в виртуальном времени (каждый sleep двигает часы), распознаватель
// по сценарию, настоящие фразы команд.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "commands/listening.h"
#include "dictation/worker.h"
#include "recording/fakes.h"

namespace lad::test {
namespace {

// Кусок звука сценария: с from по to (виртуальные секунды) пик amp и то, что
// распознаватель «услышит» в звуке с этим пиком.
struct Zvuk {
    double from, to;
    float amp;
    std::string text;
};

// Предзапись по сценарию: последние keep секунд звука до «сейчас». Фон — fon.
// Очередь фраз: после каждого «забрать и выбросить» следующая фраза звучит
// через 1,0 с и длится 0,6 с (так каждый новый круг слышит свою команду).
class FakePre {
  public:
    explicit FakePre(TestClock& c) : clock_(c) {}

    std::vector<float> snapshot() {
        std::lock_guard lock(mu_);
        double t = clock_.now();
        double start = std::max(t - keep, cleared_at_);
        std::vector<float> out;
        long long i0 = static_cast<long long>(std::ceil(start * 16000));
        long long i1 = static_cast<long long>(std::floor(t * 16000));
        if (i1 <= i0) return out;
        out.reserve(i1 - i0);
        for (long long i = i0; i < i1; ++i) {
            double tau = i / 16000.0;
            float a = fon;
            for (const auto& z : script)
                if (tau >= z.from && tau < z.to) a = z.amp;
            out.push_back(i % 2 ? -a : a);
        }
        return out;
    }
    void discard() {
        std::lock_guard lock(mu_);
        ++discards;
        cleared_at_ = clock_.now();
        if (!queue.empty()) {
            auto z = queue.front();
            queue.erase(queue.begin());
            double t = clock_.now();
            script.push_back({t + 1.0, t + 1.6, z.amp, z.text});
        }
    }
    std::string text_for(const std::vector<float>& a) {
        std::lock_guard lock(mu_);
        float pk = dikt::peak_of(a.data(), a.size());
        for (const auto& z : script)
            if (std::fabs(z.amp - pk) < 1e-6) return z.text;
        return "";
    }

    std::mutex mu_;
    TestClock& clock_;
    std::vector<Zvuk> script, queue;
    float fon = 0.001f;
    double keep = 4.0;
    int discards = 0;
    std::atomic<bool> running{true};

  private:
    double cleared_at_ = -1e9;
};

struct Stend {
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    TestApp app{clock};
    FakePanel panel;
    FakeMic mic;
    LogCatcher logs;
    FakePre pre{*clock};
    std::unique_ptr<Diktovka> d;
    std::unique_ptr<Slushanie> sl;
    std::unique_ptr<Razbor> rz;

    std::mutex m;
    std::vector<std::string> keys;  // "release", "enter", "ctrl+90"
    std::vector<std::string> prompts, delivered, tg;
    std::atomic<bool> spot_ok{true};
    std::optional<double> last_paste;
    std::optional<std::string> tg_chat;
    std::atomic<bool> avto{false};
    std::function<bool()> busy = [] { return false; };
    std::function<std::string(const std::vector<float>&)> dictation_text;

    Stend() {
        DiktovkaSeams ds;
        ds.audio = &mic;
        ds.panel = &panel;
        ds.vad = [](const std::vector<float>&) { return true; };
        ds.model_loaded = [] { return true; };
        ds.watchdog_thread = false;
        d = std::make_unique<Diktovka>(app, ds);

        SlushanieSeams ss;
        ss.panel = &panel;
        ss.prebuffer_running = [this] { return pre.running.load(); };
        ss.discard_prebuffer = [this] { pre.discard(); };
        ss.snapshot = [this] { return pre.snapshot(); };
        ss.transcribe = [this](const std::vector<float>& a, const std::string& prompt) {
            {
                std::lock_guard lock(m);
                prompts.push_back(prompt);
            }
            return pre.text_for(a);
        };
        ss.force_release_modifiers = [this] { key("release"); };
        ss.send_enter = [this] { key("enter"); };
        ss.send_ctrl_key = [this](int vk) { key("ctrl+" + std::to_string(vk)); };
        ss.return_to_spot = [this] { return spot_ok.load(); };
        ss.last_paste_at = [this] {
            std::lock_guard lock(m);
            return last_paste;
        };
        ss.zanyata = [this] { return busy(); };
        ss.avto_otmenit = [this](const std::string&) { return avto.exchange(false); };
        ss.tg_last_chat = [this] {
            std::lock_guard lock(m);
            return tg_chat;
        };
        ss.tg_send = [this](const std::string& chat, const std::string& text) {
            std::lock_guard lock(m);
            tg.push_back(chat + ":" + text);
        };
        sl = std::make_unique<Slushanie>(app, *d, ss);

        RazborSeams rs;
        rs.panel = &panel;
        rs.transcribe = [this](const std::vector<float>& a, std::optional<std::string>, bool) {
            return dictation_text ? dictation_text(a) : std::string();
        };
        rs.model_device = [] { return std::string("cpu"); };
        rs.output_text = [this](const std::string& t, bool period) {
            std::lock_guard lock(m);
            delivered.push_back(t + (period ? "|." : ""));
            last_paste = clock->now();
        };
        rs.tg_otpravit_otvet = [this](const std::string& chat, const std::string& text) {
            std::lock_guard lock(m);
            tg.push_back(chat + ":" + text);
        };
        rz = std::make_unique<Razbor>(app, *d, rs);
        rz->set_commands(sl.get());
    }
    ~Stend() {
        sl->shutdown();
        d->shutdown();
    }
    void key(const std::string& k) {
        std::lock_guard lock(m);
        keys.push_back(k);
    }
    std::vector<std::string> keys_copy() {
        std::lock_guard lock(m);
        return keys;
    }
    void cfg(const std::string& k, Json v) { app.cfg().set(k, std::move(v)); }
    // Один круг от начала до конца (и всё, что он запустил).
    void listen(std::optional<double> secs = std::nullopt) {
        sl->_listen_for_command(secs);
        sl->wait_idle();
    }
    // Ждать строку журнала (настоящее время), не дольше 20 с.
    bool wait_log(const std::string& prefix, int count = 1) {
        for (int i = 0; i < 2000; ++i) {
            if (logs.count_prefix(prefix) >= count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

// ---- начало круга ----

struct GuardCase {
    std::string name;
    std::function<void(Stend&)> setup;
    std::string log_line;
    bool calms;
};

class Guard : public ::testing::TestWithParam<GuardCase> {};

TEST_P(Guard, CycleDoesNotStart) {
    Stend s;
    GetParam().setup(s);
    s.listen();
    EXPECT_TRUE(s.logs.has(GetParam().log_line));
    EXPECT_EQ(s.pre.discards, 0);
    EXPECT_FALSE(s.logs.has_prefix("Жду команду голосом"));
    auto st = s.panel.states_copy();
    if (GetParam().calms) {
        ASSERT_EQ(st, std::vector<std::string>{"idle"});
        EXPECT_EQ(s.app.icons.back(), Icon::IDLE);
    } else {
        EXPECT_TRUE(st.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Zaprety, Guard,
    ::testing::Values(GuardCase{"mikrofon", [](Stend& s) { s.cfg("mikrofon_vyklyuchen", true); },
                                "Ожидание команды не включилось: микрофон выключен человеком", true},
                      GuardCase{"nol", [](Stend& s) { s.cfg("listen_after_dictate_sec", 0); },
                                "Ожидание команды не включилось: выключено настройкой", true},
                      GuardCase{"komandy", [](Stend& s) { s.cfg("voice_commands", false); },
                                "Ожидание команды не включилось: выключено настройкой", true},
                      GuardCase{"predzapis", [](Stend& s) { s.pre.running = false; },
                                "Ожидание команды не включилось: микрофон не слушается заранее", true},
                      GuardCase{"ozvuchka", [](Stend& s) { s.app.speaking = true; },
                                "Ожидание команды не включилось: идёт озвучка", false}),
    [](const auto& i) { return i.param.name; });

TEST(Listening, SecondCycleIsRefusedWhileOneRuns) {
    Stend s;
    s.busy = [] { return true; };  // первый круг ждёт, пока «занято»
    s.sl->_listen_for_command(5);
    ASSERT_TRUE(s.sl->waiting());
    s.sl->_listen_for_command(5);
    EXPECT_TRUE(s.logs.has("Ожидание команды уже идёт — второй круг не запускаю"));
    s.sl->clear_waiting();  // панель выключила микрофон
    s.sl->wait_idle();
    EXPECT_FALSE(s.sl->waiting());
}

// ---- круг без команды ----

struct QuietCase {
    float fon;
    std::string tail;
};

class Quiet : public ::testing::TestWithParam<QuietCase> {};

TEST_P(Quiet, TimeUpSaysWhatItHeard) {
    Stend s;
    s.pre.fon = GetParam().fon;
    s.listen(5);
    EXPECT_EQ(s.pre.discards, 1);  // только что надиктованное выброшено
    EXPECT_TRUE(s.logs.has("Жду команду голосом 5 с (порог 0.0200)"));
    std::string pk = dikt::fixed(GetParam().fon, 4);
    EXPECT_TRUE(s.logs.has("Круг ожидания кончился: самый громкий звук " + pk));
    EXPECT_TRUE(
        s.logs.has("Команду не услышал: самый громкий звук " + pk + ", порог 0.0200" + GetParam().tail));
    EXPECT_EQ(s.panel.states_copy(), (std::vector<std::string>{"wait_cmd", "idle"}));
    EXPECT_EQ(s.app.last_status(), "готов");
    EXPECT_FALSE(s.sl->waiting());
}

INSTANTIATE_TEST_SUITE_P(Tishina, Quiet,
                         ::testing::Values(QuietCase{0.0f, "  — микрофон молчит"},
                                           QuietCase{0.0004f, "  — микрофон молчит"},
                                           QuietCase{0.005f, "  — говорите громче или снизьте порог"}));

// ---- что услышано ----

struct HeardCase {
    std::string name;
    std::string said;
    float amp;
    std::vector<std::string> keys;
    std::string log_line;
    bool resumes;
};

class Heard : public ::testing::TestWithParam<HeardCase> {};

TEST_P(Heard, OneUtterance) {
    Stend s;
    s.cfg("listen_after_dictate_sec", 5);
    {
        std::lock_guard lock(s.m);
        s.last_paste = s.clock->now();
    }
    s.d->_wait_rounds = 6;  // следующий круг не запускается: виден один
    s.pre.queue = {{0, 0, GetParam().amp, GetParam().said}};
    s.listen();
    EXPECT_EQ(s.keys_copy(), GetParam().keys);
    EXPECT_TRUE(s.logs.has_prefix(GetParam().log_line)) << GetParam().log_line;
    EXPECT_EQ(s.app.recording.load(), GetParam().resumes);
    if (GetParam().resumes) {
        // Продолжение берёт всю предзапись, в режиме касания.
        EXPECT_EQ(s.mic.asked.back().kind, PreTail::ALL);
        EXPECT_TRUE(s.app.toggle_mode);
    }
    std::lock_guard lock(s.m);
    ASSERT_FALSE(s.prompts.empty());
    EXPECT_EQ(s.prompts[0], KOMANDNY_PROMPT);
}

INSTANTIATE_TEST_SUITE_P(
    Frazy, Heard,
    ::testing::Values(
        HeardCase{"send", "Отправь сообщение!", 0.1f, {"release", "enter"}, "Голосовая команда: send", false},
        HeardCase{"send_tiho",
                  "отправь сообщение",
                  0.022f,
                  {},
                  "НЕ ВЕРЮ команде 'send': звук 0.0220, нужно 0.0260 — похоже на выдумку, пропускаю",
                  false},
        HeardCase{"newline_tiho",
                  "новая строка",
                  0.022f,
                  {"release", "enter"},
                  "Голосовая команда: newline",
                  false},
        HeardCase{"undo", "отмени ввод", 0.1f, {"release", "ctrl+90"}, "Голосовая команда: undo", false},
        HeardCase{"rech",
                  "мы продолжаем писать текст",
                  0.1f,
                  {},
                  "Услышал речь (4 сл.) — продолжаю запись; через 4 с без речи отключусь сам",
                  true},
        // Команда для разбора фраз, но пять слов — в окне это речь.
        HeardCase{"tg_dlinno",
                  "ответь в телеграм спасибо большое",
                  0.1f,
                  {},
                  "Услышал речь (4 сл.) — продолжаю запись",
                  true},
        HeardCase{"ne_rech", "а", 0.1f, {}, "Звук был, но не речь ('а') — жду дальше", false},
        HeardCase{"pusto", "", 0.1f, {}, "После диктовки услышал '' -> нет", false}),
    [](const auto& i) { return i.param.name; });

TEST(Listening, HeardLogLinesQuoteTheUser) {
    Stend s;
    s.d->_wait_rounds = 6;
    s.pre.queue = {{0, 0, 0.1f, "новая\nстрока 'x'"}};
    s.listen(5);
    EXPECT_TRUE(s.logs.has_prefix("После диктовки услышал 'новая\\nстрока \\'x\\'' -> "));
}

TEST(Listening, CommandIsCutFromTheSnapshotEnd) {
    Stend s;
    s.d->_wait_rounds = 6;
    s.pre.queue = {{0, 0, 0.1f, "новая строка"}};
    s.listen(5);
    // Фраза 0,6 с: разбирается min(4, длительность + 0,7) с с конца снимка.
    auto l = s.logs.lines();
    auto it = std::find_if(l.begin(), l.end(), [](auto& x) { return x.rfind("Разбираю ", 0) == 0; });
    ASSERT_NE(it, l.end());
    double secs = std::stod(it->substr(std::string("Разбираю ").size()));
    EXPECT_GE(secs, 0.6 + 0.7);
    EXPECT_LT(secs, 4.0);
}

TEST(Listening, SendTwiceWithinTwelveSecondsIsSkipped) {
    Stend s;
    s.cfg("listen_after_dictate_sec", 5);
    s.pre.queue = {{0, 0, 0.1f, "отправь сообщение"}, {0, 0, 0.12f, "отправь сообщение"}};
    s.sl->_listen_for_command();
    ASSERT_TRUE(s.wait_log("Пропускаю «отправить»: только что отправляли, похоже на выдумку распознавания"));
    s.cfg("listen_after_dictate_sec", 0);  // дальше не слушать
    s.sl->wait_idle();
    auto k = s.keys_copy();
    EXPECT_EQ(std::count(k.begin(), k.end(), "enter"), 1);
    auto b = s.app.beeps_copy();
    ASSERT_FALSE(b.empty());
    EXPECT_EQ(b[0].freq, 659);
    EXPECT_EQ(b[0].dur, 90);
}

TEST(Listening, UndoOnlyWithinThirtySecondsOfPaste) {
    Stend s;
    s.d->_wait_rounds = 6;
    {
        std::lock_guard lock(s.m);
        s.last_paste = s.clock->now() - 29;  // круг идёт ещё ~2 с
    }
    s.pre.queue = {{0, 0, 0.1f, "отмени ввод"}};
    s.listen(5);
    EXPECT_TRUE(s.app.notices_copy().size() == 1u);
    EXPECT_EQ(s.app.notices_copy()[0], "Отменять нечего — давно ничего не вставляли");
    EXPECT_TRUE(s.keys_copy().empty());
    EXPECT_EQ(s.app.beeps_copy().back().freq, 349);
    EXPECT_EQ(s.app.beeps_copy().back().dur, 110);
}

// ---- шесть кругов ----

TEST(Listening, SixRoundsWithoutDictationThenStop) {
    Stend s;
    s.cfg("listen_after_dictate_sec", 5);
    for (int i = 0; i < 9; ++i) s.pre.queue.push_back({0, 0, 0.1f + 0.01f * i, "новая строка"});
    s.listen();
    auto k = s.keys_copy();
    // Седьмая команда ещё выполняется, восьмого круга нет.
    EXPECT_EQ(std::count(k.begin(), k.end(), "enter"), 7);
    EXPECT_TRUE(s.logs.has("Ожидание закончилось: шесть кругов подряд без диктовки"));
    EXPECT_EQ(s.logs.count_prefix("Жду команду голосом"), 7);
    EXPECT_EQ(s.d->_wait_rounds.load(), 0);
    EXPECT_EQ(s.panel.states_copy().back(), "idle");
}

TEST(Listening, DictationInBetweenResetsTheCount) {
    Stend s;
    s.cfg("listen_after_dictate_sec", 5);
    s.d->_wait_rounds = 5;
    s.pre.queue = {{0, 0, 0.1f, "новая строка"}};
    s.listen();  // шестой круг: команда, счёт 6, ещё круг (без команды)
    EXPECT_EQ(s.d->_wait_rounds.load(), 6);
    ASSERT_TRUE(s.d->start_recording());
    EXPECT_EQ(s.d->_wait_rounds.load(), 0);
    s.d->stop_recording();
}

// ---- только команды ----

TEST(Listening, CommandsOnlyModeNeverResumesAndNeverStops) {
    Stend s;
    s.cfg("listen_after_dictate_sec", 61);
    s.pre.queue = {{0, 0, 0.1f, "привет как у тебя дела"}, {0, 0, 0.11f, "новая строка"}};
    s.sl->_listen_for_command();
    ASSERT_TRUE(s.wait_log("Слышу разговор (4 сл.) — НЕ записываю, жду команду: 'привет как у тебя дела'"));
    ASSERT_TRUE(s.wait_log("Слушаю дальше: ползунок на «только команды»", 1));
    ASSERT_TRUE(s.wait_log("Голосовая команда: newline"));
    ASSERT_TRUE(s.wait_log("Жду команду голосом 61 с", 3));
    EXPECT_FALSE(s.app.recording);
    EXPECT_EQ(s.d->_wait_rounds.load(), 0);  // после команды счёт кругов не растёт
    s.cfg("mikrofon_vyklyuchen", true);
    s.sl->clear_waiting();
    s.sl->wait_idle();
    EXPECT_FALSE(s.logs.has_prefix("Услышал речь"));
}

// ---- занятость и озвучка ----

TEST(Listening, BusyPausesAndRestartsTheWholeWindow) {
    Stend s;
    s.d->_wait_rounds = 6;
    double t0 = s.clock->now();
    s.busy = [&] {
        double t = s.clock->now() - t0;
        return t > 2.0 && t < 10.0;
    };
    s.listen(5);
    EXPECT_TRUE(s.logs.has("Чтение кончилось — жду команду заново 5 с"));
    EXPECT_EQ(s.pre.discards, 2);
    EXPECT_EQ(s.panel.states_copy(), (std::vector<std::string>{"wait_cmd", "wait_cmd", "idle"}));
    // Окно начато заново после конца занятости: круг кончился не раньше 10 + 5 с.
    EXPECT_GE(s.clock->now() - t0, 15.0);
}

TEST(Listening, RecordingStartedElsewhereEndsTheCycleSilently) {
    Stend s;
    s.sl->_listen_for_command(30);
    ASSERT_TRUE(s.wait_log("Жду команду голосом"));
    ASSERT_TRUE(s.d->start_recording());
    s.sl->wait_idle();
    EXPECT_FALSE(s.logs.has_prefix("Круг ожидания кончился"));
    EXPECT_FALSE(s.sl->waiting());
    s.d->stop_recording();
}

// ---- команды «слушай», «ответь в телеграм», «отмена» ----

TEST(Listening, ListenGoesBackAndRecords) {
    Stend s;
    s.panel.translate = true;
    s.sl->_run_voice_command("listen", "");
    EXPECT_TRUE(s.logs.has("Команда «слушай»: вернулся на место"));
    EXPECT_EQ(s.pre.discards, 1);
    EXPECT_TRUE(s.app.recording);
    EXPECT_TRUE(s.app.toggle_mode);
    EXPECT_TRUE(s.d->_dictate_translate);
    EXPECT_EQ(s.app.notices_copy().back(), "Слушаю — говорите");
    s.d->stop_recording();
}

TEST(Listening, ListenWithoutPlaceAsksForTheCursor) {
    Stend s;
    s.spot_ok = false;
    s.cfg("listen_after_dictate_sec", 0);
    s.sl->_run_voice_command("listen", "");
    s.sl->wait_idle();
    EXPECT_FALSE(s.app.recording);
    EXPECT_EQ(s.app.notices_copy()[0], "Не помню, куда писать — поставьте курсор мышкой и нажмите микрофон");
    EXPECT_EQ(s.app.beeps_copy().back().freq, 349);
}

TEST(Listening, TelegramReplyCommand) {
    Stend s;
    s.cfg("listen_after_dictate_sec", 0);
    s.sl->_run_voice_command("tg_otvet", "");
    EXPECT_EQ(s.app.notices_copy().back(), "Пока нечего отвечать: сообщений из Телеграма не было.");
    {
        std::lock_guard lock(s.m);
        s.tg_chat = "42";
    }
    // Ответ сказан вместе с командой — уходит сразу.
    s.sl->_run_voice_command("tg_otvet", "Ответь в телеграм. Спасибо, буду!");
    {
        std::lock_guard lock(s.m);
        EXPECT_EQ(s.tg, std::vector<std::string>{"42:Спасибо, буду"});
    }
    // Без ответа — ждём его следующей записью.
    s.sl->_run_voice_command("tg_otvet", "");
    EXPECT_TRUE(s.app.recording);
    EXPECT_TRUE(s.app.toggle_mode);
    {
        std::lock_guard lock(s.app.mu);
        auto& st = s.app.statuses;
        EXPECT_NE(std::find(st.begin(), st.end(), "говорите ответ — уйдёт в Телеграм"), st.end());
    }
    EXPECT_EQ(s.panel.hints_copy().back().text, "Говорите ответ — отправлю в Телеграм");
    s.d->stop_recording();
    // Разбор этой записи отдаёт текст в тот чат, а не в окно.
    s.dictation_text = [](const std::vector<float>&) { return std::string("буду в пять"); };
    s.rz->_transcribe_and_paste(std::vector<float>(16000, 0.1f));
    std::lock_guard lock(s.m);
    EXPECT_EQ(s.tg.back(), "42:буду в пять");
    EXPECT_TRUE(s.delivered.empty());
}

TEST(Listening, CancelStopsAutoSendCountdown) {
    Stend s;
    s.cfg("listen_after_dictate_sec", 0);
    s.avto = true;
    s.sl->_run_voice_command("cancel", "");
    EXPECT_EQ(s.app.last_status(), "не отправляю");
    s.sl->_run_voice_command("cancel", "");
    EXPECT_EQ(s.app.last_status(), "готов");
    EXPECT_EQ(s.app.beeps_copy().size(), 2u);
}

// ---- скорость чтения ----

struct RateCase {
    std::string before;
    std::string step;
    int expect;
    bool changed;
};

class Rate : public ::testing::TestWithParam<RateCase> {};

TEST_P(Rate, ChangeRate) {
    Stend s;
    auto c = GetParam();
    s.cfg("rate", c.before);
    int got = c.step == "reset" ? s.sl->change_rate(std::string_view("reset"))
                                : s.sl->change_rate(std::stoi(c.step));
    EXPECT_EQ(got, c.expect);
    EXPECT_EQ(s.app.cfg().get_str("rate"), c.changed ? int_to_rate(c.expect) : c.before);
    EXPECT_EQ(s.logs.has_prefix("Скорость речи:"), c.changed);
    if (c.changed) {
        EXPECT_TRUE(s.logs.has("Скорость речи: " + int_to_rate(rate_to_int(c.before)) + " → " +
                               int_to_rate(c.expect)));
        EXPECT_EQ(s.app.last_status(), "скорость чтения " + int_to_rate(c.expect));
    }
    EXPECT_TRUE(s.panel.states_copy().empty());
    EXPECT_TRUE(s.app.beeps.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Skorost, Rate,
    ::testing::Values(RateCase{"+95%", "10", 100, true}, RateCase{"+100%", "10", 100, false},
                      RateCase{"-45%", "-10", -50, true}, RateCase{"+20%", "reset", 0, true},
                      RateCase{"+0%", "reset", 0, false}, RateCase{"+20%", "-10", 10, true}));

// ---- разбор записанного ----

struct DispatchCase {
    std::string name;
    std::string text;
    std::vector<std::string> delivered;
    std::vector<std::string> keys;
    std::string status;
};

class Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(Dispatch, TextGoesWhereItBelongs) {
    Stend s;
    s.cfg("listen_after_dictate_sec", 0);  // круг ожидания тут не нужен
    auto c = GetParam();
    s.dictation_text = [&](const std::vector<float>&) { return c.text; };
    s.rz->_transcribe_and_paste(std::vector<float>(32000, 0.2f));
    s.sl->wait_idle();
    {
        std::lock_guard lock(s.m);
        EXPECT_EQ(s.delivered, c.delivered);
        EXPECT_EQ(s.keys, c.keys);
    }
    EXPECT_EQ(s.app.last_status(), c.status);
    EXPECT_TRUE(s.logs.has("Распознано за 0.0 с: " + lad::quoted(c.text)));
    auto h = s.panel.hints_copy();
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h[0].text, "Разбираю 2 с речи…");
    EXPECT_EQ(h[0].secs, 8.0);
    if (!c.text.empty()) {
        EXPECT_EQ(h[1].text, "Готово за 0.0 с");
        EXPECT_EQ(h[1].secs, 1.5);
    }
    EXPECT_EQ(s.app.icons.back(), Icon::IDLE);
}

INSTANTIATE_TEST_SUITE_P(
    Razbor, Dispatch,
    ::testing::Values(DispatchCase{"pusto", "", {}, {}, "ничего не услышал"},
                      DispatchCase{"diktovka", "привет мир", {"привет мир|."}, {}, "готов"},
                      DispatchCase{"komanda", "отправь сообщение", {}, {"release", "enter"}, "отправлено"},
                      DispatchCase{"novaya", "Новая строка.", {}, {"release", "enter"}, "готов"}),
    [](const auto& i) { return i.param.name; });

TEST(Dispatch, EmptyResultListensForCommand) {
    Stend s;
    s.d->_wait_rounds = 6;
    s.cfg("listen_after_dictate_sec", 3);
    s.rz->_transcribe_and_paste({});
    s.sl->wait_idle();
    EXPECT_NE(std::find(s.app.statuses.begin(), s.app.statuses.end(), "ничего не услышал"),
              s.app.statuses.end());
    EXPECT_TRUE(s.logs.has("Жду команду голосом 3 с (порог 0.0200)"));
}

TEST(Dispatch, VoiceCommandsOffMeansEverythingIsText) {
    Stend s;
    s.cfg("voice_commands", false);
    s.dictation_text = [](const std::vector<float>&) { return std::string("отправь сообщение"); };
    s.rz->_transcribe_and_paste(std::vector<float>(16000, 0.2f));
    std::lock_guard lock(s.m);
    EXPECT_EQ(s.delivered, std::vector<std::string>{"отправь сообщение|."});
    EXPECT_TRUE(s.keys.empty());
}

TEST(Dispatch, TelegramReplySaidInOneBreath) {
    Stend s;
    s.cfg("listen_after_dictate_sec", 0);
    {
        std::lock_guard lock(s.m);
        s.tg_chat = "7";
    }
    s.dictation_text = [](const std::vector<float>&) {
        return std::string("ответь в телеграм спасибо большое");
    };
    s.rz->_transcribe_and_paste(std::vector<float>(16000, 0.2f));
    std::lock_guard lock(s.m);
    EXPECT_EQ(s.tg, std::vector<std::string>{"7:спасибо большое"});
    EXPECT_TRUE(s.delivered.empty());
}

TEST(Dispatch, TranslationWithoutTranslatorDeliversOriginal) {
    Stend s;
    s.cfg("listen_after_dictate_sec", 0);
    s.d->_dictate_translate = true;
    s.dictation_text = [](const std::vector<float>&) { return std::string("добрый день"); };
    s.rz->_transcribe_and_paste(std::vector<float>(16000, 0.2f));
    EXPECT_EQ(s.app.notices_copy(), std::vector<std::string>{"Перевод недоступен: модель не установлена"});
    std::lock_guard lock(s.m);
    EXPECT_EQ(s.delivered, std::vector<std::string>{"добрый день|."});
}

TEST(Dispatch, TranslationUsesLanguageHeardInItsOwnRecording) {
    Stend s;
    s.cfg("listen_after_dictate_sec", 0);
    s.d->_dictate_translate = true;
    std::mutex mu;
    std::vector<std::string> perevody, skazano, dostavleno;
    RazborSeams rs;
    // Две записи разной длины: каждую распознаватель слышит на своём языке.
    rs.transcribe = [](const std::vector<float>& a, std::optional<std::string>, bool lyuboy) {
        EXPECT_TRUE(lyuboy);
        return a.size() == 16000 ? Uslyshano{"hello Иван", "en", 0.9} : Uslyshano{"guten Tag", "de", 0.8};
    };
    rs.perevesti_diktovku = [&](const Uslyshano& u) -> std::optional<Perevod> {
        std::lock_guard lock(mu);
        perevody.push_back(u.text + "|" + u.language);
        return Perevod{"перевод " + u.language, u.language == "en" ? "rus_Cyrl" : "eng_Latn"};
    };
    rs.speak = [&](const std::string& t, const std::string& l) {
        std::lock_guard lock(mu);
        skazano.push_back(t + "|" + l);
    };
    rs.output_text = [&](const std::string& t, bool) {
        std::lock_guard lock(mu);
        dostavleno.push_back(t);
    };
    Razbor rz(s.app, *s.d, rs);
    std::thread a([&] { rz._transcribe_and_paste(std::vector<float>(16000, 0.2f)); });
    std::thread b([&] { rz._transcribe_and_paste(std::vector<float>(32000, 0.2f)); });
    a.join();
    b.join();
    std::sort(perevody.begin(), perevody.end());
    std::sort(skazano.begin(), skazano.end());
    std::sort(dostavleno.begin(), dostavleno.end());
    EXPECT_EQ(perevody, (std::vector<std::string>{"guten Tag|de", "hello Иван|en"}));
    EXPECT_EQ(skazano, (std::vector<std::string>{"перевод de|eng_Latn", "перевод en|rus_Cyrl"}));
    EXPECT_EQ(dostavleno, (std::vector<std::string>{"перевод de", "перевод en"}));
}

TEST(Dispatch, RecognitionFailureIsReported) {
    Stend s;
    s.dictation_text = [](const std::vector<float>&) -> std::string {
        throw std::runtime_error("сбой модели");
    };
    s.rz->_transcribe_and_paste(std::vector<float>(16000, 0.2f));
    EXPECT_TRUE(s.logs.has("Ошибка распознавания: сбой модели"));
    EXPECT_EQ(s.app.notices_copy(),
              std::vector<std::string>{std::string(lad::OSHIBKA_RASPOZNAVANIYA) + "log.txt"});
    EXPECT_EQ(s.app.last_status(), "ошибка");
    EXPECT_EQ(s.app.icons.back(), Icon::IDLE);
}

// ---- слова речи ----

TEST(Listening, SpeechWords) {
    using slushanie::eto_rech;
    EXPECT_TRUE(eto_rech("Мы продолжаем"));
    EXPECT_TRUE(eto_rech("hello world"));
    EXPECT_FALSE(eto_rech("да да"));       // 4 буквы
    EXPECT_FALSE(eto_rech("продолжаем"));  // одно слово
    EXPECT_FALSE(eto_rech("а б в г д е ж"));
    EXPECT_TRUE(eto_rech("ЁЛКА ёлка"));
    EXPECT_EQ(slushanie::slova_rechi("Привет, мир! 123 x").size(), 2u);
    EXPECT_EQ(slushanie::chislo_slov("  ответь  в телеграм "), 3u);
}

}  // namespace
}  // namespace lad::test
