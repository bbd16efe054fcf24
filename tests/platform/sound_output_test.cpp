// Вывод звука: тоны через настоящий SDL2_mixer на дисковом выводе SDL.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/sound_output.h"

namespace fs = std::filesystem;

namespace {

fs::path temp_dir(const std::string& name) {
    fs::path d = fs::temp_directory_path() / ("lad_zvuk_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// Вывод SDL — в файл; delay — мс ожидания между кусками.
void na_disk(const fs::path& out, const char* delay) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", delay, 1);
}

TEST(Tone, EnvelopeAndLength) {
    // n = 1: край тоже 1, тон не падает.
    EXPECT_EQ(lad::platform::make_tone(44100, 2, 440, 0, 0.5).size(), 2u);
    auto t = lad::platform::make_tone(1000, 1, 50, 100, 1.0);  // 100 сэмплов, край 35
    ASSERT_EQ(t.size(), 100u);
    // Огибающая — квадрат прямой: в середине нарастания четверть амплитуды.
    const double A = 32767;
    double env17 = std::pow(17.0 / 34.0, 2);
    EXPECT_NEAR(std::abs(t[17]), std::abs(std::sin(2 * M_PI * 50 * 17 / 1000.0)) * env17 * A, 2);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[99], 0);
}

// Вывод в процессе не последний: перед ним другой, на другом драйвере, уже
// открывался и закрылся (как вывод контроллера в соседних проверках).
class ToneAfter : public ::testing::TestWithParam<const char*> {};

TEST_P(ToneAfter, PlaysThroughTheRealMixer) {
    if (*GetParam()) {
        setenv("SDL_AUDIODRIVER", GetParam(), 1);
        auto before = lad::platform::make_sound_output();
        ASSERT_TRUE(before->ensure_open()) << before->error();
        before->play_tone(500, 20, 0.1);
        before->close();
    }
    fs::path d = temp_dir("disk");
    fs::path out = d / "zvuk.raw";
    na_disk(out, "0");
    const double volume = 0.18;
    {
        auto m = lad::platform::make_sound_output();
        m->play_tone(1000, 70, volume);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        m->close();
    }
    std::ifstream in(out, std::ios::binary);
    std::vector<int16_t> s((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> samples(s.size() / 2);
    in.close();
    {
        std::ifstream in2(out, std::ios::binary);
        in2.read(reinterpret_cast<char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    }
    // Стерео 44100 Гц: первый и последний ненулевой кадр.
    long first = -1, last = -1;
    int peak = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != 0) {
            if (first < 0) first = static_cast<long>(i / 2);
            last = static_cast<long>(i / 2);
            peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
        }
    }
    ASSERT_GE(first, 0) << "микшер ничего не сыграл";
    const long n = 44100 * 70 / 1000;
    // По краям квадрат прямой даёт меньше единицы — эти сэмплы нулевые.
    EXPECT_NEAR(last - first + 1, n, n * 0.02);
    EXPECT_NEAR(peak, volume * 32767, volume * 32767 * 0.02);
    // Через четверть края — шестнадцатая часть громкости (квадрат прямой).
    const long edge = static_cast<long>(0.35 * n);
    int local = 0;
    for (long f = first + edge / 4 - 25; f <= first + edge / 4 + 25; ++f)
        local = std::max(local, std::abs(static_cast<int>(samples[2 * f])));
    EXPECT_NEAR(local, volume * 32767 / 16.0, volume * 32767 * 0.03);
    unsetenv("SDL_AUDIODRIVER");
}

bool dozhdatsya(const std::function<bool()>& f) {
    for (int i = 0; i < 2000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return f();
}

TEST(Tone, IdleDeviceClosesAndToneStillPlaysInFull) {
    fs::path d = temp_dir("idle");
    fs::path out = d / "zvuk.raw";
    na_disk(out, "5");
    auto m = lad::platform::make_sound_output(0.3);
    // Проверка устройства при старте открывает его; без звука оно закрывается.
    ASSERT_TRUE(m->ensure_open());
    EXPECT_TRUE(m->is_open());
    ASSERT_TRUE(dozhdatsya([&] { return !m->is_open(); }));
    // Тон открывает снова и звучит целиком: закрытие ждёт его конца.
    const double volume = 0.18;
    m->play_tone(1000, 400, volume);
    EXPECT_TRUE(m->is_open());
    ASSERT_TRUE(dozhdatsya([&] { return !m->is_open(); }));
    std::ifstream in(out, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(in)), {});
    std::vector<int16_t> samples(b.size() / 2);
    std::memcpy(samples.data(), b.data(), samples.size() * 2);
    long first = -1, last = -1;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (samples[i] != 0) {
            if (first < 0) first = static_cast<long>(i / 2);
            last = static_cast<long>(i / 2);
        }
    ASSERT_GE(first, 0) << "тон не прозвучал";
    const long n = 44100 * 400 / 1000;
    EXPECT_NEAR(last - first + 1, n, n * 0.02);
    m.reset();
    unsetenv("SDL_AUDIODRIVER");
}

INSTANTIATE_TEST_SUITE_P(Table, ToneAfter, ::testing::Values("dummy", ""));

}  // namespace
