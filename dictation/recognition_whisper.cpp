// Настоящий распознаватель: модель Whisper нашего исполнителя и определитель речи.
#include "dictation/recognition.h"
#include "ml/vad.h"
#include "ml/whisper.h"

namespace lad {

namespace {

class WhisperRecognizer final : public Recognizer {
  public:
    WhisperRecognizer(std::unique_ptr<ml::WhisperModel> m, std::shared_ptr<ml::VoiceDetector> vad,
                      int fixed_tokens)
        : m_(std::move(m)), vad_(std::move(vad)), fixed_tokens_(fixed_tokens) {}

    RecognizerResult recognize(const std::vector<float>& audio, const RecognizerOptions& o) override {
        ml::WhisperOptions w;
        w.language = o.language;
        w.beam_size = o.beam_size;
        w.initial_prompt = o.initial_prompt;
        w.condition_on_previous_text = o.condition_on_previous_text;
        w.vad_filter = o.vad_filter;
        w.vad = ml::recognition_vad_options();
        w.vad.min_silence_duration_ms = o.vad_min_silence_ms;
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
        return std::make_unique<WhisperRecognizer>(std::move(m), std::move(vad), fixed_tokens);
    };
}

int cuda_device_count() {
    return 0;
}

}  // namespace lad
