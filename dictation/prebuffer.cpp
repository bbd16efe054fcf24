#include "dictation/prebuffer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>

#include "core/log.h"

namespace lad {

namespace {

constexpr double SAMPLE_RATE = platform::SAMPLE_RATE;

// Секунды в отсчёты; сверх Prebuffer::KEEP_MAX_SEC — предел (1e308 в
// настройках не должно обернуться нулём).
std::size_t seconds_to_samples(double sec) {
    if (!(sec > 0)) return 0;
    return static_cast<std::size_t>(std::floor(SAMPLE_RATE * std::min(sec, Prebuffer::KEEP_MAX_SEC)));
}

std::string no_decimals(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

// Строка о повторяющейся беде пишется на 1, 2, 4, 8, 16, 32 и 64-й раз
// подряд, дальше — каждый 64-й.
bool log_this_time(int series) {
    if (series <= 0) return true;
    if (series % 64 == 0) return true;
    return series < 64 && (series & (series - 1)) == 0;
}

}  // namespace

// Кольцо блоков: места под блоки заведены заранее, поэтому в потоке звука
// копия блока ложится в уже выделенную память.
struct Prebuffer::Ring {
    std::vector<AudioBlock> slots;
    std::size_t head = 0;  // самый старый
    std::size_t count = 0;
    std::size_t total = 0;  // отсчётов во всех блоках

    AudioBlock& at(std::size_t i) { return slots[(head + i) % slots.size()]; }
    const AudioBlock& at(std::size_t i) const { return slots[(head + i) % slots.size()]; }

    void reserve(std::size_t n_slots) {
        if (slots.size() >= n_slots) return;
        const std::size_t old = slots.size();
        std::vector<AudioBlock> bigger(n_slots);
        // Сначала блоки по порядку, за ними пустые места со своей памятью.
        for (std::size_t i = 0; i < old; ++i) bigger[i].swap(slots[(head + i) % old]);
        for (std::size_t i = old; i < n_slots; ++i) bigger[i].reserve(BLOCK);
        slots.swap(bigger);
        head = 0;
    }

    void drop_oldest() {
        AudioBlock& b = slots[head];
        total -= b.size();
        b.clear();  // память места остаётся
        head = (head + 1) % slots.size();
        --count;
    }

    void push(const float* p, std::size_t n, std::size_t keep) {
        if (count == slots.size()) {
            if (count > 0 && total + n > keep) {
                drop_oldest();  // всё равно ушёл бы ниже
            } else {
                reserve(std::max<std::size_t>(8, slots.size() * 2));  // только после смены настроек
            }
        }
        at(count).assign(p, p + n);
        ++count;
        total += n;
        while (total > keep && count > 1) drop_oldest();
    }

    void clear() {
        while (count > 0) drop_oldest();
        head = 0;
        total = 0;
    }
};

// Подключённый к предзаписи приёмник записи.
struct Prebuffer::Tap {
    explicit Tap(BlockSink s) : sink(std::move(s)) {}
    BlockSink sink;
    std::uint64_t gen = 0;
    std::atomic<bool> stopped{false};
    std::atomic<std::thread::id> in_call{};  // поток, который сейчас в приёмнике
};

class Prebuffer::TapFeed final : public RecordingFeed {
  public:
    TapFeed(Prebuffer& owner, std::unique_ptr<Tap> tap, std::size_t tail)
        : owner_(owner), tap_(std::move(tap)), tail_(tail) {}
    ~TapFeed() override { stop(); }

    void stop() override {
        if (done_) return;
        if (tap_->in_call.load() == std::this_thread::get_id()) {
            // Изнутри приёмника: ждать самого себя нельзя — только не звать больше.
            tap_->stopped = true;
            return;
        }
        owner_._detach(tap_.get());
        done_ = true;
    }
    bool from_prebuffer() const override { return true; }
    std::size_t tail_samples() const override { return tail_; }

  private:
    Prebuffer& owner_;
    std::unique_ptr<Tap> tap_;
    std::size_t tail_;
    bool done_ = false;
};

class Prebuffer::OwnFeed final : public RecordingFeed {
  public:
    explicit OwnFeed(BlockSink s) : sink_(std::move(s)) {}
    ~OwnFeed() override { stop(); }

    void stop() override {
        stopped_ = true;
        if (in_call_.load() == std::this_thread::get_id()) return;
        if (stream_) {
            stream_->stop();
            stream_->close();
            stream_.reset();
        }
    }
    bool from_prebuffer() const override { return false; }
    std::size_t tail_samples() const override { return tail_; }

    void on_block(const float* p, std::size_t n) {
        if (stopped_) return;
        in_call_ = std::this_thread::get_id();
        try {
            sink_(std::span<const float>(p, n), true);
        } catch (...) {
        }
        in_call_ = std::thread::id();
    }

    BlockSink sink_;
    std::unique_ptr<platform::AudioInputStream> stream_;
    std::size_t tail_ = 0;
    std::atomic<bool> stopped_{false};
    std::atomic<std::thread::id> in_call_{};
};

Prebuffer::Prebuffer(Deps deps) : deps_(std::move(deps)), _pre(std::make_unique<Ring>()) {
    _pre_last_sound = deps_.app.clock().now();
}

Prebuffer::~Prebuffer() {
    {
        std::lock_guard lock(nap_mu_);
        quit_ = true;
    }
    nap_cv_.notify_all();
    if (deps_.pointer) deps_.pointer->prervat_ozhidanie();
    if (watcher_.joinable()) watcher_.join();
    if (clicker_.joinable()) clicker_.join();
    _close_prebuffer();
}

std::size_t Prebuffer::keep_samples() const {
    double keep = deps_.app.cfg().get_num("prebuffer_sec", 3.0);
    if (deps_.waiting_cmd && deps_.waiting_cmd->load(std::memory_order_relaxed))
        keep = std::max(keep, KEEP_WAITING_CMD);
    return seconds_to_samples(keep);
}

void Prebuffer::_on_block(const float* samples, std::size_t n) {
    float peak = 0.0f;
    for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(samples[i]));
    const double now = deps_.app.clock().now();
    last_block_.store(now, std::memory_order_relaxed);
    if (peak > 0.0f) _pre_last_sound.store(now, std::memory_order_relaxed);
    const std::size_t keep = keep_samples();

    bool to_tap = false;
    std::uint64_t gen = 0;
    {
        std::lock_guard lock(_pre_lock);
        _pre->push(samples, n, keep);
        if (tap_) {
            to_tap = true;
            gen = tap_gen_;
        }
    }
    if (!to_tap) return;
    // Блок лёг в кольцо, когда приёмник уже был подключён: в его хвост он не
    // попал, значит, идёт ему живым.
    std::lock_guard call(tap_mu_);
    Tap* t = tap_;
    if (!t || tap_gen_ != gen || t->stopped.load()) return;
    t->in_call = std::this_thread::get_id();
    try {
        t->sink(std::span<const float>(samples, n), true);
    } catch (...) {
    }
    t->in_call = std::thread::id();
}

void Prebuffer::start_prebuffer() {
    if (stream_open_.load() || started_.load()) return;
    {
        std::lock_guard lock(_pre_lock);
        _pre->clear();
    }
    _pre_last_sound = deps_.app.clock().now();
    _open_prebuffer();
    // Сторожа запускаются один раз, даже если поток сначала не открылся.
    if (started_.exchange(true)) return;
    watcher_ = std::thread([this] { _watcher(); });
    if (deps_.pointer) clicker_ = std::thread([this] { _clicker(); });
}

bool Prebuffer::_open_prebuffer() {
    std::lock_guard lock(stream_mu_);
    return _open_locked(true);
}

bool Prebuffer::_open_locked(bool say) {
    if (_pre_stream) return true;
    try {
        {
            // Место под хвост заводится заранее, не в потоке звука.
            double keep = std::max(deps_.app.cfg().get_num("prebuffer_sec", 3.0), KEEP_WAITING_CMD);
            std::size_t slots = seconds_to_samples(keep) / BLOCK + 2;
            std::lock_guard pl(_pre_lock);
            _pre->reserve(slots);
        }
        if (!deps_.audio) throw std::runtime_error("нет входа звука");
        platform::AudioInputOptions o;
        o.frames_per_block = BLOCK;
        auto s = deps_.audio->open_input(o, [this](const float* p, std::size_t n) { _on_block(p, n); });
        s->start();
        _pre_stream = std::move(s);
        stream_open_ = true;
        _pre_last_sound = opened_at_ = deps_.app.clock().now();
        std::string name = deps_.audio->default_input_name();
        if (name.empty()) name = "микрофон по умолчанию";
        if (say || name != last_name_ || fail_series_ > 0) {
            const double want = deps_.app.cfg().get_num("prebuffer_sec", 3.0);
            if (want > KEEP_MAX_SEC) {
                char buf[32];
                std::snprintf(buf, sizeof buf, "%g", want);
                log(std::string("prebuffer_sec ") + buf + " больше предела: хранятся последние " +
                    no_decimals(KEEP_MAX_SEC) + " с");
            }
            log("Микрофон слушается заранее: «" + name + "» — первое слово не потеряется");
        }
        last_name_ = name;
        fail_series_ = 0;
        return true;
    } catch (const std::exception& e) {
        ++fail_series_;
        if (log_this_time(fail_series_)) log_error("Предзапись недоступна:", e.what());
        return false;
    }
}

void Prebuffer::_close_prebuffer() {
    std::unique_ptr<platform::AudioInputStream> s;
    {
        std::lock_guard lock(stream_mu_);
        s = std::move(_pre_stream);
        stream_open_ = false;
    }
    if (s) {
        s->stop();
        s->close();
    }
}

AudioBlocks Prebuffer::_fresh_blocks() const {
    std::size_t n = 0;
    {
        std::lock_guard lock(_pre_lock);
        n = _pre->count;
    }
    AudioBlocks fresh(n + 2);
    for (auto& b : fresh) b.reserve(BLOCK);
    return fresh;
}

void Prebuffer::_take_locked(std::optional<double> ne_bolshe, AudioBlocks& fresh, AudioBlocks& out) {
    Ring& r = *_pre;
    std::size_t first = 0;  // с какого блока (от старого) берём
    if (ne_bolshe) {
        const std::size_t limit = seconds_to_samples(std::max(0.0, *ne_bolshe));
        std::size_t got = 0;
        std::size_t k = r.count;
        while (k > 0 && got < limit) {
            --k;
            got += r.at(k).size();
        }
        first = (got == 0) ? r.count : k;
    }
    out.reserve(r.count - first);
    for (std::size_t i = first; i < r.count; ++i) {
        AudioBlock& slot = r.at(i);
        out.push_back(std::move(slot));
        if (!fresh.empty()) {
            slot = std::move(fresh.back());
            fresh.pop_back();
        } else {
            slot = AudioBlock();
        }
    }
    r.clear();
}

AudioBlocks Prebuffer::_take_prebuffer(std::optional<double> ne_bolshe) {
    AudioBlocks fresh = _fresh_blocks();
    AudioBlocks out;
    out.reserve(fresh.size());
    {
        std::lock_guard lock(_pre_lock);
        _take_locked(ne_bolshe, fresh, out);
    }
    return out;
}

std::vector<float> Prebuffer::snapshot() const {
    std::size_t guess = 0;
    {
        std::lock_guard lock(_pre_lock);
        guess = _pre->total;
    }
    // Память заводится и заполняется до замка: страницы не подгружаются,
    // пока поток звука ждёт.
    std::vector<float> all(guess + 2 * BLOCK);
    std::size_t used = 0;
    {
        std::lock_guard lock(_pre_lock);
        if (_pre->total > all.size()) all.resize(_pre->total);  // кольцо выросло — редко
        for (std::size_t i = 0; i < _pre->count; ++i) {
            const AudioBlock& b = _pre->at(i);
            std::copy(b.begin(), b.end(), all.begin() + static_cast<std::ptrdiff_t>(used));
            used += b.size();
        }
    }
    all.resize(used);
    return all;
}

std::unique_ptr<RecordingFeed> Prebuffer::open_recording_feed(std::optional<double> ne_bolshe,
                                                              BlockSink sink) {
    AudioBlocks fresh = _fresh_blocks();
    {
        auto tap = std::make_unique<Tap>(std::move(sink));
        std::unique_lock call(tap_mu_);
        AudioBlocks tail;
        tail.reserve(fresh.size());
        bool tapped = false;
        {
            std::lock_guard lock(_pre_lock);
            if (stream_alive() && !tap_) {
                _take_locked(ne_bolshe, fresh, tail);
                tap_ = tap.get();
                tap->gen = ++tap_gen_;
                tapped = true;
            }
        }
        if (tapped) {
            std::size_t samples = 0;
            tap->in_call = std::this_thread::get_id();
            try {
                for (const auto& b : tail) {
                    samples += b.size();
                    tap->sink(std::span<const float>(b), false);
                }
            } catch (...) {
                tap->in_call = std::thread::id();
                std::lock_guard lock(_pre_lock);
                tap_ = nullptr;
                throw;
            }
            tap->in_call = std::thread::id();
            return std::make_unique<TapFeed>(*this, std::move(tap), samples);
        }
        sink = std::move(tap->sink);
    }

    // Потока предзаписи нет: запись слушает своим потоком.
    auto feed = std::make_unique<OwnFeed>(std::move(sink));
    AudioBlocks tail = _take_prebuffer(ne_bolshe);
    for (const auto& b : tail) {
        feed->tail_ += b.size();
        feed->sink_(std::span<const float>(b), false);
    }
    if (!deps_.audio) throw std::runtime_error("нет входа звука");
    platform::AudioInputOptions o;
    o.frames_per_block = 0;
    OwnFeed* f = feed.get();
    feed->stream_ = deps_.audio->open_input(o, [f](const float* p, std::size_t n) { f->on_block(p, n); });
    feed->stream_->start();
    return feed;
}

bool Prebuffer::stream_alive() const {
    if (!stream_open_.load()) return false;
    const double last = std::max(last_block_.load(), opened_at_.load());
    return deps_.app.clock().now() - last < STALL_SEC;
}

void Prebuffer::_detach(Tap* tap) {
    std::lock_guard call(tap_mu_);
    tap->stopped = true;
    std::lock_guard lock(_pre_lock);
    if (tap_ == tap) tap_ = nullptr;
}

std::optional<LastClick> Prebuffer::last_click() const {
    std::lock_guard lock(click_mu_);
    return _last_click;
}

bool Prebuffer::_is_own_window(platform::WindowId w) const {
    try {
        return deps_.pointer && w && deps_.pointer->is_own_window(w);
    } catch (...) {
        return false;
    }
}

double Prebuffer::_watch_round() {
    try {
        if (deps_.app.recording.load() || deps_.app.speaking.load()) return 0;
        std::lock_guard lock(stream_mu_);
        if (!_pre_stream) {
            _open_locked(false);
            return 0;
        }
        const double now = deps_.app.clock().now();
        const double last = _pre_last_sound.load();
        const double quiet = now - last;
        if (quiet < QUIET_REOPEN_SEC) {
            if (reopen_series_ > 0 && last > last_reopen_) reopen_series_ = 0;  // звук вернулся
            return 0;
        }
        ++reopen_series_;
        last_reopen_ = now;
        const bool say = log_this_time(reopen_series_);
        if (say) log("Предзапись молчит " + no_decimals(quiet) + " с — переоткрываю микрофон");
        if (reopen_series_ == 3) log("Микрофон по-прежнему молчит — дальше пишу о переоткрытии реже");
        auto s = std::move(_pre_stream);
        stream_open_ = false;
        if (s) {
            s->stop();
            s->close();
        }
        s.reset();
        {
            std::lock_guard pl(_pre_lock);
            _pre->clear();
        }
        // Другой микрофон мог стать устройством по умолчанию.
        deps_.audio->refresh_devices();
        _open_locked(say);
        return 0;
    } catch (const std::exception& e) {
        log_error("Сторож предзаписи:", e.what());
        return 5.0;
    } catch (...) {
        log_error("Сторож предзаписи:", "неизвестная ошибка");
        return 5.0;
    }
}

void Prebuffer::_click_round() {
    try {
        bool down = deps_.pointer->left_button_held();
        if (down && !was_down_) _zapomnit_shchelchok();
        was_down_ = down;
    } catch (...) {
    }
}

void Prebuffer::_zapomnit_shchelchok() {
    try {
        auto& p = *deps_.pointer;
        platform::WindowId own = deps_.panel_window ? deps_.panel_window() : 0;
        int x = 0, y = 0;
        if (!p.position(x, y)) return;
        platform::WindowId top = p.root_window_at(x, y);
        bool on_panel = own && top && top == p.root_of(own);
        if (on_panel) return;
        std::lock_guard lock(click_mu_);
        _last_click = LastClick{x, y, deps_.app.clock().now()};
    } catch (...) {
    }
}

void Prebuffer::_nap(double seconds) {
    // Настоящие часы: один сон до срока, который будит только разрушение.
    if (&deps_.app.clock() == real_clock().get()) {
        std::unique_lock lock(nap_mu_);
        nap_cv_.wait_for(lock, std::chrono::duration<double>(std::max(seconds, 0.0)),
                         [this] { return quit_.load(); });
        return;
    }
    // Часы проверок: их сон идёт шагами, между шагами — проверка выхода.
    while (seconds > 0 && !quit_.load()) {
        double step = std::min(seconds, 0.1);
        deps_.app.clock().sleep(step);
        seconds -= step;
    }
}

void Prebuffer::_watcher() {
    while (!quit_.load()) {
        _nap(deps_.watch_period);
        if (quit_.load()) break;
        _nap(_watch_round());
    }
}

void Prebuffer::_clicker() {
    using Ozhidanie = platform::Pointer::Ozhidanie;
    bool oprashivat = false;
    while (!quit_.load()) {
        // Где мышь умеет события, сторож спит до нажатия: ни опроса, ни
        // пробуждений впустую.
        if (!oprashivat) {
            switch (deps_.pointer->zhdat_nazhatiya(60.0)) {
                case Ozhidanie::NAZHATIE:
                    if (!quit_.load()) _zapomnit_shchelchok();
                    continue;
                case Ozhidanie::NET:
                    continue;
                case Ozhidanie::NE_UMEYU:
                    oprashivat = true;
                    break;
            }
        }
        _nap(deps_.click_period);
        if (quit_.load()) break;
        _click_round();
    }
}

}  // namespace lad
