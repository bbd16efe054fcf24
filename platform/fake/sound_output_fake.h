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
    std::string reopen() override;
    std::vector<std::string> device_names() override { return {"Проверочный выход"}; }
    // Музыка «играет», пока её не остановят или не вызовут music_done.
    std::string music_play(const std::filesystem::path& file) override;
    void music_pause() override {}
    void music_resume() override {}
    void music_stop() override;
    bool music_active() override;
    void music_wait(double secs) override;
    void music_done();
    std::vector<std::filesystem::path> music_played();
    int reopens();
    bool is_open() override { return open(); }

    std::vector<Ton> tones();
    bool open();

    bool broken = false;  // ensure_open не удаётся

  private:
    std::mutex mu_;
    bool open_ = false;
    std::vector<Ton> tones_;
    std::vector<std::filesystem::path> music_;
    bool music_on_ = false;
    int reopens_ = 0;
};

}  // namespace lad::platform
