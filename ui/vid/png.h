// Чтение и запись PNG (libpng) в RGBA.
#pragma once

#include <filesystem>
#include <optional>

#include "ui/vid/risunok.h"

namespace lad::vid {

// Любой PNG → RGBA 8 бит; не читается — std::nullopt.
std::optional<Izobrazhenie> prochitat_png(const std::filesystem::path& put);
// Пишет RGBA через временный файл; false — не вышло.
bool zapisat_png(const std::filesystem::path& put, const Izobrazhenie& img);

}  // namespace lad::vid
