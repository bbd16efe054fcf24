// Запись диктовки на поддельном микрофоне, поддельном определителе речи и
// ручных часах. Блоки по 0,125 с (2000 отсчётов): такие шаги времени точны в
// двоичной записи, и границы «ровно 4 с», «ровно 6 с» проверяются без допуска.
#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <thread>

#include "dictation/recording.h"
#include "recording/fakes.h"

namespace lad::test {
namespace {

constexpr std::size_t N = 2000;  // 0,125 с
constexpr double SHAG = 0.125;

struct Stend {
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    TestApp app{clock};
    FakePanel panel;
    FakeMic mic;
    FakeVad vad;
    LogCatcher logs;
    std::atomic<bool> loaded{true};
    std::atomic<int> stopped_speaking{0};
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::vector<float>> sent;
    std::unique_ptr<Diktovka> d;
    Diktovka::Predely limits;

    explicit Stend(bool watchdog_thread = false) {
        DiktovkaSeams s;
        s.audio = &mic;
        s.panel = &panel;
        s.vad = [this](const std::vector<float>& x) { return vad(x); };
        s.vad_reset = [this] { vad.resets++; };
        s.model_loaded = [this] { return loaded.load(); };
        s.stop_speaking = [this] { stopped_speaking++; };
        s.watchdog_thread = watchdog_thread;
        d = std::make_unique<Diktovka>(app, s);
        d->set_sound_sink([this](std::vector<float> a) {
            std::lock_guard lock(m);
            sent.push_back(std::move(a));
            cv.notify_all();
        });
    }
    ~Stend() { d->shutdown(); }

    void cfg(const std::string& k, Json v) { app.cfg().set(k, std::move(v)); }

    // Читает пределы сторожа так же, как начало записи.
    void read_limits() {
        limits.max_record_sec = app.cfg().get_num("max_record_sec", 600);
        limits.mic_silence_warn_sec = app.cfg().get_num("mic_silence_warn_sec", 6);
        limits.mic_warn = app.cfg().get_bool("mic_warn", true);
        limits.mic_dead_level = app.cfg().get_num("mic_dead_level", 0.002);
    }
    bool start_tap() {
        read_limits();
        d->panel_dictate(false, false);
        return app.recording;
    }
    bool start_hold() {
        read_limits();
        d->panel_dictate(false, true);
        return app.recording;
    }
    bool round() { return d->_watchdog_round(d->generation(), limits); }
    // k блоков с пиком a; после каждого — шаг сторожа. false — запись кончилась.
    bool feed(float a, int k, bool watch = true) {
        for (int i = 0; i < k; ++i) {
            clock->advance(SHAG);
            if (!mic.push(blok(a, N))) return false;
            if (watch && !round()) return false;
        }
        return app.recording;
    }
    std::vector<float> wait_sent(std::size_t n = 1) {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(60), [&] { return sent.size() >= n; });
        return sent.size() >= n ? sent[n - 1] : std::vector<float>{};
    }
    std::size_t sent_count() {
        std::lock_guard lock(m);
        return sent.size();
    }
    double silence() { return clock->now() - d->last_sound(); }
};

// ---- удержание и касание ----

struct HoldCase {
    double held;
    bool still_recording;
    double zhdalo = 0;  // сколько отпускание ждало конца нажатия (медленное начало)
};

class HoldOrTap : public ::testing::TestWithParam<HoldCase> {};

TEST_P(HoldOrTap, ReleaseDecidesAtThreshold) {
    Stend s;
    s.clock->set(0);  // 0 + 0,4 == 0,4 ровно
    s.d->_on_rec_press();
    ASSERT_TRUE(s.app.recording);
    EXPECT_FALSE(s.app.toggle_mode);
    s.clock->advance(GetParam().held);
    s.d->_on_rec_release(GetParam().zhdalo);
    EXPECT_EQ(s.app.recording.load(), GetParam().still_recording);
    if (GetParam().still_recording) {
        EXPECT_TRUE(s.app.toggle_mode);
        EXPECT_EQ(s.app.last_status(), "запись (нажми ещё раз, чтобы остановить)");
        // Второе нажатие останавливает касание; его отпускание ничего не делает.
        s.d->_on_rec_press();
        EXPECT_FALSE(s.app.recording);
        s.d->_on_rec_release();
    }
    s.wait_sent(1);
    EXPECT_EQ(s.sent_count(), 1u);
    EXPECT_FALSE(s.app.toggle_mode);
}

INSTANTIATE_TEST_SUITE_P(Porog, HoldOrTap,
                         ::testing::Values(HoldCase{0.1, true}, HoldCase{0.375, true}, HoldCase{0.4, false},
                                           HoldCase{0.5, false}, HoldCase{3.0, false},
                                           HoldCase{1.0, true, 0.9}, HoldCase{1.0, false, 0.5}));

TEST(Recording, HoldModePressWhileRecordingDoesNothing) {
    Stend s;
    s.d->_on_rec_press();
    s.d->_on_rec_press();  // удержание: второе нажатие (автоповтор) не останавливает
    EXPECT_TRUE(s.app.recording);
}

// ---- начало и конец записи ----

TEST(Recording, StartAndStopSayWhatTheyDo) {
    Stend s;
    s.d->_wait_rounds = 4;
    ASSERT_TRUE(s.start_tap());
    EXPECT_EQ(s.d->_wait_rounds.load(), 0);
    EXPECT_EQ(s.app.icons.back(), Icon::REC);
    EXPECT_EQ(s.app.last_status(), "запись...");
    ASSERT_EQ(s.app.beeps.size(), 1u);
    EXPECT_EQ(s.app.beeps[0].freq, 587);
    EXPECT_EQ(s.app.beeps[0].dur, 90);
    EXPECT_TRUE(s.logs.has("Запись началась"));
    s.feed(0.25f, 8);  // 1 с
    s.d->stop_recording();
    auto a = s.wait_sent();
    EXPECT_EQ(a.size(), 8 * N);
    EXPECT_EQ(s.app.beeps.back().freq, 440);
    EXPECT_EQ(s.app.beeps.back().dur, 110);
    EXPECT_TRUE(s.logs.has("Запись остановлена: 1.0 с, пик 0.2500"));
    EXPECT_EQ(s.app.busy.back(), "mic|Распознаю сказанное…");
    EXPECT_EQ(s.app.last_status(), "распознавание...");
    EXPECT_EQ(s.mic.stops, 1);
}

struct RefusalCase {
    std::string name;
    std::function<void(Stend&)> setup;
    std::string log_line, notice, hint;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, NoRecording) {
    Stend s;
    GetParam().setup(s);
    s.app.toggle_mode = true;
    EXPECT_FALSE(s.d->start_recording());
    EXPECT_FALSE(s.app.recording);
    EXPECT_FALSE(s.app.toggle_mode);
    if (!GetParam().log_line.empty()) {
        EXPECT_TRUE(s.logs.has(GetParam().log_line));
    }
    auto n = s.app.notices_copy();
    if (GetParam().notice.empty()) {
        EXPECT_TRUE(n.empty());
    } else {
        EXPECT_EQ(n, std::vector<std::string>{GetParam().notice});
    }
    auto h = s.panel.hints_copy();
    if (GetParam().hint.empty()) {
        EXPECT_TRUE(h.empty());
    } else {
        ASSERT_EQ(h.size(), 1u);
        EXPECT_EQ(h[0].text, GetParam().hint);
        EXPECT_EQ(h[0].secs, 3.0);
    }
    EXPECT_TRUE(s.app.beeps.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Otkaz, Refusal,
    ::testing::Values(RefusalCase{"mikrofon_vyklyuchen", [](Stend& s) { s.cfg("mikrofon_vyklyuchen", true); },
                                  "Запись не началась: микрофон выключен человеком", "",
                                  "Микрофон выключен. Правая кнопка по микрофону — включить"},
                      RefusalCase{"model", [](Stend& s) { s.loaded = false; }, "",
                                  "Модель ещё загружается, подожди...", ""},
                      RefusalCase{"potok", [](Stend& s) { s.mic.fail = true; }, "",
                                  "Микрофон недоступен: устройство занято", ""}),
    [](const auto& i) { return i.param.name; });

TEST(Recording, NoSoundLostBetweenPrebufferAndStream) {
    Stend s;
    // Предзапись 5 с, берётся не больше prebuffer_sec = 3 с; пока поток
    // открывается, сказано ещё два блока; затем живые блоки.
    for (int i = 0; i < 40; ++i) s.mic.pre.push_back(Blok(N, 0.001f * (i + 1)));
    s.mic.early_blocks = {Blok(N, 0.5f), Blok(N, 0.6f)};
    ASSERT_TRUE(s.start_tap());
    ASSERT_EQ(s.mic.asked.size(), 1u);
    EXPECT_EQ(s.mic.asked[0].kind, PreTail::AT_MOST);
    EXPECT_EQ(s.mic.asked[0].seconds, 3.0);
    EXPECT_TRUE(s.logs.has("Взято до нажатия: 3.00 с"));
    s.mic.push(Blok(N, 0.7f));
    s.d->stop_recording();
    auto a = s.wait_sent();
    ASSERT_EQ(a.size(), (24 + 3) * N);
    // Хвост предзаписи по порядку, затем сказанное при открытии, затем живое.
    EXPECT_FLOAT_EQ(a[0], 0.001f * 17);
    EXPECT_FLOAT_EQ(a[23 * N], 0.001f * 40);
    EXPECT_FLOAT_EQ(a[24 * N], 0.5f);
    EXPECT_FLOAT_EQ(a[25 * N], 0.6f);
    EXPECT_FLOAT_EQ(a[26 * N], 0.7f);
}

TEST(Recording, WholePrebufferOnceWhenAsked) {
    Stend s;
    s.d->_pre_vzyat_vsyo = true;
    ASSERT_TRUE(s.start_tap());
    EXPECT_EQ(s.mic.asked.back().kind, PreTail::ALL);
    EXPECT_FALSE(s.d->_pre_vzyat_vsyo);
    s.d->stop_recording();
    ASSERT_TRUE(s.start_tap());
    EXPECT_EQ(s.mic.asked.back().kind, PreTail::AT_MOST);
}

TEST(Recording, StartWhileSpeakingDropsPrebufferAndStopsReading) {
    Stend s;
    s.mic.pre = {Blok(N, 0.3f), Blok(N, 0.3f)};
    s.app.speaking = true;
    ASSERT_TRUE(s.start_tap());
    EXPECT_EQ(s.stopped_speaking.load(), 1);
    EXPECT_EQ(s.mic.asked.back().kind, PreTail::NOTHING);
    EXPECT_TRUE(s.logs.has("Читала вслух — предзапись отброшена (в ней голос программы)"));
    EXPECT_FALSE(s.logs.has_prefix("Взято до нажатия"));
    s.d->stop_recording();
    EXPECT_TRUE(s.wait_sent().empty());
}

// ---- порог речи ----

struct PorogCase {
    double noise, voice, expect;
};

class Porog : public ::testing::TestWithParam<PorogCase> {};

TEST_P(Porog, Formula) {
    auto c = GetParam();
    EXPECT_NEAR(Diktovka::porog_rechi(c.noise, c.voice, 0.05, 0.02, 3.0), c.expect, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(Tablica, Porog,
                         ::testing::Values(PorogCase{0, 0, 0.05},  // первая запись: не ниже 0,05
                                           PorogCase{0.0048, 0, 0.05},       // голос не измерен
                                           PorogCase{0.0048, 0.05, 0.0144},  // между фоном и речью
                                           PorogCase{0, 0.05, 0.02},  // фон не измерен: speech_level
                                           PorogCase{0.001, 0.05, 0.012},  // не ниже 0,012
                                           PorogCase{0.03, 0.3, 0.07},     // фон + 0,04
                                           PorogCase{0.2, 0.3, 0.24},      // шумная комната
                                           PorogCase{0.01, 1.0, 0.05}));  // громкий голос: speech_floor

TEST(Recording, ThresholdFollowsMeasuredRoomAndVoice) {
    Stend s;
    ASSERT_TRUE(s.start_tap());
    EXPECT_DOUBLE_EQ(s.d->_speech_threshold(), 0.05);
    s.feed(0.0048f, 8);  // тихая комната: фон 0,0048
    EXPECT_NEAR(s.d->noise(), 0.0048, 1e-6);
    s.feed(0.05f, 1);  // первый замер голоса
    EXPECT_NEAR(s.d->voice_level(), 0.05, 1e-6);
    EXPECT_NEAR(s.d->_speech_threshold(), 0.0144, 1e-6);
}

TEST(Recording, NoiseFallsFastAndRisesSlowly) {
    Stend s;
    ASSERT_TRUE(s.start_tap());
    s.feed(0.01f, 1);
    EXPECT_NEAR(s.d->noise(), 0.01, 1e-7);
    s.feed(0.004f, 1);
    EXPECT_NEAR(s.d->noise(), 0.7 * 0.01 + 0.3 * 0.004, 1e-7);
    double n = s.d->noise();
    s.feed(static_cast<float>(1.2 * n), 1);
    EXPECT_NEAR(s.d->noise(), 0.97 * n + 0.03 * 1.2 * n, 1e-7);
    n = s.d->noise();
    s.feed(static_cast<float>(1.6 * n), 1);  // громче полутора фонов — не фон
    EXPECT_NEAR(s.d->noise(), n, 1e-9);
}

// ---- подтверждения определителя речи ----

TEST(Recording, SpeechNeedsTwoConfirmationsAndEndsAfterTwoDenials) {
    Stend s;
    s.cfg("auto_stop_sec", 31);
    ASSERT_TRUE(s.start_tap());
    s.feed(0.004f, 8);  // фон
    // Вердикт — на каждые 0,3 с громкого звука: с блоками 0,125 с — каждый третий.
    s.feed(0.3f, 2);
    EXPECT_TRUE(s.vad.seen.empty());
    s.feed(0.3f, 1);
    ASSERT_EQ(s.vad.seen.size(), 1u);
    EXPECT_EQ(s.vad.seen[0].size(), 3 * N);
    // Звук перед определителем нормирован к пику 0,5.
    EXPECT_NEAR(dikt::peak_of(s.vad.seen[0].data(), s.vad.seen[0].size()), 0.5, 1e-6);
    EXPECT_FALSE(s.d->speaking_now());  // один «да» — ещё не речь
    double tishina = s.silence();
    s.feed(0.3f, 2);
    EXPECT_DOUBLE_EQ(s.silence(), tishina);  // часы тишины стоят, пока «да» ждёт подтверждения
    s.feed(0.3f, 1);
    EXPECT_TRUE(s.d->speaking_now());  // второй «да»
    EXPECT_DOUBLE_EQ(s.silence(), 0.0);

    s.vad.voice = false;
    s.feed(0.3f, 3);
    EXPECT_TRUE(s.d->speaking_now());  // одно «нет» речь не кончает
    double first_no = s.clock->now() - 0.3;
    s.feed(0.3f, 3);
    EXPECT_FALSE(s.d->speaking_now());
    // Тишина считается от начала первого отрицательного окна.
    EXPECT_DOUBLE_EQ(s.d->last_sound(), first_no);
}

TEST(Recording, LoudButNotVoiceNeverStartsSpeech) {
    Stend s;
    s.vad.voice = false;
    s.cfg("auto_stop_sec", 2);
    ASSERT_TRUE(s.start_tap());
    s.feed(0.004f, 4);
    s.feed(0.3f, 12, false);
    EXPECT_FALSE(s.d->speaking_now());
    // Не речь — часы тишины идут: сторож останавливает запись.
    EXPECT_FALSE(s.round());
    EXPECT_FALSE(s.app.recording);
}

TEST(Recording, VoiceDetectorUnavailableFallsBackToLoudness) {
    Stend s;
    s.vad.broken = true;
    ASSERT_TRUE(s.start_tap());
    s.feed(0.3f, 3);
    EXPECT_TRUE(s.d->vad_warned());
    EXPECT_EQ(s.logs.count_prefix("Определитель речи недоступен, работаю по громкости: onnx: нет модели"), 1);
    s.feed(0.3f, 1);
    EXPECT_TRUE(s.d->speaking_now());
    s.feed(0.3f, 6);
    EXPECT_EQ(s.vad.seen.size(), 1u);  // больше не спрашивается
    EXPECT_EQ(s.logs.count_prefix("Определитель речи недоступен"), 1);
}

TEST(Recording, OwnVoiceIsNotSpeech) {
    Stend s;
    ASSERT_TRUE(s.start_tap());
    s.app.speaking = true;
    s.feed(0.3f, 9);
    EXPECT_FALSE(s.d->speaking_now());
    EXPECT_EQ(s.d->voice_level(), 0.0);
    EXPECT_TRUE(s.vad.seen.empty());
}

// Начало каждой записи очищает определитель: недосмотренный звук прошлой
// записи не входит в первый вердикт новой.
TEST(Recording, VoiceDetectorStartsCleanEveryRecording) {
    Stend s;
    ASSERT_TRUE(s.start_tap());
    s.feed(0.3f, 2);  // 4000 отсчётов ждут в определителе
    s.d->stop_recording();
    s.wait_sent();
    int resets = s.vad.resets;
    ASSERT_TRUE(s.start_tap());
    EXPECT_EQ(s.vad.resets, resets + 1);
    s.feed(0.3f, 1);
    EXPECT_TRUE(s.vad.seen.empty());  // иначе 4000 + 2000 дали бы вердикт уже здесь
    s.feed(0.3f, 2);
    ASSERT_EQ(s.vad.seen.size(), 1u);
    EXPECT_EQ(s.vad.seen[0].size(), 3 * N);
}

// ---- провалы между слогами ----

struct DipCase {
    int quiet_blocks;  // блоков ниже порога подряд
    bool still_speaking;
};

class Dip : public ::testing::TestWithParam<DipCase> {};

TEST_P(Dip, ShortDipsDoNotCount) {
    Stend s;
    s.cfg("auto_stop_sec", 31);
    ASSERT_TRUE(s.start_tap());
    s.feed(0.004f, 8);
    s.feed(0.3f, 6);
    ASSERT_TRUE(s.d->speaking_now());
    double quiet_start = s.clock->now() + SHAG;
    s.feed(0.004f, GetParam().quiet_blocks);
    EXPECT_EQ(s.d->speaking_now(), GetParam().still_speaking);
    if (GetParam().still_speaking) {
        EXPECT_DOUBLE_EQ(s.silence(), 0.0);  // внутри провала часы тишины не идут
        s.feed(0.3f, 1);
        EXPECT_TRUE(s.d->speaking_now());
    } else {
        // Тишина — от того мгновения, когда уровень упал.
        EXPECT_DOUBLE_EQ(s.d->last_sound(), quiet_start);
    }
}

// Пятый тихий блок приходит через 0,5 с после первого.
INSTANTIATE_TEST_SUITE_P(Provaly, Dip,
                         ::testing::Values(DipCase{1, true}, DipCase{3, true}, DipCase{4, true},
                                           DipCase{5, false}, DipCase{8, false}));

// ---- автоостановка, отсчёт, предел ----

struct AutoStopCase {
    double auto_stop;
    bool stops;
};

class AutoStop : public ::testing::TestWithParam<AutoStopCase> {};

TEST_P(AutoStop, StopsExactlyAtPauseWithCountdown) {
    Stend s;
    double pause = GetParam().auto_stop;
    s.cfg("auto_stop_sec", pause);
    ASSERT_TRUE(s.start_tap());
    s.feed(0.004f, 4);
    s.feed(0.3f, 6);
    ASSERT_TRUE(s.d->speaking_now());
    s.feed(0.3f, 2);
    // Тишина: речь кончается на пятом тихом блоке, отсчёт идёт от первого.
    int rounds = 0;
    double silence_at_stop = -1;
    while (rounds < 400) {
        s.clock->advance(SHAG);
        s.mic.push(blok(0.004f, N));
        double sil = s.silence();
        ++rounds;
        if (!s.round()) {
            silence_at_stop = sil;
            break;
        }
        if (GetParam().stops) {
            EXPECT_LT(sil, pause);
        }
    }
    auto hints = s.panel.hints_copy();
    if (!GetParam().stops) {
        EXPECT_TRUE(s.app.recording);
        EXPECT_TRUE(hints.empty());
        return;
    }
    EXPECT_EQ(silence_at_stop, pause);
    EXPECT_FALSE(s.app.recording);
    EXPECT_TRUE(s.logs.has("Тишина " + dikt::fixed(pause, 1) + " с (настроено " + dikt::fixed(pause, 1) +
                           ") — останавливаю запись; порог речи " + dikt::fixed(s.d->_speech_threshold(), 3) +
                           ", фон 0.004, голос 0.300"));
    s.wait_sent();
    // Отсчёт: после первой секунды тишины, слева, на 1 с, каждый шаг — новое число.
    ASSERT_FALSE(hints.empty());
    EXPECT_EQ(hints[0].text, dikt::fixed(pause - 1.0, 1));
    std::string prev = "";
    for (const auto& h : hints) {
        EXPECT_EQ(h.side, "left");
        EXPECT_EQ(h.secs, 1.0);
        EXPECT_NE(h.text, prev);
        if (!prev.empty()) {
            EXPECT_LT(std::stod(h.text), std::stod(prev));
        }
        prev = h.text;
    }
    // С 1,0 с тишины по pause − 0,125 с: один шаг — одна подсказка.
    EXPECT_EQ(hints.size(), static_cast<std::size_t>((pause - 1.0) / SHAG));
}

INSTANTIATE_TEST_SUITE_P(Pauza, AutoStop,
                         ::testing::Values(AutoStopCase{4, true}, AutoStopCase{2, true},
                                           AutoStopCase{1.5, true}, AutoStopCase{0, false},
                                           AutoStopCase{31, false}, AutoStopCase{45, false}));

TEST(Recording, CountdownStartsAtThreeForFourSeconds) {
    Stend s;
    s.cfg("auto_stop_sec", 4);
    ASSERT_TRUE(s.start_tap());
    s.feed(0.004f, 4);
    s.feed(0.3f, 6);
    s.feed(0.004f, 4, false);  // провал 0,375 с — ещё речь
    ASSERT_TRUE(s.d->speaking_now());
    s.feed(0.004f, 1);  // речь кончилась 0,5 с назад
    EXPECT_TRUE(s.panel.hints_copy().empty());
    s.feed(0.004f, 3);  // 0,875 с
    EXPECT_TRUE(s.panel.hints_copy().empty());
    s.feed(0.004f, 1);  // 1,0 с
    auto h = s.panel.hints_copy();
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].text, "3.0");
    s.feed(0.004f, 1);
    EXPECT_EQ(s.panel.hints_copy().back().text, "2.9");
    // Речь вернулась — отсчёт забыт; следующая пауза начинает его заново.
    s.feed(0.3f, 6);
    ASSERT_TRUE(s.d->speaking_now());
    s.feed(0.004f, 9);
    h = s.panel.hints_copy();
    EXPECT_EQ(h.back().text, "3.0");
}

TEST(Recording, HoldModeNeverStopsOnSilence) {
    Stend s;
    s.cfg("auto_stop_sec", 1);
    ASSERT_TRUE(s.start_hold());
    s.feed(0.3f, 8);
    EXPECT_TRUE(s.feed(0.004f, 80));
    EXPECT_TRUE(s.panel.hints_copy().empty());
}

TEST(Recording, DeadMicrophoneNeverStopsBySilence) {
    Stend s;
    s.cfg("auto_stop_sec", 1);
    s.cfg("mic_warn", false);
    ASSERT_TRUE(s.start_tap());
    EXPECT_TRUE(s.feed(0.0f, 80));
    EXPECT_TRUE(s.panel.hints_copy().empty());
}

TEST(Recording, LengthCapStopsAndHandsOverTheSound) {
    Stend s;
    s.cfg("max_record_sec", 2);
    ASSERT_TRUE(s.start_hold());
    EXPECT_TRUE(s.feed(0.3f, 15));
    EXPECT_FALSE(s.feed(0.3f, 1));
    EXPECT_TRUE(s.logs.has("Запись длится больше 2 с — останавливаю автоматически"));
    EXPECT_EQ(s.wait_sent().size(), 16 * N);
}

// ---- молчащий микрофон ----

TEST(Recording, DeadMicrophoneWarnsOnceAndStops) {
    Stend s;
    ASSERT_TRUE(s.start_tap());
    s.app.beeps.clear();
    EXPECT_TRUE(s.feed(0.0f, 47));  // 5,875 с
    EXPECT_TRUE(s.app.notices_copy().empty());
    s.feed(0.0f, 1);  // 6,0 с
    auto b = s.app.beeps_copy();
    ASSERT_GE(b.size(), 2u);
    EXPECT_EQ(b[0].freq, 523);
    EXPECT_EQ(b[0].dur, 130);
    EXPECT_EQ(b[1].freq, 392);
    EXPECT_EQ(b[1].dur, 220);
    EXPECT_NEAR(b[1].at - b[0].at, 0.16, 1e-9);
    auto n = s.app.notices_copy();
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(n[0],
              "Не слышу микрофон «Тестовый микрофон» — проверьте, включён ли он и выбран ли в Windows. "
              "Запись остановлена. (Предупреждение можно отключить в настройках.)");
    {
        std::lock_guard lock(s.app.mu);
        EXPECT_NE(std::find(s.app.statuses.begin(), s.app.statuses.end(), "не слышу микрофон"),
                  s.app.statuses.end());
    }
    auto h = s.panel.hints_copy();
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(h[0].text, "Не слышу микрофон — проверьте его");
    EXPECT_EQ(h[0].secs, 6.0);
    EXPECT_EQ(s.panel.states_copy().front(), "idle");
    s.wait_sent();
    EXPECT_FALSE(s.app.recording);

    // Вторая глухая запись в пределах 20 с: ни предупреждения, ни остановки.
    ASSERT_TRUE(s.start_tap());
    EXPECT_TRUE(s.feed(0.0f, 60));
    EXPECT_EQ(s.app.notices_copy().size(), 1u);
    s.d->stop_recording();
    s.wait_sent(2);
}

TEST(Recording, ThirdDeadMicrophoneWarningPointsToFeedback) {
    Stend s;
    s.panel.shown = false;
    s.mic.name = "";
    for (int i = 1; i <= 3; ++i) {
        ASSERT_TRUE(s.start_tap());
        s.feed(0.0f, 48);
        s.wait_sent(i);
        s.clock->advance(20);
    }
    auto n = s.app.notices_copy();
    ASSERT_EQ(n.size(), 4u);
    EXPECT_NE(n[0].find("«неизвестно»"), std::string::npos);
    EXPECT_EQ(n[3],
              "Микрофон не слышно уже третий раз.\nЕсли не выходит наладить — «СКАЖИТЕ, ЧТО НЕ ТАК» в меню "
              "программы.");
    EXPECT_TRUE(s.panel.hints_copy().empty());  // панели не видно — подсказок нет
}

TEST(Recording, MicWarningCanBeSwitchedOff) {
    Stend s;
    s.cfg("mic_warn", false);
    ASSERT_TRUE(s.start_tap());
    EXPECT_TRUE(s.feed(0.0f, 80));
    EXPECT_TRUE(s.app.notices_copy().empty());
}

// ---- одновременные остановки ----

TEST(Recording, RacingStopsStartExactlyOneWorker) {
    Stend s;
    constexpr int K = 8;
    constexpr int REPS = 100;
    for (int rep = 0; rep < REPS; ++rep) {
        s.read_limits();
        s.d->_on_rec_press();  // удержание
        ASSERT_TRUE(s.app.recording);
        s.clock->advance(1.0);
        s.limits.max_record_sec = 0.5;  // сторож тоже хочет остановить
        s.mic.push(blok(0.2f, N));
        std::barrier sync(K);
        std::vector<std::thread> ts;
        for (int i = 0; i < K; ++i)
            ts.emplace_back([&, i] {
                sync.arrive_and_wait();
                switch (i % 3) {
                    case 0:
                        s.d->stop_recording();
                        break;
                    case 1:
                        s.d->_on_rec_release();
                        break;
                    default:
                        s.round();
                        break;
                }
            });
        for (auto& t : ts) t.join();
        EXPECT_FALSE(s.app.recording);
        auto a = s.wait_sent(rep + 1);
        ASSERT_EQ(a.size(), N);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(s.sent_count(), static_cast<std::size_t>(REPS));
    EXPECT_EQ(s.logs.count_prefix("Запись остановлена"), REPS);
}

// Новая запись, начатая, пока прежняя ещё останавливается, не трогает её
// звук: каждая запись отдаёт ровно своё.
TEST(Recording, StartDuringSlowStopKeepsBothSounds) {
    Stend s;
    ASSERT_TRUE(s.start_tap());
    s.mic.push(Blok(N, 0.11f));
    s.mic.slow_stop = 0.3;
    std::thread stopper([&] { s.d->stop_recording(); });
    // Остановка уже идёт: поток записи начали закрывать.
    const auto srok = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (s.mic.stop_calls.load() == 0 && std::chrono::steady_clock::now() < srok)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(s.mic.stop_calls.load(), 0);
    s.mic.slow_stop = 0;
    ASSERT_TRUE(s.start_tap());
    stopper.join();
    s.mic.push(Blok(N, 0.22f));
    s.d->stop_recording();
    auto a = s.wait_sent(1), b = s.wait_sent(2);
    ASSERT_EQ(a.size(), N);
    ASSERT_EQ(b.size(), N);
    // Разборы идут своими потоками — в любом порядке.
    EXPECT_EQ(std::min(a[0], b[0]), 0.11f);
    EXPECT_EQ(std::max(a[0], b[0]), 0.22f);
}

// Сторож своим потоком на настоящих часах: глухой микрофон предупреждает и
// останавливает запись сам.
TEST(Recording, WatchdogThreadOnRealClock) {
    TestApp app(real_clock());
    FakeMic mic;
    DiktovkaSeams seams;
    seams.audio = &mic;
    seams.vad = [](const std::vector<float>&) { return true; };
    seams.model_loaded = [] { return true; };
    Diktovka d(app, seams);
    std::atomic<int> got{0};
    d.set_sound_sink([&](std::vector<float>) { got++; });
    app.cfg().set("mic_silence_warn_sec", 0.3);
    app.toggle_mode = true;
    ASSERT_TRUE(d.start_recording());
    // Срок с большим запасом: на занятой машине поток сторожа просыпается поздно.
    const auto srok = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Ждём не только сброса флага записи, но и передачи звука дальше: поток
    // остановки отдаёт его чуть позже, а shutdown новых потоков уже не пускает.
    while ((app.recording || got.load() == 0) && std::chrono::steady_clock::now() < srok) {
        mic.push(blok(0.0f, 1600));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(app.recording);
    d.shutdown();
    EXPECT_EQ(got.load(), 1);
    EXPECT_EQ(app.notices_copy().size(), 1u);
}

}  // namespace
}  // namespace lad::test
