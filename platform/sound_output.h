// Вывод звука: мягкие тоны и музыкальный канал для речи. Настоящий вывод — SDL2_mixer
// (sdl/), подделка для тестов — fake/sound_output_fake.h.
#pragma once

#include <cstdint>
#include <filesystem>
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

    // Закрыть и открыть заново: вывод привязывается к устройству при
    // открытии. Ошибка — её текст, успех — пусто.
    virtual std::string reopen() = 0;
    // Имена устройств вывода.
    virtual std::vector<std::string> device_names() = 0;

    // Музыкальный канал (файл MP3 или WAV), один на программу, рядом с тонами.
    // Загрузить и играть; прежняя музыка выгружается. Ошибка — текст.
    virtual std::string music_play(const std::filesystem::path& file) = 0;
    virtual void music_pause() = 0;
    virtual void music_resume() = 0;
    // Остановить и выгрузить (ошибки молча).
    virtual void music_stop() = 0;
    // Играет или стоит на паузе.
    virtual bool music_active() = 0;
    // Ждёт до secs секунд, раньше — если музыка доиграла.
    virtual void music_wait(double secs) = 0;
    // Устройство вывода открыто сейчас.
    virtual bool is_open() = 0;
};

// Настоящий вывод: SDL2_mixer, 44100 Гц, стерео, 16 каналов. Устройство
// открыто, только пока звучит звук или стоит на паузе музыка: через
// zakryt_posle секунд тишины оно закрывается (открытое, оно играет тишину и
// держит поток звука занятым), а следующий звук открывает его снова.
std::unique_ptr<SoundOutput> make_sound_output(double zakryt_posle = 2.0);

}  // namespace lad::platform
