#include <torch/script.h>

#include <mutex>
#include <stdexcept>
#include <vector>

#include "ml/threads.h"
#include "ml/vad.h"

namespace lad::ml {

namespace {

class SileroVad final : public VoiceDetector {
  public:
    explicit SileroVad(const std::filesystem::path& p) {
        try {
            module_ = torch::jit::load(p.string());
            module_.eval();
        } catch (const c10::Error& e) {
            throw std::runtime_error("не загрузилась модель определителя речи " + p.string() + ": " +
                                     e.what_without_backtrace());
        }
        // Прогрев: первые прогоны загруженной модели LibTorch оптимизирует,
        // и они идут в десятки раз дольше обычного (на занятой машине — почти
        // секунду). Они делаются здесь, а не при первом блоке записи: там
        // такая задержка держит поток звука, и микрофон теряет звук.
        const std::vector<float> tishina(VAD_WINDOW, 0.0f);
        for (int i = 0; i < PROGREV_PROGONOV; ++i) {
            reset_locked();
            prob_locked(tishina.data(), tishina.size());
        }
        reset_locked();
    }

    float probability(const float* window, std::size_t n) override {
        std::lock_guard lock(mu_);
        return prob_locked(window, n);
    }

    void reset() override {
        std::lock_guard lock(mu_);
        reset_locked();
    }

    std::vector<SpeechSpan> speech_timestamps(const std::vector<float>& audio,
                                              const VadOptions& opt) override {
        std::lock_guard lock(mu_);
        reset_locked();
        std::vector<float> probs;
        probs.reserve(audio.size() / VAD_WINDOW + 1);
        for (std::size_t pos = 0; pos < audio.size(); pos += VAD_WINDOW)
            probs.push_back(
                prob_locked(audio.data() + pos, std::min<std::size_t>(VAD_WINDOW, audio.size() - pos)));
        reset_locked();
        return speech_spans_from_probs(probs, std::int64_t(audio.size()), opt);
    }

  private:
    static constexpr int PROGREV_PROGONOV = 3;

    float prob_locked(const float* window, std::size_t n) {
        torch::NoGradGuard ng;
        auto x = torch::zeros({1, VAD_WINDOW}, torch::kFloat32);
        std::memcpy(x.data_ptr<float>(), window, std::min<std::size_t>(n, VAD_WINDOW) * sizeof(float));
        try {
            auto out = module_.forward({x, std::int64_t(VAD_SAMPLE_RATE)});
            return out.toTensor().reshape({-1})[0].item<float>();
        } catch (const c10::Error& e) {
            throw std::runtime_error(std::string("определитель речи: ") + e.what_without_backtrace());
        }
    }
    void reset_locked() {
        try {
            module_.run_method("reset_states");
        } catch (const c10::Error& e) {
            throw std::runtime_error(std::string("определитель речи не сбрасывается: ") +
                                     e.what_without_backtrace());
        }
    }

    std::mutex mu_;
    torch::jit::script::Module module_;
};

}  // namespace

std::shared_ptr<VoiceDetector> VoiceDetector::load(const std::filesystem::path& jit_file) {
    ensure_threads();
    return std::make_shared<SileroVad>(jit_file);
}

}  // namespace lad::ml
