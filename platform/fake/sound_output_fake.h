// Подделка вывода звука для тестов: сыгранные тоны записываются.
#pragma once

#include <mutex>
#include <vector>

#include "platform/sound_output.h"

namespace lad::platform {

class FakeSoundOutput final : public SoundOutput {
  public:
    struct Ton {
        double freq;
        int dur_ms;
        double volume;
        bool operator==(const Ton&) const = default;
    };
    bool ensure_open() override;
    std::string error() override;
    void play_tone(double freq, int dur_ms, double volume) override;
    void close() override;

    std::vector<Ton> tones();
    bool open();

    bool broken = false;  // ensure_open не удаётся

  private:
    std::mutex mu_;
    bool open_ = false;
    std::vector<Ton> tones_;
};

}  // namespace lad::platform
