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

// PCM 8/16/24/32 бит или float 32 бит, любое число каналов (сводятся в один),
// любая частота (пересчитывается в 16 кГц линейно). Ошибка — std::runtime_error.
std::vector<float> read_wav_16k(const std::filesystem::path& path);

// 16-битный PCM: частота и каналы файла, отсчёты кадр за кадром (в кадре —
// каналы по порядку).
struct WavPcm16 {
    std::uint32_t rate = 0;
    int channels = 1;
    std::vector<std::int16_t> samples;
    std::size_t frames() const { return channels > 0 ? samples.size() / std::size_t(channels) : 0; }
};

// Разбор байтов WAV. Не WAV или нет данных звука — std::runtime_error (name —
// для текста ошибки); правильный WAV другого вида (8, 24, 32 бита, float) —
// пусто. Неполный последний кадр отбрасывается.
std::optional<WavPcm16> parse_wav_pcm16(std::string_view bytes, const std::string& name = "WAV");
// То же из файла.
std::optional<WavPcm16> read_wav_pcm16(const std::filesystem::path& path);
// Байты файла WAV (заголовок из 44 байтов и данные). Ошибка — std::runtime_error.
std::string wav_pcm16_bytes(const WavPcm16& w);
// Запись файла WAV через временный файл рядом и переименование: сбой записи
// оставляет прежний файл целым.
void write_wav_pcm16(const std::filesystem::path& path, const WavPcm16& w);

}  // namespace lad::ml
