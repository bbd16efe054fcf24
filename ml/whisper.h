// Модель распознавания речи Whisper на нашем исполнителе: папка модели
// (model.bin, config.json, tokenizer.json), признаки log-mel, кодировщик,
// декодер с кэшем, жадный выбор и поиск лучом, метки времени, проход по окнам
// по 30 с. Заголовок без LibTorch.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ml/beam.h"
#include "ml/vad.h"

namespace lad::ml {

inline constexpr int WHISPER_SAMPLE_RATE = 16000;
inline constexpr int WHISPER_N_FFT = 400;
inline constexpr int WHISPER_HOP = 160;
inline constexpr int WHISPER_CHUNK_SECONDS = 30;
inline constexpr int WHISPER_N_SAMPLES = WHISPER_SAMPLE_RATE * WHISPER_CHUNK_SECONDS;  // 480000
inline constexpr int WHISPER_N_FRAMES = WHISPER_N_SAMPLES / WHISPER_HOP;               // 3000

// Фильтры mel (Slaney, как у опубликованной модели) [n_mels × 201], по строкам.
std::vector<float> mel_filters(int n_mels);
// Признаки log-mel записи: [n_mels × frames] по строкам, frames = (len + pad) / 160.
// pad — сколько нулевых отсчётов дописать в конец перед расчётом.
std::vector<float> log_mel(const std::vector<float>& audio, int n_mels, std::int64_t pad,
                           std::int64_t* frames);

struct WhisperOptions {
    // Код («ru»); пусто — определить. Код, которого многоязычная модель не
    // знает, — ошибка.
    std::optional<std::string> language;
    std::string task = "transcribe";
    int beam_size = 1;  // берётся в пределах 1…BEAM_MAX
    double length_penalty = 1.0;
    std::optional<std::string> initial_prompt;
    bool condition_on_previous_text = false;
    bool without_timestamps = false;
    double max_initial_timestamp = 1.0;
    // Запасной ход при плохом результате окна: следующая температура, если
    // сжимаемость текста больше порога или средний логарифм вероятности ниже.
    std::vector<double> temperatures = {0.0, 0.2, 0.4, 0.6, 0.8, 1.0};
    double compression_ratio_threshold = 2.4;
    double log_prob_threshold = -1.0;
    double no_speech_threshold = 0.6;
    std::uint64_t seed = 0;  // выбор по вероятностям при температуре > 0
    // Фильтр речи перед распознаванием (нужен определитель речи).
    bool vad_filter = false;
    VadOptions vad = recognition_vad_options();
    int max_new_tokens = 0;  // 0 — по пределу окна (224)
    // Отмена: проверяется перед каждым окном и между шагами декодера; тогда
    // transcribe бросает WhisperOtmena.
    const std::atomic<bool>* cancel = nullptr;
};

// Распознавание отменено (WhisperOptions::cancel).
class WhisperOtmena : public std::runtime_error {
  public:
    WhisperOtmena() : std::runtime_error("распознавание отменено") {}
};

struct WhisperSegment {
    double start = 0, end = 0;  // секунды исходной записи
    std::string text;
    double no_speech_prob = 0;
    double avg_logprob = 0;
    double compression_ratio = 0;
    double temperature = 0;
    std::vector<std::int64_t> tokens;  // токены куска (с метками времени)
};

struct WhisperResult {
    std::vector<WhisperSegment> segments;
    std::string language;             // найденный или заданный язык
    double language_probability = 0;  // 0 … 1 (1 — язык задан)
    double duration = 0;              // секунд во входной записи
    double duration_after_vad = 0;    // секунд после фильтра речи
};

// Устройство и тип вычислений модели.
struct WhisperDevice {
    std::string device = "cpu";         // только "cpu" в этой сборке
    std::string compute_type = "int8";  // "int8", "float32", "float16"→float32
};

class WhisperModel {
  public:
    // Загружает папку модели; ошибка — std::runtime_error (в т.ч. ModelBinError).
    // "cuda" даёт ошибку: в этой сборке нет видеокарты.
    static std::unique_ptr<WhisperModel> load(const std::filesystem::path& dir,
                                              const WhisperDevice& dev = {});
    virtual ~WhisperModel() = default;

    // Распознаёт всю запись (16 кГц, моно, float −1…1). vad — определитель речи
    // для фильтра (нужен при vad_filter).
    virtual WhisperResult transcribe(const std::vector<float>& audio, const WhisperOptions& opt,
                                     VoiceDetector* vad = nullptr) = 0;

    // Устройство нижнего уровня — для проверок и замеров.
    struct Info {
        int n_mels = 80;
        int d_model = 0;
        int encoder_layers = 0, decoder_layers = 0;
        int vocab_size = 0;
        bool multilingual = true;
        std::string compute_type;
    };
    virtual Info info() const = 0;
    // Токены особых значений по их записи («<|startoftranscript|>», «<|ru|>»).
    virtual std::int64_t special_token(const std::string& token) const = 0;
    virtual std::vector<std::int64_t> encode_text(const std::string& text) const = 0;
    virtual std::string decode_text(const std::vector<std::int64_t>& ids) const = 0;

    // Один 30-секундный кусок: кодировщик (результат остаётся в модели для
    // последующих вызовов decode_* и logits_after).
    virtual void encode_window(const std::vector<float>& audio) = 0;
    enum class Decode { GREEDY_CACHED, GREEDY_UNCACHED, BEAM };
    // Продолжение затравки prefix на max_tokens токенов (без правил меток
    // времени, с запретами config.json).
    // allow_end = false запрещает токен конца: ровно max_tokens токенов (замеры).
    virtual std::vector<std::int64_t> decode_tokens(const std::vector<std::int64_t>& prefix, int max_tokens,
                                                    Decode how, int beam_size = 1, bool allow_end = true) = 0;
    // Логиты следующего токена после prefix (последняя позиция).
    virtual std::vector<float> logits_after(const std::vector<std::int64_t>& prefix) = 0;
};

}  // namespace lad::ml
