// Предзапись на настоящем PortAudio и виртуальном микрофоне scripts/test-env:
// в микрофон играется пила, где каждый отсчёт на единицу больше прежнего,
// так что любой пропуск или повтор звука виден как скачок.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "dictation/prebuffer.h"
#include "prebuffer/test_app.h"

extern char** environ;

namespace lad {
namespace {

constexpr int PERIOD = 30000;  // пила от −15000 до 14999 единиц 16-битного звука

std::filesystem::path write_ramp_wav(double seconds) {
    const char* tmp = std::getenv("LAD_TEST_TMP");
    auto path = std::filesystem::path(tmp ? tmp : "/tmp") / "pila.wav";
    const std::uint32_t n = static_cast<std::uint32_t>(seconds * platform::SAMPLE_RATE);
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4);
    u32(36 + n * 2);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(platform::SAMPLE_RATE);
    u32(platform::SAMPLE_RATE * 2);
    u16(2);
    u16(16);
    f.write("data", 4);
    u32(n * 2);
    for (std::uint32_t i = 0; i < n; ++i) {
        auto v = static_cast<std::int16_t>(static_cast<int>(i % PERIOD) - PERIOD / 2);
        f.write(reinterpret_cast<const char*>(&v), 2);
    }
    return path;
}

// paplay в фоне; ждёт конца в разрушителе.
class Player {
  public:
    explicit Player(const std::filesystem::path& wav) {
        std::string file = wav.string();
        const char* argv[] = {"paplay", "-d", "mikrofon", "--latency-msec=200", file.c_str(), nullptr};
        if (posix_spawnp(&pid_, "paplay", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
    }
    ~Player() {
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    bool ok() const { return pid_ > 0; }

  private:
    pid_t pid_ = 0;
};

bool in_test_env() {
    return std::getenv("PULSE_SERVER") && std::getenv("LAD_TEST_TMP");
}

// Проверяет, что звучащая часть — непрерывная пила. Возвращает её длину.
// Нули посреди звука бывают, когда проигрыватель не успел подать данные
// (сервер тогда играет тишину, а потом продолжает с того же места): их
// пропускаем, но после них пила должна идти дальше без скачка. Пропуск или
// повтор блока — всегда скачок.
std::size_t check_ramp(const std::vector<float>& s, const std::string& what) {
    std::size_t a = 0, b = s.size();
    while (a < b && s[a] == 0.0f) ++a;
    while (b > a && s[b - 1] == 0.0f) --b;
    EXPECT_LT(a, b) << what << ": звука нет";
    int breaks = 0;
    int prev = a < b ? static_cast<int>(std::lround(s[a] * 32768.0f)) : 0;
    for (std::size_t i = a + 1; i < b && breaks < 5; ++i) {
        const int cur = static_cast<int>(std::lround(s[i] * 32768.0f));
        const int expect = prev == PERIOD / 2 - 1 ? -PERIOD / 2 : prev + 1;
        if (cur == 0 && expect != 0) continue;  // тишина проигрывателя
        if (cur != expect) {
            ++breaks;
            ADD_FAILURE() << what << ": скачок на отсчёте " << i - a << ": " << prev << " → " << cur;
        }
        prev = cur;
    }
    return b - a;
}

std::vector<float> join(const AudioBlocks& blocks) {
    std::vector<float> all;
    for (const auto& b : blocks) all.insert(all.end(), b.begin(), b.end());
    return all;
}

// Ждёт, пока поток начнёт отдавать блоки (виртуальный микрофон отдаёт
// первый блок до 2 с после открытия).
bool wait_for_blocks(Prebuffer& pre) {
    for (int i = 0; i < 100; ++i) {
        if (!pre.snapshot().empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

class PrebufferMic : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!in_test_env()) GTEST_SKIP() << "нужен scripts/test-env";
        audio_ = platform::portaudio_input();
    }
    // Предзапись на виртуальном микрофоне, уже отдающая блоки.
    std::unique_ptr<Prebuffer> running(test::TestApp& app) {
        auto pre = std::make_unique<Prebuffer>(Prebuffer::Deps{app, audio_, nullptr, nullptr, nullptr});
        EXPECT_TRUE(pre->_open_prebuffer());
        EXPECT_TRUE(wait_for_blocks(*pre));
        return pre;
    }
    std::shared_ptr<platform::AudioInput> audio_;
};

TEST_F(PrebufferMic, DefaultDeviceIsTheVirtualMicrophone) {
    auto clock = real_clock();
    test::TestApp app(clock);
    test::LogCatcher logs;
    auto owner = running(app);
    Prebuffer& pre = *owner;
    auto s = pre.snapshot();
    EXPECT_EQ(s.size() % Prebuffer::BLOCK, 0u);
    EXPECT_FALSE(audio_->default_input_name().empty());
    EXPECT_EQ(logs.count("Микрофон слушается заранее: «" + audio_->default_input_name() + "»"), 1);
}

// Запись подключается посреди звука: хвост предзаписи и живые блоки вместе —
// та же пила без единого пропуска или повтора.
TEST_F(PrebufferMic, RecordingGetsTailAndLiveSoundWithoutGapOrRepeat) {
    auto clock = real_clock();
    test::TestApp app(clock);
    app.cfg().set("prebuffer_sec", 3.0);
    auto owner = running(app);
    Prebuffer& pre = *owner;
    auto wav = write_ramp_wav(4.0);
    for (int round = 0; round < 2; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pre._take_prebuffer(0.0);  // прошлый круг не в счёт
        Player player(wav);
        ASSERT_TRUE(player.ok());
        std::this_thread::sleep_for(std::chrono::milliseconds(round == 0 ? 1700 : 450));
        std::vector<float> rec;
        std::size_t live = 0;
        auto feed = pre.open_recording_feed(3.0, [&](std::span<const float> b, bool zhivoy) {
            rec.insert(rec.end(), b.begin(), b.end());
            live += zhivoy ? b.size() : 0;
        });
        ASSERT_TRUE(feed->from_prebuffer());
        const std::size_t tail = feed->tail_samples();
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        feed->stop();
        const std::string what = "круг " + std::to_string(round);
        EXPECT_GT(tail, 0u) << what;
        EXPECT_GT(live, 10u * Prebuffer::BLOCK) << what;
        // Звук и в хвосте, и в живой части.
        std::size_t sounding = check_ramp(rec, what);
        EXPECT_GT(sounding, live) << what;
    }
}

// Два взятия подряд: второе начинается там, где кончилось первое.
TEST_F(PrebufferMic, ConsecutiveTakesJoinWithoutGap) {
    auto clock = real_clock();
    test::TestApp app(clock);
    app.cfg().set("prebuffer_sec", 3.0);
    auto owner = running(app);
    Prebuffer& pre = *owner;
    auto wav = write_ramp_wav(3.0);
    Player player(wav);
    ASSERT_TRUE(player.ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    pre._take_prebuffer(0.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    auto first = join(pre._take_prebuffer());
    auto snap = pre.snapshot();  // посреди: только то, что пришло после взятия
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    auto second = join(pre._take_prebuffer());
    ASSERT_LE(snap.size(), second.size());
    EXPECT_TRUE(std::equal(snap.begin(), snap.end(), second.begin()));
    std::vector<float> both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_GT(check_ramp(both, "два взятия"), 12u * Prebuffer::BLOCK);  // 1,5 с звука
}

// Сторож на настоящем потоке: молчащий виртуальный микрофон (точные нули)
// переоткрывается, звучащий — нет. Часы сторожа двигает тест.
TEST_F(PrebufferMic, WatcherReopensSilentStreamAndLeavesLiveOneAlone) {
    auto clock = std::make_shared<test::TestClock>();
    test::TestApp app(clock);
    test::LogCatcher logs;
    auto owner = running(app);
    Prebuffer& pre = *owner;

    {
        auto wav = write_ramp_wav(2.0);
        Player player(wav);
        ASSERT_TRUE(player.ok());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        clock->advance(25.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));  // живые блоки после сдвига часов
        pre._watch_round();
        EXPECT_EQ(logs.count("Предзапись молчит"), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // пила кончилась — одни нули
    clock->advance(21.0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pre._watch_round();
    EXPECT_EQ(logs.count("Предзапись молчит 21 с — переоткрываю микрофон"), 1);
    EXPECT_EQ(logs.count("Микрофон слушается заранее:"), 2);
    EXPECT_TRUE(pre.stream_running());
    ASSERT_TRUE(wait_for_blocks(pre));  // новый поток слушает
}

}  // namespace
}  // namespace lad
