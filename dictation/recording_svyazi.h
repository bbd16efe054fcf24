// Связи записи с настоящими частями программы: микрофон записи поверх
// предзаписи (подача без щели) и определитель речи Silero.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "dictation/prebuffer.h"
#include "dictation/recording.h"
#include "ml/vad.h"
#include "platform/audio_input.h"

namespace lad {

// Микрофон записи из предзаписи: хвост кольца и живые блоки идут подряд;
// без потока предзаписи предзапись сама открывает запись своим потоком.
// Предзапись можно подключить позже (set_prebuffer); пока её нет, запись
// слушает своим потоком без хвоста.
class ZapisIzPredzapisi : public RecordingAudio {
  public:
    ZapisIzPredzapisi(Prebuffer* pre, std::shared_ptr<platform::AudioInput> audio)
        : pre_(pre), audio_(std::move(audio)) {}
    void set_prebuffer(Prebuffer* pre) { pre_ = pre; }
    Started begin(PreTail tail, BlockCallback on_block) override;
    std::string default_device_name() override;

  private:
    std::atomic<Prebuffer*> pre_;
    std::shared_ptr<platform::AudioInput> audio_;
};

// Ответ определителя для записи: в звуке есть хотя бы один кусок речи при
// пороге 0,5 и прочих настройках по умолчанию. Пустой определитель —
// исключение (запись перейдёт на громкость).
std::function<bool(const std::vector<float>&)> vad_dlya_zapisi(std::shared_ptr<ml::VoiceDetector> det);
std::function<void()> vad_sbros(std::shared_ptr<ml::VoiceDetector> det);

}  // namespace lad
