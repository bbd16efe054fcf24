// Звуковой микшер (SDL2_mixer): мягкие тоны; позже — воспроизведение речи.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace lad {

// Сэмплы тона: синус freq Гц длительностью dur мс, огибающая — квадраты
// линейных нарастания и спада на краях по 0.35 длины; громкость 0…1;
// каждый сэмпл повторён channels раз.
std::vector<std::int16_t> make_tone(int rate, int channels, double freq, int dur_ms, double volume);

// Текст последней ошибки звуковой библиотеки.
std::string mixer_error();

class Mixer {
  public:
    Mixer() = default;
    ~Mixer();
    // Запускает микшер, если он не запущен. Под mixer_lock.
    bool ensure_open();
    // Играет тон на свободном канале (или на самом давнем). Ошибки молча.
    void play_tone(double freq, int dur_ms, double volume);
    void close();
    std::mutex& lock() { return mixer_lock; }

    std::mutex mixer_lock;

  private:
    void free_finished_locked();
    bool open_ = false;
};

}  // namespace lad
