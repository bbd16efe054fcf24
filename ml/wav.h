// Чтение WAV в формат распознавания: 16 кГц, моно, float −1…1.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <vector>

namespace lad::ml {

// PCM 8/16/24/32 бит или float 32 бит, любое число каналов (сводятся в один),
// любая частота (пересчитывается в 16 кГц линейно). Ошибка — std::runtime_error.
std::vector<float> read_wav_16k(const std::filesystem::path& path);

}  // namespace lad::ml
