// Вывод звука: мягкие тоны (позже — и речь). Настоящий вывод — SDL2_mixer
// (sdl/), подделка для тестов — fake/sound_output_fake.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace lad::platform {

// Сэмплы тона: синус freq Гц длительностью dur мс, огибающая — квадраты
// линейных нарастания и спада на краях по 0.35 длины; громкость 0…1;
// каждый сэмпл повторён channels раз.
std::vector<std::int16_t> make_tone(int rate, int channels, double freq, int dur_ms, double volume);

// Все методы — из любого потока.
class SoundOutput {
  public:
    virtual ~SoundOutput() = default;
    // Запускает вывод, если он не запущен; false — не вышло (текст — error()).
    virtual bool ensure_open() = 0;
    // Текст последней ошибки звуковой библиотеки.
    virtual std::string error() = 0;
    // Играет тон на свободном канале (или на самом давнем). Ошибки молча.
    virtual void play_tone(double freq, int dur_ms, double volume) = 0;
    // Останавливает всё и закрывает вывод (ensure_open откроет снова).
    virtual void close() = 0;
};

// Настоящий вывод: SDL2_mixer, 44100 Гц, стерео, 16 каналов.
std::unique_ptr<SoundOutput> make_sound_output();

}  // namespace lad::platform
