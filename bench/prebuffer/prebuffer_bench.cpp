// Замеры предзаписи (запускать в scripts/test-env, там есть виртуальный
// микрофон): задержка от открытия потока до первого блока, цена вызова на
// блок в потоке звука (среднее, 99-й процент, худший) за заданное время с
// читателями и подключённой записью, цена вызова в тесном цикле.
//
//   scripts/test-env build/audio/bench/prebuffer/bench_prebuffer [секунд]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "dictation/prebuffer.h"
#include "prebuffer/test_app.h"

using namespace lad;
using Clk = std::chrono::steady_clock;

namespace {

double us_since(Clk::time_point t0) {
    return std::chrono::duration<double, std::micro>(Clk::now() - t0).count();
}

// Вход звука, который меряет каждый вызов на блок.
class TimedInput final : public platform::AudioInput {
  public:
    explicit TimedInput(std::shared_ptr<platform::AudioInput> real) : real_(std::move(real)) {}
    std::unique_ptr<platform::AudioInputStream> open_input(const platform::AudioInputOptions& o,
                                                           platform::AudioBlockCallback cb) override {
        return real_->open_input(o, [this, cb](const float* p, std::size_t n) {
            auto t0 = Clk::now();
            cb(p, n);
            double us = us_since(t0);
            std::lock_guard lock(mu_);
            auto& v = tapped.load() ? times_tap_ : times_;
            if (v.size() < v.capacity()) v.push_back(us);
        });
    }
    std::string default_input_name() override { return real_->default_input_name(); }
    bool refresh_devices() override { return real_->refresh_devices(); }
    std::vector<double> take(bool tap) {
        std::lock_guard lock(mu_);
        return tap ? times_tap_ : times_;
    }
    void reserve(std::size_t n) {
        times_.reserve(n);
        times_tap_.reserve(n);
    }
    void clear() {
        std::lock_guard lock(mu_);
        times_.clear();
        times_tap_.clear();
    }
    std::atomic<bool> tapped{false};  // к потоку подключена запись

  private:
    std::shared_ptr<platform::AudioInput> real_;
    std::mutex mu_;
    std::vector<double> times_, times_tap_;
};

void report(std::vector<double> t, const char* what) {
    if (t.empty()) {
        std::printf("%s: блоков не было\n", what);
        return;
    }
    double sum = 0;
    for (double v : t) sum += v;
    std::sort(t.begin(), t.end());
    std::printf("%s: %zu блоков, среднее %.2f мкс, медиана %.2f мкс, 99%% %.2f мкс, худший %.2f мкс\n", what,
                t.size(), sum / t.size(), t[t.size() / 2], t[t.size() * 99 / 100], t.back());
}

void first_block(platform::AudioInput& in, unsigned long fpb, double latency, const char* what) {
    std::vector<double> ms;
    for (int i = 0; i < 10; ++i) {
        std::mutex mu;
        std::condition_variable cv;
        bool got = false;
        platform::AudioInputOptions o;
        o.frames_per_block = fpb;
        o.suggested_latency = latency;
        auto t0 = Clk::now();
        auto s = in.open_input(o, [&](const float*, std::size_t) {
            std::lock_guard lock(mu);
            if (!got) {
                got = true;
                cv.notify_all();
            }
        });
        s->start();
        std::unique_lock lock(mu);
        bool ok = cv.wait_for(lock, std::chrono::seconds(5), [&] { return got; });
        ms.push_back(ok ? us_since(t0) / 1000 : 5000);
        lock.unlock();
        s->close();
    }
    std::printf("  по порядку:");
    for (double v : ms) std::printf(" %.0f", v);
    std::printf(" мс\n");
    std::sort(ms.begin(), ms.end());
    std::printf("открытие → первый блок (%s, задержка %.3f с): мин %.1f мс, медиана %.1f мс, макс %.1f мс\n",
                what, latency, ms.front(), ms[ms.size() / 2], ms.back());
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 60.0;
    auto t_init = Clk::now();
    auto real = platform::portaudio_input();
    std::printf("запуск PortAudio (перечисление устройств): %.1f мс\n", us_since(t_init) / 1000);
    std::printf("устройство по умолчанию: «%s»\n", real->default_input_name().c_str());
    first_block(*real, Prebuffer::BLOCK, 0.02, "блок 1600");
    first_block(*real, 0, 0.02, "блок библиотеки");
    first_block(*real, Prebuffer::BLOCK, 0.5, "блок 1600");
    {
        // Когда поток предзаписи уже открыт (так запись открывает свой поток,
        // если предзапись встала).
        platform::AudioInputOptions o;
        o.frames_per_block = Prebuffer::BLOCK;
        auto keep = real->open_input(o, [](const float*, std::size_t) {});
        keep->start();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        first_block(*real, 0, 0.02, "блок библиотеки, рядом открыт поток предзаписи");
        first_block(*real, Prebuffer::BLOCK, 0.02, "блок 1600, рядом открыт поток предзаписи");
    }

    // Цена вызова на блок в настоящем потоке звука.
    auto clock = real_clock();
    test::TestApp app(clock);
    auto timed = std::make_shared<TimedInput>(real);
    timed->reserve(static_cast<std::size_t>(seconds * 10) + 100);
    std::atomic<bool> waiting{false};
    Prebuffer::Deps deps{app, timed, nullptr, nullptr, &waiting};
    Prebuffer pre(deps);
    if (!pre._open_prebuffer()) {
        std::printf("поток предзаписи не открылся\n");
        return 1;
    }
    // Первая половина — поток один; вторая — с читателями и записью.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
    auto alone = timed->take(false);
    timed->clear();
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        int round = 0;
        while (!stop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            auto s = pre.snapshot();
            if (++round % 7 == 0) pre._take_prebuffer(3.0);
            if (round % 20 == 0) waiting = !waiting;
        }
    });
    std::thread recorder([&] {
        // Запись подключается на 2 с из каждых 5, как диктовка.
        while (!stop) {
            AudioBlocks frames;
            frames.reserve(64);
            timed->tapped = true;
            auto feed = pre.open_recording_feed(
                3.0, [&](std::span<const float> b, bool) { frames.emplace_back(b.begin(), b.end()); });
            std::this_thread::sleep_for(std::chrono::seconds(2));
            feed->stop();
            timed->tapped = false;
            std::this_thread::sleep_for(std::chrono::seconds(3));
        }
    });
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 2));
    stop = true;
    reader.join();
    recorder.join();
    std::printf("вызов на блок в потоке звука за %.0f с:\n", seconds);
    report(alone, "  поток один");
    report(timed->take(false), "  читатели берут снимки каждые 150 мс и хвост каждую секунду");
    report(timed->take(true), "  то же и подключена запись (копия блока в её frames)");

    // Подключение записи к идущей предзаписи: сколько длится вызов (хвост 3 с
    // уходит приёмнику), когда приходит первый живой блок, сколько — stop().
    {
        std::this_thread::sleep_for(std::chrono::seconds(3));  // кольцо снова полное
        std::vector<double> open_us, first_ms, stop_us;
        for (int i = 0; i < 10; ++i) {
            AudioBlocks frames;
            frames.reserve(64);
            std::mutex mu;
            std::condition_variable cv;
            Clk::time_point first{};
            auto t0 = Clk::now();
            auto feed = pre.open_recording_feed(3.0, [&](std::span<const float> b, bool zhivoy) {
                frames.emplace_back(b.begin(), b.end());
                if (zhivoy && first == Clk::time_point{}) {
                    std::lock_guard lock(mu);
                    first = Clk::now();
                    cv.notify_all();
                }
            });
            open_us.push_back(us_since(t0));
            {
                std::unique_lock lock(mu);
                cv.wait_for(lock, std::chrono::seconds(2), [&] { return first != Clk::time_point{}; });
                first_ms.push_back(std::chrono::duration<double, std::milli>(first - t0).count());
            }
            auto t1 = Clk::now();
            feed->stop();
            stop_us.push_back(us_since(t1));
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
        }
        auto med = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        auto mx = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
        std::printf(
            "подключение записи: вызов медиана %.0f мкс (макс %.0f), первый живой блок через %.0f мс "
            "(макс %.0f; в нём звук сразу после хвоста), stop() медиана %.0f мкс (макс %.0f)\n",
            med(open_us), mx(open_us), med(first_ms), mx(first_ms), med(stop_us), mx(stop_us));
    }

    // Тесный цикл без звука: чистая цена вызова.
    std::vector<float> block(Prebuffer::BLOCK, 0.01f);
    const int n = 200000;
    auto t0 = Clk::now();
    for (int i = 0; i < n; ++i) {
        block[i % Prebuffer::BLOCK] = 0.02f;
        pre._on_block(block.data(), block.size());
    }
    double per = us_since(t0) / n;
    std::printf("вызов на блок в тесном цикле: %.3f мкс (%.4f%% от 100 мс блока)\n", per, per / 1000.0);
    return 0;
}
