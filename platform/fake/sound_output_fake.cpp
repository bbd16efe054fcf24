#include "platform/fake/sound_output_fake.h"

#include <algorithm>
#include <chrono>
#include <thread>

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

std::string FakeSoundOutput::reopen() {
    std::lock_guard lock(mu_);
    ++reopens_;
    music_on_ = false;
    open_ = !broken;
    return broken ? "нет звукового устройства" : "";
}

std::string FakeSoundOutput::music_play(const std::filesystem::path& file) {
    std::lock_guard lock(mu_);
    if (broken) return "нет звукового устройства";
    music_.push_back(file);
    music_on_ = true;
    return {};
}

void FakeSoundOutput::music_stop() {
    std::lock_guard lock(mu_);
    music_on_ = false;
}

bool FakeSoundOutput::music_active() {
    std::lock_guard lock(mu_);
    return music_on_;
}

void FakeSoundOutput::music_wait(double secs) {
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(secs, 0.005)));
}

void FakeSoundOutput::music_done() {
    std::lock_guard lock(mu_);
    music_on_ = false;
}

std::vector<std::filesystem::path> FakeSoundOutput::music_played() {
    std::lock_guard lock(mu_);
    return music_;
}

int FakeSoundOutput::reopens() {
    std::lock_guard lock(mu_);
    return reopens_;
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
