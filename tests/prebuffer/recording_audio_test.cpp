// Микрофон записи диктовки поверх предзаписи: что получает RecordingAudio.
#include <gtest/gtest.h>

#include "dictation/prebuffer_recording.h"
#include "platform/fake/audio_fake.h"
#include "prebuffer/test_app.h"

namespace lad {
namespace {

TEST(PrebufferRecordingAudio, TailThenLiveBlocksAndStop) {
    auto clock = std::make_shared<test::TestClock>();
    test::TestApp app(clock);
    auto audio = std::make_shared<platform::FakeAudioInput>();
    audio->set_source(
        [](int, std::uint64_t n) { return std::vector<float>(Prebuffer::BLOCK, float(n + 1)); });
    audio->set_name("Микрофон");
    Prebuffer pre(Prebuffer::Deps{app, audio, nullptr, nullptr, nullptr});
    ASSERT_TRUE(pre._open_prebuffer());
    PrebufferRecordingAudio mic(pre, audio);
    EXPECT_EQ(mic.default_device_name(), "Микрофон");

    struct Case {
        PreTail tail;
        std::vector<float> expect_tail;  // номера блоков хвоста (+1)
        std::vector<float> expect_live;
    } cases[] = {
        {{PreTail::AT_MOST, 0.2}, {9, 10}, {11, 12}},
        // блок 13 пришёл после stop и выброшен вместе с кольцом
        {{PreTail::ALL, 0}, {14, 15, 16, 17, 18, 19, 20, 21, 22, 23}, {24, 25}},
        {{PreTail::NOTHING, 0}, {}, {37, 38}},
    };
    for (auto& c : cases) {
        audio->pump(10);
        std::vector<float> live;
        auto st = mic.begin(c.tail, [&](const float* s, std::size_t n) {
            ASSERT_EQ(n, Prebuffer::BLOCK);
            live.push_back(s[0]);
        });
        std::vector<float> tail;
        for (const auto& b : st.tail) tail.push_back(b.front());
        EXPECT_EQ(tail, c.expect_tail);
        audio->pump(2);
        st.stream->stop();
        audio->pump(1);  // после stop записи не достаётся
        EXPECT_EQ(live, c.expect_live);
        pre._take_prebuffer(0.0);
    }
}

}  // namespace
}  // namespace lad
