// Вход звука: поток с микрофона по умолчанию (16 кГц, один канал, float32
// в −1 … 1) с вызовом на каждый блок, и имя устройства ввода по умолчанию.
//
// Настоящая реализация — PortAudio (portaudio_input()); подделка для тестов
// логики — platform/fake/audio_fake.h. Все открытия, запуски, остановки и
// закрытия потоков процесса идут под одним общим замком реализации: их делают
// сторож предзаписи, запись, ожидание команд, режим разговора и запись отзыва,
// каждый из своего потока.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace lad::platform {

// Частота звука всей диктовки.
inline constexpr int SAMPLE_RATE = 16000;

// Вызов на блок. Идёт в потоке звуковой библиотеки: скопировать блок и
// вернуться — ни ожиданий, ни журнала, ни долгих замков. Блоки одного потока
// приходят по порядку и никогда не одновременно.
using AudioBlockCallback = std::function<void(const float* samples, std::size_t n)>;

struct AudioInputOptions {
    int sample_rate = SAMPLE_RATE;
    int channels = 1;
    // Отсчётов в блоке; 0 — на усмотрение библиотеки.
    unsigned long frames_per_block = 0;
    // Желаемая задержка устройства, с. Низкая задержка нужна явно: поток по
    // умолчанию через PulseAudio отдавал первый блок через 1,4–1,9 с.
    double suggested_latency = 0.02;
};

// Открытый поток ввода. Разрушение останавливает и закрывает его.
class AudioInputStream {
  public:
    virtual ~AudioInputStream() = default;
    // Ошибка — std::runtime_error с текстом библиотеки.
    virtual void start() = 0;
    // После возврата вызовов на блок больше нет. Ошибки не выбрасываются.
    virtual void stop() noexcept = 0;
    virtual void close() noexcept = 0;
    virtual bool active() const = 0;
};

class AudioInput {
  public:
    virtual ~AudioInput() = default;
    // Открывает (не запускает) поток на устройстве ввода по умолчанию.
    // Ошибка — std::runtime_error с текстом библиотеки.
    virtual std::unique_ptr<AudioInputStream> open_input(const AudioInputOptions& options,
                                                         AudioBlockCallback on_block) = 0;
    // Имя устройства ввода по умолчанию; пусто, если не прочесть.
    virtual std::string default_input_name() = 0;
    // Перечитать список устройств (новый микрофон по умолчанию), если сейчас
    // не открыт ни один поток. true — перечитан.
    virtual bool refresh_devices() = 0;
};

// PortAudio, один экземпляр на процесс. Если библиотека не запустилась,
// каждое открытие пробует снова и сообщает её ошибку.
std::shared_ptr<AudioInput> portaudio_input();

}  // namespace lad::platform
