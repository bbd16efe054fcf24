// Определитель речи: настоящая речь (espeak-ng и запись человека) — есть
// речь; тишина и шум — нет. Разбор вероятностей в куски и перевод времени.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "ml/threads.h"
#include "ml/vad.h"
#include "ml/wav.h"

namespace fs = std::filesystem;
using namespace lad::ml;

namespace {

const fs::path MODELS = LAD_SHARED_MODELS;

std::shared_ptr<VoiceDetector> detector() {
    set_threads(1);
    return VoiceDetector::load(MODELS / VAD_MODEL_FILE);
}

std::vector<float> espeak(const std::string& text) {
    auto wav = fs::temp_directory_path() / ("lad_vad_" + std::to_string(::getpid()) + ".wav");
    // Запуск без оболочки: аргументы по одному.
    std::string out = wav.string();
    std::vector<char*> argv = {const_cast<char*>("espeak-ng"),
                               const_cast<char*>("-v"),
                               const_cast<char*>("ru"),
                               const_cast<char*>("-w"),
                               out.data(),
                               const_cast<char*>(text.c_str()),
                               nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawnp(&pid, "espeak-ng", nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto a = read_wav_16k(wav);
    fs::remove(wav);
    return a;
}

}  // namespace

TEST(Vad, FindsSpeechInEspeakAndRealRecording) {
    auto vad = detector();
    auto speech = espeak("Сегодня хорошая погода, пойдём гулять в парк");
    std::vector<float> padded(16000, 0.0f);
    padded.insert(padded.end(), speech.begin(), speech.end());
    padded.resize(padded.size() + 16000, 0.0f);
    auto spans = vad->speech_timestamps(padded, {});
    ASSERT_FALSE(spans.empty());
    // Речь начинается после секунды тишины (запас 30 мс).
    EXPECT_GT(spans.front().start, 16000 - 2000);
    EXPECT_LT(spans.back().end, std::int64_t(padded.size()));
    auto jfk = read_wav_16k(MODELS / "whisper/jfk16k.wav");
    EXPECT_FALSE(vad->speech_timestamps(jfk, recognition_vad_options()).empty());
}

TEST(Vad, NoSpeechInSilenceOrNoise) {
    auto vad = detector();
    std::vector<float> silence(16000 * 3, 0.0f);
    EXPECT_TRUE(vad->speech_timestamps(silence, {}).empty());
    std::mt19937 g(5);
    std::normal_distribution<float> d(0, 0.05f);
    std::vector<float> noise(16000 * 3);
    for (auto& x : noise) x = d(g);
    EXPECT_TRUE(vad->speech_timestamps(noise, {}).empty());
    std::uniform_real_distribution<float> u(-0.3f, 0.3f);
    for (auto& x : noise) x = u(g);
    EXPECT_TRUE(vad->speech_timestamps(noise, recognition_vad_options()).empty());
}

TEST(Vad, WindowProbabilityKeepsStateUntilReset) {
    auto vad = detector();
    auto speech = espeak("Привет, как у тебя дела");
    float best = 0;
    for (std::size_t p = 0; p + VAD_WINDOW <= speech.size(); p += VAD_WINDOW)
        best = std::max(best, vad->probability(speech.data() + p, VAD_WINDOW));
    EXPECT_GT(best, 0.8f);
    vad->reset();
    std::vector<float> zero(VAD_WINDOW, 0.0f);
    EXPECT_LT(vad->probability(zero.data(), zero.size()), 0.2f);
}

TEST(Vad, SpansFromProbabilitiesFollowSilenceAndPadRules) {
    // 32 мс окна: речь 0.5 с, пауза 0.3 с, речь 0.5 с, тишина.
    std::vector<float> probs;
    auto add = [&](float p, int ms) {
        for (int i = 0; i < ms / 32; ++i) probs.push_back(p);
    };
    add(0.0f, 640);
    add(0.9f, 512);
    add(0.1f, 320);
    add(0.9f, 512);
    add(0.0f, 1280);
    const std::int64_t len = std::int64_t(probs.size()) * VAD_WINDOW;
    VadOptions recorder;  // пауза 100 мс: два куска
    auto two = speech_spans_from_probs(probs, len, recorder);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].start, 20 * VAD_WINDOW - 480);                             // запас 30 мс
    auto one = speech_spans_from_probs(probs, len, recognition_vad_options());  // пауза 400 мс: один кусок
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].start, 20 * VAD_WINDOW - 6400);  // запас 400 мс
    // Короче 250 мс — не речь.
    std::vector<float> blip(40, 0.0f);
    for (int i = 10; i < 14; ++i) blip[i] = 0.9f;
    EXPECT_TRUE(speech_spans_from_probs(blip, 40 * VAD_WINDOW, recorder).empty());
}

TEST(Vad, JoinedChunksMapTimesBack) {
    std::vector<float> audio(16000 * 10);
    for (std::size_t i = 0; i < audio.size(); ++i) audio[i] = float(i);
    SpeechChunks c(audio, {{16000, 32000}, {80000, 96000}});
    ASSERT_EQ(c.joined().size(), 32000u);
    EXPECT_EQ(c.joined()[16000], 80000.0f);
    EXPECT_DOUBLE_EQ(c.original_time(0.5), 1.5);
    EXPECT_DOUBLE_EQ(c.original_time(1.25), 5.25);
}
