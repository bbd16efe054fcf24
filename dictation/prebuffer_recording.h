// Микрофон записи диктовки поверх предзаписи: RecordingAudio из
// dictation/recording.h, собранный на Prebuffer::open_recording_feed. Хвост
// предзаписи и живой звук идут подряд, без пропуска и без повтора; пока
// предзапись работает, запись своего потока не открывает.
//
// Контроллер: Diktovka получает его в DiktovkaSeams::audio.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "dictation/prebuffer.h"
#include "dictation/recording.h"

namespace lad {

class PrebufferRecordingAudio final : public RecordingAudio {
  public:
    PrebufferRecordingAudio(Prebuffer& pre, std::shared_ptr<platform::AudioInput> audio)
        : pre_(pre), audio_(std::move(audio)) {}

    Started begin(PreTail tail, BlockCallback on_block) override {
        std::optional<double> ne_bolshe;  // ALL — весь хвост
        if (tail.kind == PreTail::NOTHING) ne_bolshe = 0.0;
        if (tail.kind == PreTail::AT_MOST) ne_bolshe = tail.seconds;
        Started st;
        // Хвост приходит приёмнику до возврата open_recording_feed — в этом
        // потоке, поэтому ссылка на st.tail после возврата не нужна.
        auto feed = pre_.open_recording_feed(ne_bolshe, [&tail_out = st.tail, cb = std::move(on_block)](
                                                            std::span<const float> b, bool zhivoy) {
            if (!zhivoy) {
                tail_out.emplace_back(b.begin(), b.end());
            } else if (cb) {
                cb(b.data(), b.size());
            }
        });
        st.stream = std::make_unique<FeedStream>(std::move(feed));
        return st;
    }

    std::string default_device_name() override {
        return audio_ ? audio_->default_input_name() : std::string();
    }

  private:
    class FeedStream final : public RecordingStream {
      public:
        explicit FeedStream(std::unique_ptr<RecordingFeed> feed) : feed_(std::move(feed)) {}
        void stop() override { feed_->stop(); }

      private:
        std::unique_ptr<RecordingFeed> feed_;
    };

    Prebuffer& pre_;
    std::shared_ptr<platform::AudioInput> audio_;
};

}  // namespace lad
