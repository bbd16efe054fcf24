// Контроллер: очередь окон, тоны через настоящий микшер на дисковом выводе
// SDL, размер букв, пометка «занят», уведомления, выход.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/log.h"
#include "core/mixer.h"
#include "core/shrifty.h"
#include "core/tarvel.h"

namespace fs = std::filesystem;

namespace {

class ManualClock final : public lad::Clock {
  public:
    double now() const override { return t; }
    void sleep(double s) override { t += s; }
    double t = 1000.0;
};

struct LogCapture {
    LogCapture() {
        lad::log_set_observer([this](const std::string& l) {
            std::lock_guard lock(mu);
            lines.push_back(l);
        });
    }
    ~LogCapture() { lad::log_set_observer(nullptr); }
    bool has(const std::string& s) {
        std::lock_guard lock(mu);
        for (auto& l : lines)
            if (l.find(s) != std::string::npos) return true;
        return false;
    }
    std::mutex mu;
    std::vector<std::string> lines;
};

fs::path temp_dir(const std::string& name) {
    fs::path d = fs::temp_directory_path() / ("lad_tarvel_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

std::shared_ptr<lad::Config> make_cfg(const fs::path& dir) {
    return std::make_shared<lad::Config>(dir / "config.json");
}

TEST(Tarvel, FailingQueuedActionDoesNotStopTheOthers) {
    LogCapture logs;
    fs::path d = temp_dir("queue");
    lad::Tarvel t(make_cfg(d), {.kesh_path = d / "kesh.json", .bez_chastey = true});
    std::vector<int> ran;
    t.post_ui([&] { ran.push_back(1); });
    t.post_ui([&] { throw std::runtime_error("сломалось"); });
    t.post_ui([&] { ran.push_back(3); });
    std::thread other([&] { t.post_ui([&] { ran.push_back(4); }); });
    other.join();
    t._poll_ui();
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
    EXPECT_TRUE(logs.has("Ошибка действия в очереди окон: сломалось"));
    t.post_ui([&] { ran.push_back(5); });
    t._poll_ui();
    EXPECT_EQ(ran.back(), 5);
}

TEST(Tarvel, BusyMarkerLastsTwentySecondsExceptForTheMicrophone) {
    fs::path d = temp_dir("busy");
    auto clock = std::make_shared<ManualClock>();
    lad::Tarvel t(make_cfg(d), {.clock = clock, .kesh_path = d / "kesh.json", .bez_chastey = true});
    t.busy_on("mic");
    EXPECT_FALSE(t.busy());
    EXPECT_EQ(t.icon(), lad::Icon::BUSY);
    t.busy_on("speak", "читаю");
    EXPECT_TRUE(t.busy());
    clock->t += 19.9;
    EXPECT_TRUE(t.busy());
    clock->t += 0.2;
    EXPECT_FALSE(t.busy());
}

TEST(Tarvel, NotifyLogsOnOneLine) {
    LogCapture logs;
    fs::path d = temp_dir("notify");
    lad::Tarvel t(make_cfg(d), {.kesh_path = d / "kesh.json", .bez_chastey = true});
    t.notify("первая\nвторая\r\nтретья");
    EXPECT_TRUE(logs.has("[notify] первая | вторая | третья"));
}

TEST(Tarvel, QuitLogsAndEndsTheProcessASecondLater) {
    LogCapture logs;
    fs::path d = temp_dir("quit");
    std::atomic<int> code{-1};
    std::atomic<double> when{0};
    auto start = std::chrono::steady_clock::now();
    lad::Tarvel t(
        make_cfg(d),
        {.exit_process =
             [&](int c) {
                 when = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                 code = c;
             },
         .kesh_path = d / "kesh.json", .bez_chastey = true});
    t.quit();
    t.quit();  // второй раз ничего не делает
    for (int i = 0; i < 300 && code < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(code, 0);
    EXPECT_GE(when, 0.95);
    EXPECT_TRUE(logs.has("Выход"));
}

TEST(Tone, EnvelopeAndLength) {
    // n = 1: край тоже 1, тон не падает.
    EXPECT_EQ(lad::make_tone(44100, 2, 440, 0, 0.5).size(), 2u);
    auto t = lad::make_tone(1000, 1, 50, 100, 1.0);  // 100 сэмплов, край 35
    ASSERT_EQ(t.size(), 100u);
    // Огибающая — квадрат прямой: в середине нарастания четверть амплитуды.
    const double A = 32767;
    double env17 = std::pow(17.0 / 34.0, 2);
    EXPECT_NEAR(std::abs(t[17]), std::abs(std::sin(2 * M_PI * 50 * 17 / 1000.0)) * env17 * A, 2);
    EXPECT_EQ(t[0], 0);
    EXPECT_EQ(t[99], 0);
}

TEST(Tone, PlaysThroughTheRealMixer) {
    fs::path d = temp_dir("disk");
    fs::path out = d / "zvuk.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    const double volume = 0.18;
    {
        lad::Mixer m;
        m.play_tone(1000, 70, volume);
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        m.close();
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

// Подделка шрифтов: высота строки растёт с кеглем ступеньками.
class FakeFonts final : public lad::ShriftyOkon {
  public:
    double line_height_px() override { return std::round(size * 1.6) + 2; }
    int base_size() override { return base; }
    void set_size(int s) override {
        size = s;
        sets.push_back(s);
    }
    int size = 10, base = 10;
    std::vector<int> sets;
};

TEST(Fonts, MillimetreSizing) {
    fs::path d = temp_dir("fonts");
    auto cfg = make_cfg(d);
    FakeFonts f;
    // Экран без миллиметров (виртуальный): ничего не меняется, о буквах молчим.
    EXPECT_EQ(lad::razmer_bukv(*cfg, {0, 1280}, f), "");
    EXPECT_TRUE(f.sets.empty());

    // 1280 точек на 338.7 мм (96 dpi): 0.2646 мм на точку; 10 пт → 18 точек = 4.76 мм.
    lad::platform::ScreenSize s{338.666, 1280};
    std::string line = lad::razmer_bukv(*cfg, s, f);
    EXPECT_EQ(line, "Буквы 4.76 мм — нормально, не трогаю. Мелко — настройки, «Размер букв в окнах».");

    // razmer_okon 2.0 при 4.6 мм: цель 9.0 (потолок), не 9.2.
    cfg->set("razmer_okon", 2.0);
    line = lad::razmer_bukv(*cfg, s, f);
    // 9.0 мм / 0.2646 = 34 точки → кегль 20 (34 точки) — ближе всего.
    EXPECT_EQ(f.size, 20);
    EXPECT_EQ(line, "Буквы были 4.76 мм — стали 9.00 мм (шрифт 20, экран 96 точек/дюйм)");
    // Перебор начинается с max(6, base − 2) и прекращается, как только строка выше цели на 1 мм.
    EXPECT_EQ(f.sets.front(), 8);
    EXPECT_EQ(f.sets.size(), 17u);  // 8…23, затем выбранный 20
}

}  // namespace
