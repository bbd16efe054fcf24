// Распознавание речи: выбор папки модели, загрузка с перебором устройств и
// прогревом, распознавание записи с фильтром выдумок и словарём пользователя,
// объяснение медленной работы. Заголовок без LibTorch: модель видна через
// интерфейс Recognizer, тесты подставляют свою.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/services.h"

namespace lad {

class UserDict;

// Выдумки распознавателя: что модель пишет на тишине и шуме (нижний регистр,
// сравниваются как подстроки).
const std::vector<std::string>& HALLUCINATIONS();

// Начало уведомления о неудачной загрузке модели; за ним — путь к журналу.
inline constexpr const char* NE_ZAGRUZILAS_MODEL =
    "Не удалось загрузить модель Whisper. Подробности — в журнале ";

// Что распознаватель получает и отдаёт.
struct RecognizerOptions {
    std::optional<std::string> language;  // пусто — определить
    int beam_size = 1;
    bool vad_filter = true;
    int vad_min_silence_ms = 400;
    bool condition_on_previous_text = false;
    std::optional<std::string> initial_prompt;
    // Отмена между шагами декодера: recognize бросает исключение.
    const std::atomic<bool>* cancel = nullptr;
};

struct RecognizedSegment {
    std::string text;
    double no_speech_prob = 0;
    double start = 0, end = 0;
};

struct RecognizerResult {
    std::vector<RecognizedSegment> segments;
    std::string language;
    double language_probability = 0;
};

// Вход модели после фильтра речи, по мере записи: отсчёты дописываются по
// порядку, куски речи считаются окнами определителя.
class SpeechInput {
  public:
    virtual ~SpeechInput() = default;
    virtual void add(const float* samples, std::size_t n) = 0;
    // Сколько отсчётов начала записи легло в полные окна.
    virtual std::size_t complete() const = 0;
    // Склейка кусков речи начала записи из complete() отсчётов — то, что модель
    // увидела бы, если бы запись была такой длины.
    virtual std::vector<float> joined_complete() = 0;
    // Склейка кусков речи всего дописанного; после неё дописывать нельзя.
    virtual std::vector<float> joined() = 0;
};

class Recognizer {
  public:
    virtual ~Recognizer() = default;
    // Распознаёт всю запись (16 кГц, моно). Ошибка — исключение.
    virtual RecognizerResult recognize(const std::vector<float>& audio, const RecognizerOptions& opt) = 0;
    // Слежение за входом модели при этих настройках (раннее распознавание);
    // nullptr — не умеет.
    virtual std::unique_ptr<SpeechInput> speech_input(const RecognizerOptions&) { return nullptr; }
};

// Загрузчик модели: папка (или голое имя), устройство ("cuda"/"cpu"), тип
// вычислений. Ошибка — исключение с текстом.
using RecognizerLoader = std::function<std::unique_ptr<Recognizer>(
    const std::string& model, const std::string& device, const std::string& compute_type)>;

// Настоящий загрузчик: модель Whisper нашего исполнителя и определитель речи
// vad_file (его отсутствие — ошибка загрузки).
// fixed_tokens > 0 — для замеров: столько токенов на окно, без запасных проходов.
RecognizerLoader whisper_loader(std::filesystem::path vad_file, int fixed_tokens = 0);
// Число устройств CUDA (в этой сборке — 0). Ошибка — исключение.
int cuda_device_count();

// Запуск внешней программы: полный путь и аргументы, предел времени в
// секундах → вывод, или пусто при ошибке, ненулевом коде, превышении времени.
using ProgramRunner =
    std::function<std::optional<std::string>(const std::vector<std::string>& argv, double timeout_s)>;
ProgramRunner real_program_runner();

// Что дать пользователю по выводу nvidia-smi (пусто — ничего).
std::optional<std::string> _prichina_po_nvidia(const std::string& output);

// Распознавание речи, которым владеет контроллер.
class Raspoznavanie {
  public:
    struct Svyazi {
        RecognizerLoader loader;          // пусто — whisper_loader(MODELS_DIR/silero_vad.jit)
        std::function<int()> cuda_probe;  // пусто — cuda_device_count
        ProgramRunner run_program;        // пусто — real_program_runner()
        std::function<void()> start_telegram;  // тихий запуск Телеграма (через 2 с после загрузки)
        std::filesystem::path base_dir, models_dir;  // пусто — из paths()
        std::filesystem::path nvidia_smi;  // пусто — обычное место программы
    };

    // slovar может быть nullptr (тогда шаг словаря пропускается).
    Raspoznavanie(AppServices& app, const UserDict* slovar, Svyazi svyazi = {});
    ~Raspoznavanie();

    // Папка модели или голое имя (см. правила выбора).
    std::string resolve_model(const std::string& name, bool have_cuda) const;
    // Загрузка с перебором попыток и прогревом; для своего потока при старте.
    // true — модель загружена.
    bool load_model();

    struct Itog {
        std::string text;  // пусто — ничего годного не услышано
        std::string language;  // найденный язык (пусто — модель не запускалась)
        double probability = 0;  // его вероятность
    };
    // Распознаёт запись; язык и вероятность возвращаются вместе с текстом.
    Itog raspoznat(const std::vector<float>& audio, std::optional<std::string> prompt = std::nullopt,
                   bool lyuboy_yazyk = false);
    // То же, только текст.
    std::string transcribe(const std::vector<float>& audio, std::optional<std::string> prompt = std::nullopt,
                           bool lyuboy_yazyk = false);

    // Раннее распознавание в паузе записи: начало записи snapshot распознаётся
    // так же, как raspoznat (без журнала), на потоке вызывающего; cancel
    // прерывает между шагами декодера. Результат ждёт конца записи: raspoznat
    // берёт его, только если модель увидела бы ровно тот же вход (те же куски
    // речи фильтра, те же отсчёты), иначе распознаёт как обычно.
    void rannee(const std::vector<float>& snapshot, std::optional<std::string> prompt, bool lyuboy_yazyk,
                const std::atomic<bool>& cancel);
    // Продолжение записи с отсчёта from (для слежения за входом модели по ходу
    // паузы). Ответ — с какого отсчёта ждать следующее продолжение.
    std::size_t rannee_dopisat(std::size_t from, const std::vector<float>& more);
    // Ранний результат больше не нужен (речь пошла снова, новая запись).
    void rannee_sbrosit();
    // Ранний результат готов и ждёт конца записи.
    bool rannee_gotovo();

    // Почему распознавание медленное (видеокарта занята) — или ничего.
    std::optional<std::string> _pochemu_medlenno();

    bool gotova() const { return gotova_.load(); }
    std::string _model_device() const;
    // Язык и уверенность последнего распознавания (под замком model_lock).
    std::string _uslyshan_yazyk() const;
    double _uslyshan_uveren() const;

    // Замок распознавания: одна запись за раз.
    std::mutex model_lock;

  private:
    struct Rannee;
    // Громкость, приведённая для модели, и настройки распознавания.
    struct Podgotovka {
        std::vector<float> audio;
        float k = 1;
        RecognizerOptions opt;
    };
    Podgotovka _podgotovit(const std::vector<float>& audio, float peak, std::optional<std::string> prompt,
                           bool lyuboy_yazyk);
    // Ранний результат, если модель увидела бы то же, что в p; забирает его.
    std::optional<RecognizerResult> _rannee_dlya(const std::vector<float>& audio_in, const Podgotovka& p);

    std::unique_ptr<Recognizer> model;
    AppServices& app_;
    const UserDict* slovar_;
    Svyazi s_;
    std::atomic<bool> gotova_{false};
    mutable std::mutex state_mu_;
    std::string device_;
    std::string yazyk_;
    double uveren_ = 0;
    // Раннее распознавание: одно на запись, под своим замком.
    std::mutex rannee_mu_;
    std::shared_ptr<Rannee> rannee_;
    std::uint64_t rannee_epoha_ = 0;
};

}  // namespace lad
