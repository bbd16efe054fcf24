// Вход звука через PortAudio. Один общий замок на открытие, запуск, остановку
// и закрытие любого потока процесса: библиотека не любит, когда это делают из
// нескольких потоков сразу, а потоки у нас открывают многие.
#include <portaudio.h>

#ifdef __linux__
#include <dlfcn.h>
#endif

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/audio_input.h"

namespace lad::platform {
namespace {

std::mutex& pa_lock() {
    static std::mutex m;
    return m;
}

std::string pa_error_text(PaError err) {
    std::string text = Pa_GetErrorText(err);
    if (err == paUnanticipatedHostError) {
        if (const PaHostErrorInfo* info = Pa_GetLastHostErrorInfo();
            info && info->errorText && *info->errorText) {
            text += ": ";
            text += info->errorText;
        }
    }
    return text;
}

// Сообщения libasound о непонятных ей устройствах из конфигурации ALSA и
// libjack о неработающем сервере JACK идут в stderr, а stderr программы — это
// журнал. Глушим их, если библиотеки загружены (PortAudio их загружает), и
// не даём JACK запускать свой сервер при перечислении устройств.
#ifdef __linux__
void alsa_silent(const char*, int, const char*, int, const char*, ...) {}
void jack_silent(const char*) {}
#endif

void silence_backends() {
#ifdef __linux__
    setenv("JACK_NO_START_SERVER", "1", 0);
    using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
    if (void* sym = dlsym(RTLD_DEFAULT, "snd_lib_error_set_handler"))
        reinterpret_cast<int (*)(AlsaHandler)>(sym)(&alsa_silent);
    using JackHandler = void (*)(const char*);
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
        if (void* sym = dlsym(RTLD_DEFAULT, name)) reinterpret_cast<void (*)(JackHandler)>(sym)(&jack_silent);
#endif
}

class PaInput;

class PaStreamBox final : public AudioInputStream {
  public:
    PaStreamBox(PaInput& owner, AudioBlockCallback cb, int channels)
        : owner_(owner), cb_(std::move(cb)), channels_(channels) {}
    ~PaStreamBox() override { close(); }

    void start() override;
    void stop() noexcept override;
    void close() noexcept override;
    bool active() const override { return active_.load(); }

    static int on_audio(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<PaStreamBox*>(user);
        if (input && self->cb_) {
            try {
                self->cb_(static_cast<const float*>(input),
                          frames * static_cast<unsigned long>(self->channels_));
            } catch (...) {
                // исключение не должно уйти в C-код библиотеки
            }
        }
        return paContinue;
    }

    PaStream* stream_ = nullptr;

  private:
    PaInput& owner_;
    AudioBlockCallback cb_;
    int channels_;
    std::atomic<bool> active_{false};
    friend class PaInput;
};

class PaInput final : public AudioInput {
  public:
    // Не вышло запустить библиотеку — попробуем снова при следующем открытии.
    PaInput() {
        silence_backends();
        ready_ = Pa_Initialize() == paNoError;
    }

    std::unique_ptr<AudioInputStream> open_input(const AudioInputOptions& options,
                                                 AudioBlockCallback on_block) override {
        std::lock_guard lock(pa_lock());
        ensure_ready();
        PaDeviceIndex dev = Pa_GetDefaultInputDevice();
        if (dev == paNoDevice) throw std::runtime_error("нет устройства ввода по умолчанию");
        PaStreamParameters in{};
        in.device = dev;
        in.channelCount = options.channels;
        in.sampleFormat = paFloat32;
        in.suggestedLatency = options.suggested_latency;
        in.hostApiSpecificStreamInfo = nullptr;
        auto box = std::make_unique<PaStreamBox>(*this, std::move(on_block), options.channels);
        unsigned long fpb =
            options.frames_per_block ? options.frames_per_block : paFramesPerBufferUnspecified;
        PaError err = Pa_OpenStream(&box->stream_, &in, nullptr, options.sample_rate, fpb, paNoFlag,
                                    &PaStreamBox::on_audio, box.get());
        if (err != paNoError) {
            box->stream_ = nullptr;
            throw std::runtime_error(pa_error_text(err));
        }
        ++open_streams_;
        return box;
    }

    std::string default_input_name() override {
        std::lock_guard lock(pa_lock());
        if (!ready_) return {};
        PaDeviceIndex dev = Pa_GetDefaultInputDevice();
        if (dev == paNoDevice) return {};
        const PaDeviceInfo* info = Pa_GetDeviceInfo(dev);
        return (info && info->name) ? std::string(info->name) : std::string();
    }

    bool refresh_devices() override {
        std::lock_guard lock(pa_lock());
        if (open_streams_ != 0) return false;
        if (ready_) Pa_Terminate();
        ready_ = false;
        ready_ = Pa_Initialize() == paNoError;
        return ready_;
    }

    // Под pa_lock().
    void stream_closed() { --open_streams_; }

  private:
    void ensure_ready() {
        if (ready_) return;
        PaError err = Pa_Initialize();
        if (err != paNoError) throw std::runtime_error(pa_error_text(err));
        ready_ = true;
    }

    bool ready_ = false;
    int open_streams_ = 0;
};

void PaStreamBox::start() {
    std::lock_guard lock(pa_lock());
    if (!stream_) throw std::runtime_error("поток закрыт");
    PaError err = Pa_StartStream(stream_);
    if (err != paNoError) throw std::runtime_error(pa_error_text(err));
    active_ = true;
}

void PaStreamBox::stop() noexcept {
    std::lock_guard lock(pa_lock());
    if (stream_ && active_.exchange(false)) Pa_StopStream(stream_);
}

void PaStreamBox::close() noexcept {
    std::lock_guard lock(pa_lock());
    if (!stream_) return;
    if (active_.exchange(false)) Pa_StopStream(stream_);
    Pa_CloseStream(stream_);
    stream_ = nullptr;
    owner_.stream_closed();
}

}  // namespace

std::shared_ptr<AudioInput> portaudio_input() {
    static std::mutex init_mu;
    static std::shared_ptr<AudioInput> instance;
    std::lock_guard lock(init_mu);
    if (!instance) {
        std::lock_guard pa(pa_lock());
        instance = std::make_shared<PaInput>();
    }
    return instance;
}

}  // namespace lad::platform
