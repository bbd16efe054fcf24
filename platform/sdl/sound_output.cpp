#include "platform/sound_output.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

namespace lad::platform {

std::vector<std::int16_t> make_tone(int rate, int channels, double freq, int dur_ms, double volume) {
    const long n = std::max<long>(1, static_cast<long>(static_cast<double>(rate) * dur_ms / 1000.0));
    const long edge = std::max<long>(1, static_cast<long>(0.35 * static_cast<double>(n)));
    std::vector<std::int16_t> out(static_cast<std::size_t>(n) * std::max(1, channels));
    for (long i = 0; i < n; ++i) {
        // Прямые от 0 до 1 и от 1 до 0 по edge точек (концы включены);
        // спад кладётся поверх нарастания, если они перекрываются.
        double env = 1.0;
        if (i < edge) {
            double r = edge > 1 ? static_cast<double>(i) / (edge - 1) : 0.0;
            env = r * r;
        }
        if (i >= n - edge) {
            long j = i - (n - edge);
            double r = edge > 1 ? 1.0 - static_cast<double>(j) / (edge - 1) : 1.0;
            env = r * r;
        }
        double w = std::sin(2.0 * M_PI * freq * static_cast<double>(i) / rate);
        double s = std::clamp(w * env * volume * 32767.0, -32768.0, 32767.0);
        for (int c = 0; c < std::max(1, channels); ++c)
            out[static_cast<std::size_t>(i) * std::max(1, channels) + c] = static_cast<std::int16_t>(s);
    }
    return out;
}

namespace {
// Фрагменты, ещё звучащие на каналах. Освобождаются только после того, как
// канал доиграл: обратный вызов SDL лишь отмечает канал, освобождение — при
// следующем обращении под замком микшера.
struct Playing {
    Mix_Chunk* chunk = nullptr;
    std::vector<std::int16_t> samples;
};
std::map<int, Playing>& playing() {
    static std::map<int, Playing> p;
    return p;
}
std::atomic<std::uint64_t> g_finished_mask{0};  // каналы 0…63

void on_channel_finished(int channel) {
    if (channel >= 0 && channel < 64) g_finished_mask.fetch_or(1ull << channel);
}
}  // namespace

class SdlSoundOutput final : public SoundOutput {
  public:
    ~SdlSoundOutput() override { close(); }
    bool ensure_open() override {
        std::lock_guard lock(mu_);
        return ensure_open_locked();
    }
    std::string error() override {
        const char* e = Mix_GetError();
        return e ? e : "";
    }
    void play_tone(double freq, int dur_ms, double volume) override;
    void close() override;

  private:
    bool ensure_open_locked();
    void free_finished_locked();

    std::mutex mu_;  // замок микшера
    bool open_ = false;
};

bool SdlSoundOutput::ensure_open_locked() {
    if (open_) return true;
    if (!(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    }
    Mix_Init(MIX_INIT_MP3);
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) return false;
    Mix_AllocateChannels(16);
    Mix_ChannelFinished(on_channel_finished);
    open_ = true;
    return true;
}

void SdlSoundOutput::free_finished_locked() {
    std::uint64_t mask = g_finished_mask.exchange(0);
    for (auto it = playing().begin(); it != playing().end();) {
        bool done = (it->first < 64 && (mask >> it->first) & 1) || !Mix_Playing(it->first);
        if (done) {
            Mix_FreeChunk(it->second.chunk);
            it = playing().erase(it);
        } else {
            ++it;
        }
    }
}

void SdlSoundOutput::play_tone(double freq, int dur_ms, double volume) {
    std::lock_guard lock(mu_);
    if (!ensure_open_locked()) return;
    free_finished_locked();
    int rate = 0, channels = 0;
    Uint16 format = 0;
    if (!Mix_QuerySpec(&rate, &format, &channels)) return;
    Playing p;
    p.samples = make_tone(rate, channels, freq, dur_ms, volume);
    p.chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(p.samples.data()),
                                static_cast<Uint32>(p.samples.size() * sizeof(std::int16_t)));
    if (!p.chunk) return;
    int ch = Mix_PlayChannel(-1, p.chunk, 0);
    if (ch < 0) {
        // Свободных нет — забираем канал, который играет дольше всех.
        int oldest = Mix_GroupOldest(-1);
        if (oldest >= 0) {
            Mix_HaltChannel(oldest);
            free_finished_locked();
            ch = Mix_PlayChannel(oldest, p.chunk, 0);
        }
    }
    if (ch < 0) {
        Mix_FreeChunk(p.chunk);
        return;
    }
    auto prev = playing().find(ch);
    if (prev != playing().end()) {
        Mix_FreeChunk(prev->second.chunk);
        playing().erase(prev);
    }
    playing()[ch] = std::move(p);  // вектор переезжает, буфер остаётся тем же
}

void SdlSoundOutput::close() {
    std::lock_guard lock(mu_);
    if (!open_) return;
    Mix_HaltChannel(-1);
    for (auto& [ch, p] : playing()) Mix_FreeChunk(p.chunk);
    playing().clear();
    Mix_CloseAudio();
    open_ = false;
}

std::unique_ptr<SoundOutput> make_sound_output() {
    return std::make_unique<SdlSoundOutput>();
}

}  // namespace lad::platform
