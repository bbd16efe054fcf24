// Предзапись на подделке микрофона: что держит кольцо, что отдаёт
// _take_prebuffer, подача записи без щели и повторов, сторож микрофона.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <thread>

#include "dictation/prebuffer.h"
#include "platform/fake/audio_fake.h"
#include "prebuffer/test_app.h"

namespace lad {
namespace {

using platform::FakeAudioInput;
using test::TestApp;
using test::TestClock;

// Блок n целиком из числа n + 1: по блоку видно его номер.
FakeAudioInput::Source numbered() {
    return
        [](int, std::uint64_t n) { return std::vector<float>(Prebuffer::BLOCK, static_cast<float>(n + 1)); };
}

std::vector<int> numbers(const AudioBlocks& blocks) {
    std::vector<int> out;
    for (const auto& b : blocks) out.push_back(b.empty() ? -1 : static_cast<int>(b.front()) - 1);
    return out;
}

std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
}

struct Fixture {
    explicit Fixture(double clock_speed = 0)
        : clock(std::make_shared<TestClock>(clock_speed)),
          app(clock),
          audio(std::make_shared<FakeAudioInput>(clock_speed > 0 ? clock : nullptr)) {
        audio->set_source(numbered());
    }
    Prebuffer::Deps deps() { return Prebuffer::Deps{app, audio, nullptr, nullptr, &waiting}; }

    std::shared_ptr<TestClock> clock;
    TestApp app;
    std::shared_ptr<FakeAudioInput> audio;
    std::atomic<bool> waiting{false};
};

struct KeepCase {
    double prebuffer_sec;
    bool waiting_cmd;
    std::size_t blocks;
};

class PrebufferRing : public ::testing::TestWithParam<KeepCase> {};

TEST_P(PrebufferRing, HoldsTheNewestBlocksOfTheSetLength) {
    const KeepCase c = GetParam();
    Fixture f;
    f.app.cfg().set("prebuffer_sec", c.prebuffer_sec);
    f.waiting = c.waiting_cmd;
    Prebuffer pre(f.deps());
    ASSERT_TRUE(pre._open_prebuffer());
    f.audio->pump(120);
    auto got = numbers(pre._take_prebuffer());
    EXPECT_EQ(got, range(120 - static_cast<int>(c.blocks), 120));
}

INSTANTIATE_TEST_SUITE_P(Table, PrebufferRing,
                         ::testing::Values(KeepCase{3.0, false, 30}, KeepCase{1.0, false, 10},
                                           KeepCase{0.25, false, 2},  // 0,2 с: больше 0,15 и не больше 0,25
                                           KeepCase{5.0, false, 50}, KeepCase{3.0, true, 40},
                                           KeepCase{1.0, true, 40}, KeepCase{5.0, true, 50},
                                           KeepCase{0.0, false, 1}, KeepCase{-2.0, false, 1},
                                           KeepCase{9.0, false, 90},  // больше, чем заведено мест
                                           KeepCase{1e308, false, 120}));  // предел 60 с, а не ноль

struct TakeCase {
    std::optional<double> ne_bolshe;
    int newest;  // сколько самых новых блоков из 40
};

class PrebufferTake : public ::testing::TestWithParam<TakeCase> {};

TEST_P(PrebufferTake, ReturnsNewestBlocksInOrderAndEmptiesTheRing) {
    const TakeCase c = GetParam();
    Fixture f;
    f.app.cfg().set("prebuffer_sec", 4.0);
    Prebuffer pre(f.deps());
    ASSERT_TRUE(pre._open_prebuffer());
    f.audio->pump(45);  // в кольце блоки 5…44
    EXPECT_EQ(numbers(pre._take_prebuffer(c.ne_bolshe)), range(45 - c.newest, 45));
    EXPECT_TRUE(pre._take_prebuffer().empty());
    f.audio->pump(2);  // после взятия кольцо копится заново
    EXPECT_EQ(numbers(pre._take_prebuffer()), range(45, 47));
}

INSTANTIATE_TEST_SUITE_P(Table, PrebufferTake,
                         ::testing::Values(TakeCase{std::nullopt, 40}, TakeCase{3.0, 30}, TakeCase{0.0, 0},
                                           TakeCase{-1.0, 0},
                                           TakeCase{0.05, 1},  // блок через предел — целиком
                                           TakeCase{0.1, 1}, TakeCase{0.11, 2}, TakeCase{10.0, 40},
                                           TakeCase{1e308, 40}));

TEST(PrebufferBasics, WithoutStreamEverythingIsEmpty) {
    Fixture f;
    Prebuffer pre(f.deps());
    EXPECT_TRUE(pre._take_prebuffer().empty());
    EXPECT_TRUE(pre._take_prebuffer(3.0).empty());
    EXPECT_TRUE(pre.snapshot().empty());
    EXPECT_FALSE(pre.stream_running());
}

TEST(PrebufferBasics, LongerSettingWhileRunningGrowsTheRing) {
    Fixture f;
    f.app.cfg().set("prebuffer_sec", 3.0);
    Prebuffer pre(f.deps());
    ASSERT_TRUE(pre._open_prebuffer());
    f.audio->pump(50);
    f.app.cfg().set("prebuffer_sec", 12.0);
    f.audio->pump(150);
    EXPECT_EQ(numbers(pre._take_prebuffer()), range(80, 200));
}

TEST(PrebufferBasics, SnapshotJoinsBlocksAndLeavesThemInPlace) {
    Fixture f;
    f.app.cfg().set("prebuffer_sec", 0.3);
    Prebuffer pre(f.deps());
    ASSERT_TRUE(pre._open_prebuffer());
    f.audio->pump(5);
    auto s = pre.snapshot();
    ASSERT_EQ(s.size(), 3 * Prebuffer::BLOCK);
    EXPECT_EQ(s.front(), 3.0f);
    EXPECT_EQ(s.back(), 5.0f);
    EXPECT_EQ(numbers(pre._take_prebuffer()), range(2, 5));
}

TEST(PrebufferBasics, OpenLogsDeviceNameOrFallback) {
    test::LogCatcher logs;
    Fixture f;
    f.audio->set_name("Гарнитура USB");
    {
        Prebuffer pre(f.deps());
        EXPECT_TRUE(pre._open_prebuffer());
    }
    f.audio->set_name("");
    {
        Prebuffer pre(f.deps());
        EXPECT_TRUE(pre._open_prebuffer());
    }
    f.audio->fail_opens(1, "Invalid device");
    {
        Prebuffer pre(f.deps());
        EXPECT_FALSE(pre._open_prebuffer());
        EXPECT_FALSE(pre.stream_running());
    }
    auto l = logs.lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[0], "Микрофон слушается заранее: «Гарнитура USB» — первое слово не потеряется");
    EXPECT_EQ(l[1], "Микрофон слушается заранее: «микрофон по умолчанию» — первое слово не потеряется");
    EXPECT_EQ(l[2], "Предзапись недоступна: Invalid device");
}

// ---- подача записи ----

struct Taken {
    std::mutex mu;
    std::vector<int> tail, live;
    BlockSink sink() {
        return [this](std::span<const float> b, bool zhivoy) {
            std::lock_guard lock(mu);
            (zhivoy ? live : tail).push_back(static_cast<int>(b.front()) - 1);
        };
    }
    std::vector<int> all() {
        std::lock_guard lock(mu);
        std::vector<int> v = tail;
        v.insert(v.end(), live.begin(), live.end());
        return v;
    }
};

TEST(PrebufferFeed, TailThenLiveBlocksWithoutGapOrRepeat) {
    Fixture f;
    f.app.cfg().set("prebuffer_sec", 3.0);
    Prebuffer pre(f.deps());
    ASSERT_TRUE(pre._open_prebuffer());
    f.audio->pump(50);
    Taken t;
    auto feed = pre.open_recording_feed(1.0, t.sink());
    EXPECT_TRUE(feed->from_prebuffer());
    EXPECT_EQ(feed->tail_samples(), 10 * Prebuffer::BLOCK);
    EXPECT_EQ(t.tail, range(40, 50));
    EXPECT_TRUE(t.live.empty());
    f.audio->pump(7);
    feed->stop();
    f.audio->pump(3);
    EXPECT_EQ(t.all(), range(40, 57));
    EXPECT_EQ(f.audio->opens(), 1);  // запись не открывала своего потока
    // Предзапись шла и во время записи.
    EXPECT_EQ(numbers(pre._take_prebuffer()), range(60 - 10, 60));
}

TEST(PrebufferFeed, NothingFromPrebufferWhenToldToDiscardIt) {
    Fixture f;
    Prebuffer pre(f.deps());
    ASSERT_TRUE(pre._open_prebuffer());
    f.audio->pump(20);
    Taken t;
    auto feed = pre.open_recording_feed(0.0, t.sink());
    EXPECT_EQ(feed->tail_samples(), 0u);
    EXPECT_TRUE(t.tail.empty());
    f.audio->pump(2);
    EXPECT_EQ(t.all(), range(20, 22));
}

// Поток предзаписи отдаёт блоки своим потоком, тест подключает запись в
// случайные мгновения: каждый раз хвост и живые блоки идут подряд.
TEST(PrebufferFeed, HandOverUnderRealConcurrencyHasNoGapOrRepeat) {
    Fixture f(200.0);  // часы в 200 раз быстрее: блок каждые 0,5 мс
    f.app.cfg().set("prebuffer_sec", 3.0);
    Prebuffer pre(f.deps());
    ASSERT_TRUE(pre._open_prebuffer());
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pause_us(0, 3000);
    for (int round = 0; round < 60; ++round) {
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
        Taken t;
        auto feed =
            pre.open_recording_feed(round % 3 == 0 ? std::nullopt : std::optional<double>(0.5), t.sink());
        std::this_thread::sleep_for(std::chrono::microseconds(pause_us(rng)));
        feed->stop();
        auto all = t.all();
        if (all.empty()) continue;
        EXPECT_EQ(all, range(all.front(), all.front() + static_cast<int>(all.size()))) << "круг " << round;
        std::lock_guard lock(t.mu);
        if (!t.tail.empty()) {
            EXPECT_LE(t.tail.size(), round % 3 == 0 ? 30u : 5u);
        }
    }
}

TEST(PrebufferFeed, OwnStreamWhenPrebufferIsNotRunning) {
    Fixture f;
    Prebuffer pre(f.deps());
    Taken t;
    auto feed = pre.open_recording_feed(3.0, t.sink());
    EXPECT_FALSE(feed->from_prebuffer());
    EXPECT_EQ(f.audio->opens(), 1);
    EXPECT_EQ(f.audio->active_streams(), 1);
    f.audio->pump(4);
    feed->stop();
    EXPECT_EQ(f.audio->open_streams(), 0);
    EXPECT_EQ(t.all(), range(0, 4));
    EXPECT_TRUE(t.tail.empty());
}

TEST(PrebufferFeed, OwnStreamFailureIsAnErrorWithTheLibraryText) {
    Fixture f;
    Prebuffer pre(f.deps());
    f.audio->fail_opens(1, "Device unavailable");
    Taken t;
    try {
        pre.open_recording_feed(3.0, t.sink());
        FAIL() << "ожидалась ошибка";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Device unavailable");
    }
}

TEST(PrebufferFeed, SecondFeedWhileOneIsAttachedGetsItsOwnStream) {
    Fixture f;
    Prebuffer pre(f.deps());
    ASSERT_TRUE(pre._open_prebuffer());
    Taken a, b;
    auto fa = pre.open_recording_feed(0.0, a.sink());
    auto fb = pre.open_recording_feed(0.0, b.sink());
    EXPECT_TRUE(fa->from_prebuffer());
    EXPECT_FALSE(fb->from_prebuffer());
    f.audio->pump(3);
    EXPECT_EQ(a.all(), range(0, 3));
    EXPECT_EQ(b.all(), range(0, 3));
    fa->stop();
    fb->stop();
    // Первая отключилась — следующая снова берёт поток предзаписи.
    Taken c;
    auto fc = pre.open_recording_feed(0.0, c.sink());
    EXPECT_TRUE(fc->from_prebuffer());
}

TEST(PrebufferFeed, StalledPrebufferStreamIsNotTapped) {
    Fixture f;
    Prebuffer pre(f.deps());
    ASSERT_TRUE(pre._open_prebuffer());
    {
        Taken t;  // только что открыт, блоков ещё нет: звук придёт из него же
        EXPECT_TRUE(pre.open_recording_feed(0.0, t.sink())->from_prebuffer());
    }
    f.audio->pump(3);
    f.clock->advance(Prebuffer::STALL_SEC + 0.1);  // блоки перестали приходить
    Taken t;
    auto feed = pre.open_recording_feed(3.0, t.sink());
    EXPECT_FALSE(feed->from_prebuffer());
    EXPECT_EQ(t.tail, range(0, 3));  // хвост всё равно в начале записи
    EXPECT_EQ(f.audio->opens(), 2);
}

TEST(PrebufferFeed, StopFromInsideTheSinkDoesNotHang) {
    Fixture f;
    Prebuffer pre(f.deps());
    ASSERT_TRUE(pre._open_prebuffer());
    std::unique_ptr<RecordingFeed> feed;
    int calls = 0;
    feed = pre.open_recording_feed(0.0, [&](std::span<const float>, bool zhivoy) {
        if (zhivoy && ++calls == 2) feed->stop();
    });
    f.audio->pump(5);
    EXPECT_EQ(calls, 2);
    feed.reset();
}

// ---- сторож микрофона ----

TEST(PrebufferWatcher, ReopensAfterTwentySecondsOfExactZeros) {
    test::LogCatcher logs;
    Fixture f;
    f.audio->set_source(FakeAudioInput::constant(0.0f));
    f.audio->set_name("Микрофон (USB)");
    Prebuffer pre(f.deps());
    ASSERT_TRUE(pre._open_prebuffer());
    f.audio->pump(3);
    f.clock->advance(19.9);
    f.audio->pump(1);
    pre._watch_round();
    EXPECT_EQ(f.audio->opens(), 1);
    f.clock->advance(0.2);
    f.audio->pump(1);
    pre._watch_round();
    EXPECT_EQ(f.audio->opens(), 2);
    EXPECT_EQ(f.audio->open_streams(), 1);
    EXPECT_EQ(f.audio->refreshes(), 1);
    EXPECT_TRUE(pre.stream_running());
    EXPECT_TRUE(pre._take_prebuffer().empty());  // кольцо очищено при переоткрытии
    auto l = logs.lines();
    ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(l[1], "Предзапись молчит 20 с — переоткрываю микрофон");
    EXPECT_EQ(l[2], "Микрофон слушается заранее: «Микрофон (USB)» — первое слово не потеряется");
}

struct LiveCase {
    const char* name;
    float level;     // уровень блоков микрофона
    bool recording;  // идёт запись
    bool speaking;   // программа читает вслух
    int opens;       // сколько открытий после круга сторожа
};

class PrebufferWatcherCases : public ::testing::TestWithParam<LiveCase> {};

TEST_P(PrebufferWatcherCases, ReopensOnlyASilentStreamWhenNobodyUsesIt) {
    const LiveCase c = GetParam();
    Fixture f;
    f.audio->set_source(FakeAudioInput::constant(c.level));
    Prebuffer pre(f.deps());
    ASSERT_TRUE(pre._open_prebuffer());
    f.app.recording = c.recording;
    f.app.speaking = c.speaking;
    for (int i = 0; i < 10; ++i) {
        f.clock->advance(3.0);
        f.audio->pump(30);
        pre._watch_round();
    }
    EXPECT_EQ(f.audio->opens(), c.opens) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Table, PrebufferWatcherCases,
                         ::testing::Values(LiveCase{"тихая комната", 1e-6f, false, false, 1},
                                           LiveCase{"громко", 0.5f, false, false, 1},
                                           LiveCase{"отрицательные", -1e-7f, false, false, 1},
                                           LiveCase{"нули", 0.0f, false, false, 2},
                                           LiveCase{"нули, идёт запись", 0.0f, true, false, 1},
                                           LiveCase{"нули, читает вслух", 0.0f, false, true, 1}));

TEST(PrebufferWatcher, RetriesAStreamThatCouldNotOpen) {
    test::LogCatcher logs;
    Fixture f;
    f.audio->fail_opens(2, "no device");
    Prebuffer pre(f.deps());
    EXPECT_FALSE(pre._open_prebuffer());
    pre._watch_round();
    EXPECT_FALSE(pre.stream_running());
    pre._watch_round();
    EXPECT_TRUE(pre.stream_running());
    EXPECT_EQ(logs.count("Предзапись недоступна: no device"), 2);
    EXPECT_EQ(logs.count("Микрофон слушается заранее:"), 1);
}

// Микрофона нет совсем: сторож пробует каждые 3 с, а строка об ошибке
// пишется всё реже.
TEST(PrebufferWatcher, FailureLinesForAMissingMicBackOff) {
    test::LogCatcher logs;
    Fixture f;
    f.audio->fail_opens(100, "no device");
    Prebuffer pre(f.deps());
    for (int i = 0; i < 100; ++i) pre._watch_round();
    EXPECT_EQ(logs.count("Предзапись недоступна: no device"), 7);  // 1, 2, 4, 8, 16, 32, 64
    pre._watch_round();
    EXPECT_TRUE(pre.stream_running());
    EXPECT_EQ(logs.count("Микрофон слушается заранее:"), 1);
}

// Микрофон выключен насовсем: переоткрытия идут каждые 23 с, а строки о
// них — всё реже; новый микрофон по умолчанию пишется сразу.
TEST(PrebufferWatcher, LinesAboutAMicMutedForGoodBackOff) {
    test::LogCatcher logs;
    Fixture f;
    f.audio->set_source(FakeAudioInput::constant(0.0f));
    Prebuffer pre(f.deps());
    ASSERT_TRUE(pre._open_prebuffer());
    logs.clear();
    const int rounds = 200;
    for (int i = 0; i < rounds; ++i) {
        f.clock->advance(23.0);
        f.audio->pump(1);
        pre._watch_round();
    }
    EXPECT_EQ(f.audio->opens(), 1 + rounds);  // переоткрывает каждый раз
    // 1, 2, 4, 8, 16, 32, 64, 128, 192
    EXPECT_EQ(logs.count("Предзапись молчит"), 9);
    EXPECT_EQ(logs.count("Микрофон слушается заранее:"), 9);
    EXPECT_EQ(logs.count("Микрофон по-прежнему молчит"), 1);

    // Подключили другой микрофон: его имя в журнале при первом же переоткрытии.
    logs.clear();
    f.audio->set_name("Новый микрофон");
    f.clock->advance(23.0);
    pre._watch_round();
    EXPECT_EQ(logs.count("Микрофон слушается заранее: «Новый микрофон»"), 1);

    // Звук вернулся — серия кончилась: следующее молчание снова пишется.
    f.audio->set_source(FakeAudioInput::constant(0.1f));
    f.clock->advance(0.1);
    f.audio->pump(1);
    f.clock->advance(3.0);
    pre._watch_round();
    f.audio->set_source(FakeAudioInput::constant(0.0f));
    logs.clear();
    f.clock->advance(23.0);
    pre._watch_round();
    EXPECT_EQ(logs.count("Предзапись молчит"), 1);
}

// Настоящие потоки сторожа на быстрых часах: start_prebuffer, затем
// мёртвый микрофон переоткрывается сам.
TEST(PrebufferWatcher, RunsOnItsOwnThreadAfterStart) {
    test::LogCatcher logs;
    Fixture f(400.0);
    f.audio->set_source(FakeAudioInput::constant(0.0f));
    {
        Prebuffer pre(f.deps());
        pre.start_prebuffer();
        pre.start_prebuffer();  // второй вызов ничего не делает
        for (int i = 0; i < 400 && f.audio->opens() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_GE(f.audio->opens(), 2);
    }
    EXPECT_EQ(f.audio->open_streams(), 0);  // разрушение закрыло поток
    EXPECT_GE(logs.count("Предзапись молчит"), 1);
}

}  // namespace
}  // namespace lad
