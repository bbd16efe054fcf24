// Скорость речи без смены высоты на настоящих файлах WAV.
#include <gtest/gtest.h>

#include <mutex>

#include "core/fayly.h"
#include "golos/poddelka_golosa.h"
#include "speech/uskorenie.h"

namespace fs = std::filesystem;
using namespace lad;
using lad::golos_oksana::_uskorit;

namespace {

// WAV другого вида: формат fmt (1 — PCM, 3 — float), bits на отсчёт.
std::string syroy_wav(int fmt, int bits, int frames) {
    std::string data(std::size_t(frames * bits / 8), '\x11');
    auto le = [](std::string& s, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
    };
    std::string s = "RIFF";
    le(s, 36 + std::uint32_t(data.size()), 4);
    s += "WAVEfmt ";
    le(s, 16, 4);
    le(s, std::uint32_t(fmt), 2);
    le(s, 1, 2);
    le(s, 48000, 4);
    le(s, 48000 * std::uint32_t(bits / 8), 4);
    le(s, std::uint32_t(bits / 8), 2);
    le(s, std::uint32_t(bits), 2);
    s += "data";
    le(s, std::uint32_t(data.size()), 4);
    return s + data;
}

}  // namespace

TEST(Uskorenie, ToneKeepsItsPitchAtEveryRate) {
    test::VremPapka d;
    const auto wav = d.p / "ton.wav";
    struct Sluchay {
        const char* chto;
        double factor;
        double dolya;  // длина после / до
    } cases[] = {
        {"+50 %", 1.5, 2.0 / 3.0},
        {"+20 %", 1.2, 1.0 / 1.2},
        {"+150 % зажато до двух", 2.5, 0.5},
        {"−50 %", 0.5, 2.0},
        {"−90 % зажато до половины", 0.1, 2.0},
    };
    for (const auto& c : cases) {
        ml::write_wav_pcm16(wav, test::ton(440, 1.0, 48000));
        _uskorit(wav, c.factor);
        auto w = ml::read_wav_pcm16(wav);
        ASSERT_TRUE(w) << c.chto;
        EXPECT_EQ(w->rate, 48000u);
        EXPECT_EQ(w->channels, 1);
        EXPECT_NEAR(double(w->frames()) / 48000.0, c.dolya, 0.03) << c.chto;
        auto x = test::kanal(*w);
        // Середина звука, без краёв: частота та же.
        std::vector<float> mid(x.begin() + std::ptrdiff_t(x.size() / 4),
                               x.end() - std::ptrdiff_t(x.size() / 4));
        EXPECT_EQ(test::pikovaya_chastota(mid, 48000, 380, 500, 2), 440) << c.chto;
        float peak = 0;
        for (float v : mid) peak = std::max(peak, std::abs(v));
        EXPECT_NEAR(peak, 0.5, 0.05) << c.chto;  // громкость не поплыла
    }
}

TEST(Uskorenie, SmallChangeAndOtherWavKindsLeaveTheFileAsItIs) {
    test::VremPapka d;
    const auto wav = d.p / "ton.wav";
    ml::write_wav_pcm16(wav, test::ton(440, 0.5, 48000));
    const std::string ton = read_file(wav);
    struct Sluchay {
        const char* chto;
        std::string bytes;
        double factor;
    } cases[] = {
        {"+1 %", ton, 1.01},
        {"−1 %", ton, 0.99},
        {"8 бит", syroy_wav(1, 8, 24000), 1.5},
        {"24 бита", syroy_wav(1, 24, 24000), 1.5},
        {"float", syroy_wav(3, 32, 24000), 1.5},
        {"короче кадра", ml::wav_pcm16_bytes(test::ton(440, 0.01, 48000)), 1.5},
    };
    for (const auto& c : cases) {
        write_file_atomic(wav, c.bytes);
        _uskorit(wav, c.factor, [&](const std::string& l) { ADD_FAILURE() << c.chto << ": " << l; });
        EXPECT_EQ(read_file(wav), c.bytes) << c.chto;
    }
}

TEST(Uskorenie, StereoIsMixedAndCopiedToEveryChannel) {
    test::VremPapka d;
    const auto wav = d.p / "stereo.wav";
    auto w = test::ton(440, 1.0, 44100, 2);
    auto pravyy = test::ton(660, 1.0, 44100);
    for (std::size_t i = 0; i < pravyy.samples.size(); ++i) w.samples[2 * i + 1] = pravyy.samples[i];
    ml::write_wav_pcm16(wav, w);
    _uskorit(wav, 1.5);
    auto v = ml::read_wav_pcm16(wav);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->channels, 2);
    EXPECT_EQ(v->rate, 44100u);
    EXPECT_NEAR(double(v->frames()) / 44100.0, 2.0 / 3.0, 0.03);
    EXPECT_EQ(test::kanal(*v, 0), test::kanal(*v, 1));
}

TEST(Uskorenie, FailedWriteOrBrokenFileLeavesTheOriginalWhole) {
    test::VremPapka d;
    const auto wav = d.p / "ton.wav";
    ml::write_wav_pcm16(wav, test::ton(440, 1.0, 48000));
    const std::string ton = read_file(wav);
    std::vector<std::string> zhurnal;
    auto log = [&](const std::string& l) { zhurnal.push_back(l); };

    fs::create_directory(d.p / "ton.wav.tmp");  // временный файл не создаётся
    _uskorit(wav, 0.5, log);
    EXPECT_EQ(read_file(wav), ton);
    ASSERT_EQ(zhurnal.size(), 1u);
    EXPECT_EQ(zhurnal[0].rfind("Скорость речи не изменилась: ", 0), 0u) << zhurnal[0];

    fs::remove(d.p / "ton.wav.tmp");
    write_file_atomic(wav, "не WAV");
    _uskorit(wav, 1.5, log);
    EXPECT_EQ(read_file(wav), "не WAV");
    EXPECT_EQ(zhurnal.size(), 2u);
}
