#include "platform/fake/sound_output_fake.h"

namespace lad::platform {

bool FakeSoundOutput::ensure_open() {
    std::lock_guard lock(mu_);
    if (!broken) open_ = true;
    return open_;
}

std::string FakeSoundOutput::error() {
    return broken ? "нет звукового устройства" : "";
}

void FakeSoundOutput::play_tone(double freq, int dur_ms, double volume) {
    std::lock_guard lock(mu_);
    if (broken) return;
    open_ = true;
    tones_.push_back({freq, dur_ms, volume});
}

void FakeSoundOutput::close() {
    std::lock_guard lock(mu_);
    open_ = false;
}

std::vector<FakeSoundOutput::Ton> FakeSoundOutput::tones() {
    std::lock_guard lock(mu_);
    return tones_;
}

bool FakeSoundOutput::open() {
    std::lock_guard lock(mu_);
    return open_;
}

}  // namespace lad::platform
