#include "platform/sound_output.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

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

// Конец музыки: обратный вызов SDL будит того, кто ждёт в music_wait.
std::mutex g_music_mu;
std::condition_variable g_music_cv;
std::uint64_t g_music_konec = 0;

void on_music_finished() {
    {
        std::lock_guard lock(g_music_mu);
        ++g_music_konec;
    }
    g_music_cv.notify_all();
}
}  // namespace

class SdlSoundOutput final : public SoundOutput {
  public:
    explicit SdlSoundOutput(double zakryt_posle)
        : grace_(std::chrono::duration_cast<Chasy::duration>(std::chrono::duration<double>(zakryt_posle))) {
        zakryvatel_ = std::thread([this] { _zakryvat(); });
    }
    ~SdlSoundOutput() override {
        {
            std::lock_guard lock(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        zakryvatel_.join();
        close();
    }
    bool is_open() override {
        std::lock_guard lock(mu_);
        return open_;
    }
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
    std::string reopen() override;
    std::vector<std::string> device_names() override;
    std::string music_play(const std::filesystem::path& file) override;
    void music_pause() override {
        std::lock_guard lock(mu_);
        if (music_) Mix_PauseMusic();
    }
    void music_resume() override {
        std::lock_guard lock(mu_);
        if (music_) Mix_ResumeMusic();
    }
    void music_stop() override {
        std::lock_guard lock(mu_);
        music_stop_locked();
    }
    bool music_active() override {
        std::lock_guard lock(mu_);
        return music_ && (Mix_PlayingMusic() || Mix_PausedMusic());
    }
    void music_wait(double secs) override;

  private:
    using Chasy = std::chrono::steady_clock;
    bool ensure_open_locked();
    void free_finished_locked();
    void close_locked();
    void music_stop_locked();
    std::string open_error();
    // Закрыть не раньше, чем через zvuchit + grace_.
    void _otlozhit_locked(Chasy::duration zvuchit) {
        zakryt_v_ = std::max(zakryt_v_, Chasy::now() + zvuchit + grace_);
        cv_.notify_all();
    }
    // Поток закрытия: спит, пока вывод закрыт или срок не вышел.
    void _zakryvat();
    void quit_sdl_audio_locked() {
        if (sdl_audio_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdl_audio_ = false;
    }

    std::mutex mu_;  // замок микшера: тоны, музыка, открытие
    bool open_ = false;
    Mix_Music* music_ = nullptr;
    Chasy::duration grace_;
    Chasy::time_point zakryt_v_{};
    bool stop_ = false;
    std::condition_variable cv_;
    std::thread zakryvatel_;
    // Звуковую часть SDL запустил этот вывод: закрытие её и гасит, иначе
    // следующий вывод в процессе остался бы на прежнем драйвере
    // (SDL_AUDIODRIVER читается только при запуске части).
    bool sdl_audio_ = false;
};

void SdlSoundOutput::_zakryvat() {
    std::unique_lock lock(mu_);
    bool zvuchalo = false;
    while (!stop_) {
        if (!open_) {
            cv_.wait(lock);
        } else if (Chasy::now() < zakryt_v_) {
            cv_.wait_until(lock, zakryt_v_);
        } else if (Mix_Playing(-1) > 0 || Mix_PlayingMusic() || Mix_PausedMusic()) {
            // Звучит (или музыка на паузе) дольше угаданного: проверим чуть позже.
            zvuchalo = true;
            zakryt_v_ = Chasy::now() + std::chrono::milliseconds(200);
        } else if (zvuchalo) {
            zvuchalo = false;  // доиграло только что: ещё grace_ тишины
            zakryt_v_ = Chasy::now() + grace_;
        } else {
            close_locked();
        }
    }
}

bool SdlSoundOutput::ensure_open_locked() {
    if (open_) return true;
    if (!(SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        sdl_audio_ = true;
    }
    Mix_Init(MIX_INIT_MP3);
    // Буфер 512 кадров (11.6 мс): меньше ждать и звука, и закрытия устройства.
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 512) != 0) {
        quit_sdl_audio_locked();  // следующая попытка выберет драйвер заново
        return false;
    }
    Mix_AllocateChannels(16);
    Mix_ChannelFinished(on_channel_finished);
    Mix_HookMusicFinished(on_music_finished);
    open_ = true;
    _otlozhit_locked(Chasy::duration::zero());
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
    _otlozhit_locked(std::chrono::milliseconds(dur_ms));
}

void SdlSoundOutput::close() {
    std::lock_guard lock(mu_);
    close_locked();
}

void SdlSoundOutput::close_locked() {
    if (!open_) return;
    music_stop_locked();
    Mix_HaltChannel(-1);
    for (auto& [ch, p] : playing()) Mix_FreeChunk(p.chunk);
    playing().clear();
    Mix_CloseAudio();
    quit_sdl_audio_locked();
    open_ = false;
}

std::string SdlSoundOutput::open_error() {
    std::string e = error();
    return e.empty() ? "звук не открылся" : e;
}

std::string SdlSoundOutput::reopen() {
    std::lock_guard lock(mu_);
    close_locked();
    // Подсистема звука тоже заново: список устройств и устройство по
    // умолчанию SDL читает при её запуске.
    if (SDL_WasInit(SDL_INIT_AUDIO) & SDL_INIT_AUDIO) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (!ensure_open_locked()) return open_error();
    return {};
}

std::vector<std::string> SdlSoundOutput::device_names() {
    std::lock_guard lock(mu_);
    // Закрытый вывод гасит подсистему звука, а без неё SDL устройств не знает.
    if (!open_) ensure_open_locked();
    std::vector<std::string> out;
    int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name) out.emplace_back(name);
    }
    return out;
}

std::string SdlSoundOutput::music_play(const std::filesystem::path& file) {
    std::lock_guard lock(mu_);
    if (!ensure_open_locked()) return open_error();
    music_stop_locked();
    Mix_Music* m = Mix_LoadMUS(file.string().c_str());
    if (!m) return error();
    if (Mix_PlayMusic(m, 0) != 0) {
        std::string e = error();
        Mix_FreeMusic(m);
        return e;
    }
    music_ = m;
    return {};
}

void SdlSoundOutput::music_stop_locked() {
    if (!music_) return;
    Mix_HaltMusic();
    Mix_FreeMusic(music_);
    music_ = nullptr;
}

void SdlSoundOutput::music_wait(double secs) {
    std::unique_lock lock(g_music_mu);
    std::uint64_t bylo = g_music_konec;
    g_music_cv.wait_for(lock, std::chrono::duration<double>(secs), [&] { return g_music_konec != bylo; });
}

std::unique_ptr<SoundOutput> make_sound_output(double zakryt_posle) {
    return std::make_unique<SdlSoundOutput>(zakryt_posle);
}

}  // namespace lad::platform
