#include "platform/fake/audio_fake.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <stdexcept>
#include <thread>

namespace lad::platform {

struct FakeAudioInput::Impl {
    struct Stream;

    std::shared_ptr<Clock> clock;
    mutable std::mutex mu;
    Source source = FakeAudioInput::constant(0.0f);
    std::string name = "Виртуальный микрофон";
    int fail_count = 0;
    std::string fail_text;
    int opens = 0;
    int refreshes = 0;
    std::vector<Stream*> streams;
};

struct FakeAudioInput::Impl::Stream final : public AudioInputStream {
    Stream(std::shared_ptr<Impl> impl, int no, std::size_t block, int rate, AudioBlockCallback cb)
        : impl_(std::move(impl)), no_(no), block_(block), rate_(rate), cb_(std::move(cb)) {}
    ~Stream() override { close(); }

    void start() override {
        std::lock_guard lock(life_mu_);
        if (closed_) throw std::runtime_error("поток закрыт");
        if (active_) return;
        active_ = true;
        if (impl_->clock) {
            stop_thread_ = false;
            thread_ = std::thread([this] { run(); });
        }
    }

    void stop() noexcept override {
        std::lock_guard lock(life_mu_);
        active_ = false;
        stop_thread_ = true;
        if (thread_.joinable()) thread_.join();
        // Ручная подача: дождаться блока, который отдаётся сейчас.
        std::lock_guard deliver(deliver_mu_);
    }

    void close() noexcept override {
        stop();
        std::lock_guard lock(life_mu_);
        if (closed_) return;
        closed_ = true;
        std::lock_guard g(impl_->mu);
        auto& v = impl_->streams;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }

    bool active() const override { return active_; }

    // Один блок; false — поток остановлен.
    bool deliver_one() {
        std::lock_guard deliver(deliver_mu_);
        if (!active_) return false;
        Source src;
        {
            std::lock_guard g(impl_->mu);
            src = impl_->source;
        }
        std::vector<float> b = src ? src(no_, next_) : std::vector<float>();
        ++next_;
        b.resize(block_, 0.0f);
        if (cb_) cb_(b.data(), b.size());
        return true;
    }

    void run() {
        const double dur = static_cast<double>(block_) / rate_;
        while (!stop_thread_) {
            impl_->clock->sleep(dur);
            if (stop_thread_) break;
            deliver_one();
        }
    }

    std::shared_ptr<Impl> impl_;
    int no_;
    std::size_t block_;
    int rate_;
    AudioBlockCallback cb_;
    std::uint64_t next_ = 0;
    std::mutex life_mu_;
    std::mutex deliver_mu_;
    std::atomic<bool> active_{false};
    std::atomic<bool> stop_thread_{false};
    bool closed_ = false;
    std::thread thread_;
};

FakeAudioInput::FakeAudioInput(std::shared_ptr<Clock> clock) : impl_(std::make_shared<Impl>()) {
    impl_->clock = std::move(clock);
}

FakeAudioInput::~FakeAudioInput() {
    std::vector<Impl::Stream*> left;
    {
        std::lock_guard g(impl_->mu);
        left = impl_->streams;
    }
    for (auto* s : left) s->stop();
}

FakeAudioInput::Source FakeAudioInput::from_blocks(std::vector<std::vector<float>> blocks) {
    auto shared = std::make_shared<std::vector<std::vector<float>>>(std::move(blocks));
    return
        [shared](int, std::uint64_t n) { return n < shared->size() ? (*shared)[n] : std::vector<float>(); };
}

FakeAudioInput::Source FakeAudioInput::constant(float value) {
    return [value](int, std::uint64_t) { return std::vector<float>(1600, value); };
}

void FakeAudioInput::set_source(Source s) {
    std::lock_guard g(impl_->mu);
    impl_->source = std::move(s);
}

void FakeAudioInput::set_name(std::string name) {
    std::lock_guard g(impl_->mu);
    impl_->name = std::move(name);
}

void FakeAudioInput::fail_opens(int count, std::string text) {
    std::lock_guard g(impl_->mu);
    impl_->fail_count = count;
    impl_->fail_text = std::move(text);
}

void FakeAudioInput::pump(int n) {
    for (int i = 0; i < n; ++i) {
        std::vector<Impl::Stream*> now;
        {
            std::lock_guard g(impl_->mu);
            now = impl_->streams;
        }
        for (auto* s : now) s->deliver_one();
    }
}

int FakeAudioInput::opens() const {
    std::lock_guard g(impl_->mu);
    return impl_->opens;
}

int FakeAudioInput::open_streams() const {
    std::lock_guard g(impl_->mu);
    return static_cast<int>(impl_->streams.size());
}

int FakeAudioInput::active_streams() const {
    std::lock_guard g(impl_->mu);
    int n = 0;
    for (auto* s : impl_->streams) n += s->active() ? 1 : 0;
    return n;
}

int FakeAudioInput::refreshes() const {
    std::lock_guard g(impl_->mu);
    return impl_->refreshes;
}

std::unique_ptr<AudioInputStream> FakeAudioInput::open_input(const AudioInputOptions& options,
                                                             AudioBlockCallback on_block) {
    std::lock_guard g(impl_->mu);
    if (impl_->fail_count > 0) {
        --impl_->fail_count;
        throw std::runtime_error(impl_->fail_text);
    }
    auto s = std::make_unique<Impl::Stream>(impl_, impl_->opens, block_samples(options), options.sample_rate,
                                            std::move(on_block));
    ++impl_->opens;
    impl_->streams.push_back(s.get());
    return s;
}

std::string FakeAudioInput::default_input_name() {
    std::lock_guard g(impl_->mu);
    return impl_->name;
}

bool FakeAudioInput::refresh_devices() {
    std::lock_guard g(impl_->mu);
    ++impl_->refreshes;
    return impl_->streams.empty();
}

}  // namespace lad::platform
