// Настоящий распознаватель: модель Whisper нашего исполнителя и определитель речи.
#include <mutex>

#include "dictation/recognition.h"
#include "ml/vad.h"
#include "ml/whisper.h"

namespace lad {

namespace {

// Определители речи для слежения за входом: у каждого слежения свой (у
// определителя есть состояние), отработавшие ждут следующего.
class VadPool {
  public:
    explicit VadPool(std::filesystem::path file) : file_(std::move(file)) {}
    std::shared_ptr<ml::VoiceDetector> take() {
        {
            std::lock_guard l(mu_);
            if (!free_.empty()) {
                auto v = std::move(free_.back());
                free_.pop_back();
                return v;
            }
        }
        return ml::VoiceDetector::load(file_);
    }
    void give(std::shared_ptr<ml::VoiceDetector> v) {
        std::lock_guard l(mu_);
        free_.push_back(std::move(v));
    }

  private:
    std::filesystem::path file_;
    std::mutex mu_;
    std::vector<std::shared_ptr<ml::VoiceDetector>> free_;
};

// Вход модели по мере записи: вероятности речи окон считаются по одному, как
// их считает фильтр перед распознаванием, и склеиваются теми же правилами.
class VhodPoOknam final : public SpeechInput {
  public:
    VhodPoOknam(std::shared_ptr<VadPool> pool, ml::VadOptions opt)
        : pool_(std::move(pool)), vad_(pool_->take()), opt_(opt) {
        vad_->reset();
    }
    ~VhodPoOknam() override {
        try {
            vad_->reset();
            pool_->give(std::move(vad_));
        } catch (...) {
        }
    }
    void add(const float* s, std::size_t n) override {
        audio_.insert(audio_.end(), s, s + n);
        while (audio_.size() - probs_.size() * ml::VAD_WINDOW >= std::size_t(ml::VAD_WINDOW))
            probs_.push_back(
                vad_->probability(audio_.data() + probs_.size() * ml::VAD_WINDOW, ml::VAD_WINDOW));
    }
    std::size_t complete() const override { return probs_.size() * ml::VAD_WINDOW; }
    std::vector<float> joined_complete() override {
        std::vector<float> head(audio_.begin(), audio_.begin() + std::ptrdiff_t(complete()));
        return ml::SpeechChunks(head, ml::speech_spans_from_probs(probs_, std::int64_t(head.size()), opt_))
            .joined();
    }
    std::vector<float> joined() override {
        const std::size_t done = complete();
        if (audio_.size() > done)
            probs_.push_back(vad_->probability(audio_.data() + done, audio_.size() - done));
        return ml::SpeechChunks(audio_,
                                ml::speech_spans_from_probs(probs_, std::int64_t(audio_.size()), opt_))
            .joined();
    }

  private:
    std::shared_ptr<VadPool> pool_;
    std::shared_ptr<ml::VoiceDetector> vad_;
    ml::VadOptions opt_;
    std::vector<float> audio_;
    std::vector<float> probs_;
};

ml::VadOptions vad_options(int min_silence_ms) {
    ml::VadOptions v = ml::recognition_vad_options();
    v.min_silence_duration_ms = min_silence_ms;
    return v;
}

class WhisperRecognizer final : public Recognizer {
  public:
    WhisperRecognizer(std::unique_ptr<ml::WhisperModel> m, std::shared_ptr<ml::VoiceDetector> vad,
                      int fixed_tokens, std::shared_ptr<VadPool> pool)
        : m_(std::move(m)), vad_(std::move(vad)), fixed_tokens_(fixed_tokens), pool_(std::move(pool)) {}

    std::unique_ptr<SpeechInput> speech_input(const RecognizerOptions& o) override {
        if (!o.vad_filter) return nullptr;
        return std::make_unique<VhodPoOknam>(pool_, vad_options(o.vad_min_silence_ms));
    }

    RecognizerResult recognize(const std::vector<float>& audio, const RecognizerOptions& o) override {
        ml::WhisperOptions w;
        w.language = o.language;
        w.beam_size = o.beam_size;
        w.initial_prompt = o.initial_prompt;
        w.condition_on_previous_text = o.condition_on_previous_text;
        w.vad_filter = o.vad_filter;
        w.vad = vad_options(o.vad_min_silence_ms);
        w.cancel = o.cancel;
        if (fixed_tokens_ > 0) {
            // Замеры: ровно столько токенов на окно, без запасных проходов.
            w.max_new_tokens = fixed_tokens_;
            w.temperatures = {0.0};
            w.without_timestamps = true;
        }
        auto r = m_->transcribe(audio, w, vad_.get());
        RecognizerResult out;
        out.language = r.language;
        out.language_probability = r.language_probability;
        for (auto& s : r.segments)
            out.segments.push_back({std::move(s.text), s.no_speech_prob, s.start, s.end});
        return out;
    }

  private:
    std::unique_ptr<ml::WhisperModel> m_;
    std::shared_ptr<ml::VoiceDetector> vad_;
    int fixed_tokens_ = 0;
    std::shared_ptr<VadPool> pool_;
};

}  // namespace

RecognizerLoader whisper_loader(std::filesystem::path vad_file, int fixed_tokens) {
    return [vad_file, fixed_tokens](const std::string& model, const std::string& device,
                                    const std::string& compute_type) -> std::unique_ptr<Recognizer> {
        ml::WhisperDevice dev;
        dev.device = device;
        dev.compute_type = compute_type;
        auto m = ml::WhisperModel::load(model, dev);
        auto vad = ml::VoiceDetector::load(vad_file);
        return std::make_unique<WhisperRecognizer>(std::move(m), std::move(vad), fixed_tokens,
                                                   std::make_shared<VadPool>(vad_file));
    };
}

int cuda_device_count() {
    return 0;
}

}  // namespace lad
