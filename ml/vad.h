// Определитель речи (модель Silero в виде TorchScript): вероятность речи в окне
// из 512 отсчётов (16 кГц) и границы речи во всей записи. Заголовок без
// LibTorch. Один объект хранит состояние модели: вызовы одного объекта
// выполняются по очереди (внутренний замок); разным потокам лучше свои объекты.
#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

namespace lad::ml {

inline constexpr int VAD_SAMPLE_RATE = 16000;
inline constexpr int VAD_WINDOW = 512;  // отсчётов в одном окне (32 мс)

// Имя файла модели в папке моделей.
inline constexpr const char* VAD_MODEL_FILE = "silero_vad.jit";

struct VadOptions {
    float threshold = 0.5f;            // порог вероятности речи
    int min_speech_duration_ms = 250;  // короче — не речь
    double max_speech_duration_s = std::numeric_limits<double>::infinity();
    int min_silence_duration_ms = 100;  // пауза, которая разделяет куски речи
    int speech_pad_ms = 30;             // запас по краям куска
};

// Настройки фильтра перед распознаванием: порог 0.5, пауза 400 мс, запас
// 400 мс, речь от 250 мс, без предела длины куска.
VadOptions recognition_vad_options();

// Кусок речи в отсчётах: [start, end).
struct SpeechSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;
};

class VoiceDetector {
  public:
    // Загружает модель; ошибка — std::runtime_error с текстом.
    static std::shared_ptr<VoiceDetector> load(const std::filesystem::path& jit_file);
    virtual ~VoiceDetector() = default;

    // Вероятность речи в окне из VAD_WINDOW отсчётов (короткое окно
    // дополняется нулями). Состояние модели переходит к следующему вызову.
    virtual float probability(const float* window, std::size_t n) = 0;
    // Сброс состояния модели.
    virtual void reset() = 0;
    // Куски речи во всей записи (состояние сбрасывается в начале).
    virtual std::vector<SpeechSpan> speech_timestamps(const std::vector<float>& audio,
                                                      const VadOptions& opt = {}) = 0;
};

// Разбор вероятностей окон в куски речи (без модели; для проверок).
std::vector<SpeechSpan> speech_spans_from_probs(const std::vector<float>& probs, std::int64_t audio_length,
                                                const VadOptions& opt);

// Склейка кусков речи перед распознаванием и перевод времени обратно.
class SpeechChunks {
  public:
    SpeechChunks(const std::vector<float>& audio, std::vector<SpeechSpan> spans);
    const std::vector<float>& joined() const { return joined_; }
    const std::vector<SpeechSpan>& spans() const { return spans_; }
    // Время (с) в склеенной записи → время (с) в исходной.
    double original_time(double t) const;

  private:
    std::vector<float> joined_;
    std::vector<SpeechSpan> spans_;
    std::vector<std::int64_t> offsets_;  // начало каждого куска в склейке
};

}  // namespace lad::ml
