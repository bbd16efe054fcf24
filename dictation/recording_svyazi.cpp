#include "dictation/recording_svyazi.h"

#include <stdexcept>

namespace lad {

namespace {
class SvoyPotok : public RecordingStream {
  public:
    explicit SvoyPotok(std::unique_ptr<platform::AudioInputStream> s) : s_(std::move(s)) {}
    ~SvoyPotok() override { stop(); }
    void stop() override {
        if (!s_) return;
        s_->stop();
        s_->close();
        s_.reset();
    }

  private:
    std::unique_ptr<platform::AudioInputStream> s_;
};

class Podacha : public RecordingStream {
  public:
    explicit Podacha(std::unique_ptr<RecordingFeed> f) : feed_(std::move(f)) {}
    ~Podacha() override { stop(); }
    void stop() override {
        if (feed_) feed_->stop();
    }

  private:
    std::unique_ptr<RecordingFeed> feed_;
};
}  // namespace

RecordingAudio::Started ZapisIzPredzapisi::begin(PreTail tail, BlockCallback on_block) {
    std::optional<double> ne_bolshe;
    if (tail.kind == PreTail::AT_MOST) ne_bolshe = tail.seconds;
    if (tail.kind == PreTail::NOTHING) ne_bolshe = 0.0;  // кольцо пустеет, хвоста нет
    Started st;
    Prebuffer* pre = pre_.load();
    if (!pre) {
        if (!audio_) throw std::runtime_error("нет входа звука");
        platform::AudioInputOptions o;
        auto s = audio_->open_input(o, on_block);
        s->start();
        st.stream = std::make_unique<SvoyPotok>(std::move(s));
        return st;
    }
    auto* hvost = &st.tail;
    auto feed = pre->open_recording_feed(ne_bolshe, [hvost, on_block](std::span<const float> b, bool zhivoy) {
        if (zhivoy)
            on_block(b.data(), b.size());
        else
            hvost->emplace_back(b.begin(), b.end());
    });
    // Хвост приходит до возврата из open_recording_feed, дальше — только живое.
    st.stream = std::make_unique<Podacha>(std::move(feed));
    return st;
}

std::string ZapisIzPredzapisi::default_device_name() {
    if (!audio_) return "";
    try {
        return audio_->default_input_name();
    } catch (...) {
        return "";
    }
}

std::function<bool(const std::vector<float>&)> vad_dlya_zapisi(std::shared_ptr<ml::VoiceDetector> det) {
    return [det](const std::vector<float>& s) {
        if (!det) throw std::runtime_error("модель определителя речи не загружена");
        ml::VadOptions o;
        o.threshold = 0.5f;
        return !det->speech_timestamps(s, o).empty();
    };
}

std::function<void()> vad_sbros(std::shared_ptr<ml::VoiceDetector> det) {
    return [det] {
        if (det) det->reset();
    };
}

}  // namespace lad
