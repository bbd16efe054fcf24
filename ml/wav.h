// Файлы WAV: чтение в формат распознавания (16 кГц, моно, float −1…1), а также
// 16-битный PCM как есть (своя частота и каналы) и его запись. Без LibTorch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lad::ml {

// Пределы заголовка: за ними файл не звук, а ошибка или подделка.
inline constexpr unsigned WAV_MIN_RATE = 1000, WAV_MAX_RATE = 384000;
inline constexpr int WAV_MAX_CHANNELS = 16;

// PCM 8/16/24/32 бит или float 32 бит, до WAV_MAX_CHANNELS каналов (сводятся в
// один), частота WAV_MIN_RATE…WAV_MAX_RATE (пересчитывается в 16 кГц линейно).
// Длина данных из заголовка должна уместиться в файле; нечисловые отсчёты
// (NaN, бесконечность) — ошибка. Ошибка — std::runtime_error.
std::vector<float> read_wav_16k(const std::filesystem::path& path);

// 16-битный PCM: частота и каналы файла, отсчёты кадр за кадром (в кадре —
// каналы по порядку).
struct WavPcm16 {
    std::uint32_t rate = 0;
    int channels = 1;
    std::vector<std::int16_t> samples;
    std::size_t frames() const { return channels > 0 ? samples.size() / std::size_t(channels) : 0; }
};

// Разбор байтов WAV. Не WAV, нет данных звука или заголовок вне пределов
// (частота, каналы, длина данных) — std::runtime_error (name — для текста ошибки); правильный WAV другого
// вида (8, 24, 32 бита, float) — пусто. Неполный последний кадр отбрасывается.
std::optional<WavPcm16> parse_wav_pcm16(std::string_view bytes, const std::string& name = "WAV");
// То же из файла.
std::optional<WavPcm16> read_wav_pcm16(const std::filesystem::path& path);
// Байты файла WAV (заголовок из 44 байтов и данные). Ошибка — std::runtime_error.
std::string wav_pcm16_bytes(const WavPcm16& w);
// Запись файла WAV через временный файл рядом и переименование: сбой записи
// оставляет прежний файл целым.
void write_wav_pcm16(const std::filesystem::path& path, const WavPcm16& w);

}  // namespace lad::ml
