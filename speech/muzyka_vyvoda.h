// Музыкальный канал вывода звука программы для чтения вслух. Свой замок
// держит решение чтения («жив ли ещё») вместе с действием над музыкой; сам
// вывод под своим замком (общим с тонами).
#pragma once

#include "platform/sound_output.h"
#include "speech/muzyka_link.h"

namespace lad {

class MuzykaVyvoda final : public MuzykaLink {
  public:
    explicit MuzykaVyvoda(platform::SoundOutput& out) : o_(out) {}
    std::string otkryt_zanovo() override { return o_.reopen(); }
    std::vector<std::string> ustroystva() override { return o_.device_names(); }
    std::string igrat(const std::filesystem::path& file) override { return o_.music_play(file); }
    void pauza() override { o_.music_pause(); }
    void prodolzhit() override { o_.music_resume(); }
    void ostanovit() override { o_.music_stop(); }
    bool zvuchit() override { return o_.music_active(); }
    void zhdat(double secs) override { o_.music_wait(secs); }

  private:
    platform::SoundOutput& o_;
};

}  // namespace lad
