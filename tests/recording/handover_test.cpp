// Запись поверх настоящей предзаписи (вход звука — подделка, блоки отдаёт
// тест): хвост кольца и живые блоки записи идут подряд, без щели и повторов;
// без потока предзаписи запись слушает своим потоком.
#include <gtest/gtest.h>

#include <cmath>

#include "dictation/prebuffer.h"
#include "dictation/recording_svyazi.h"
#include "platform/fake/audio_fake.h"
#include "recording/fakes.h"

namespace lad::test {
namespace {

struct Stend {
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    TestApp app{clock};
    std::shared_ptr<platform::FakeAudioInput> audio = std::make_shared<platform::FakeAudioInput>();
    std::unique_ptr<Prebuffer> pre;
    std::unique_ptr<ZapisIzPredzapisi> zapis;
    std::unique_ptr<Diktovka> d;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::vector<float>> sent;

    Stend() {
        // Блок n потока k: все отсчёты равны номеру блока (потоки — по тысячам).
        audio->set_source([](int stream, std::uint64_t n) {
            return std::vector<float>(1600, 0.001f * static_cast<float>(n + 1) + 0.1f * stream);
        });
        audio->set_name("Виртуальный микрофон");
        pre = std::make_unique<Prebuffer>(Prebuffer::Deps{app, audio, nullptr, {}, nullptr});
        zapis = std::make_unique<ZapisIzPredzapisi>(pre.get(), audio);
        DiktovkaSeams s;
        s.audio = zapis.get();
        s.vad = [](const std::vector<float>&) { return true; };
        s.model_loaded = [] { return true; };
        s.watchdog_thread = false;
        d = std::make_unique<Diktovka>(app, s);
        d->set_sound_sink([this](std::vector<float> a) {
            std::lock_guard lock(m);
            sent.push_back(std::move(a));
            cv.notify_all();
        });
    }
    ~Stend() { d->shutdown(); }
    std::vector<float> wait_sent() {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(10), [&] { return !sent.empty(); });
        return sent.empty() ? std::vector<float>{} : sent.back();
    }
};

// Номера блоков записи по порядку (значение первого отсчёта блока).
std::vector<int> nomera(const std::vector<float>& a, float base) {
    std::vector<int> out;
    for (std::size_t i = 0; i + 1600 <= a.size(); i += 1600)
        out.push_back(static_cast<int>(std::lround((a[i] - base) / 0.001f)));
    return out;
}

TEST(Handover, PrebufferTailAndLiveBlocksAreContiguous) {
    Stend s;
    ASSERT_TRUE(s.pre->_open_prebuffer());
    s.audio->pump(50);  // 5 с, кольцо держит 3 с: блоки 21…50
    s.app.toggle_mode = true;
    ASSERT_TRUE(s.d->start_recording());
    EXPECT_EQ(s.audio->open_streams(), 1);  // своего потока запись не открыла
    s.audio->pump(7);                       // живые блоки 51…57
    s.d->stop_recording();
    s.audio->pump(3);  // после остановки в запись не попадает
    auto a = s.wait_sent();
    auto n = nomera(a, 0.0f);
    ASSERT_EQ(n.size(), 37u);
    for (std::size_t i = 0; i < n.size(); ++i) EXPECT_EQ(n[i], static_cast<int>(21 + i)) << i;
    // Кольцо живёт и во время записи, и после неё.
    auto tail = s.pre->_take_prebuffer();
    ASSERT_FALSE(tail.empty());
    EXPECT_NEAR(tail.back()[0], 0.001f * 60, 1e-6);
}

TEST(Handover, WithoutPrebufferRecordingOpensItsOwnStream) {
    Stend s;
    s.app.toggle_mode = true;
    ASSERT_TRUE(s.d->start_recording());
    EXPECT_EQ(s.audio->open_streams(), 1);
    s.audio->pump(4);
    s.d->stop_recording();
    EXPECT_EQ(s.audio->open_streams(), 0);
    auto n = nomera(s.wait_sent(), 0.0f);
    EXPECT_EQ(n, (std::vector<int>{1, 2, 3, 4}));
}

TEST(Handover, OpenFailureIsReported) {
    Stend s;
    s.audio->fail_opens(1, "Device unavailable");
    EXPECT_FALSE(s.d->start_recording());
    EXPECT_FALSE(s.app.recording);
    EXPECT_EQ(s.app.notices_copy(), std::vector<std::string>{"Микрофон недоступен: Device unavailable"});
}

TEST(Handover, SpeakingDropsTheWholeRing) {
    Stend s;
    ASSERT_TRUE(s.pre->_open_prebuffer());
    s.audio->pump(20);
    s.app.speaking = true;
    ASSERT_TRUE(s.d->start_recording());
    s.audio->pump(2);
    s.d->stop_recording();
    EXPECT_EQ(nomera(s.wait_sent(), 0.0f), (std::vector<int>{21, 22}));
}

}  // namespace
}  // namespace lad::test
