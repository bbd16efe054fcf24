// Сборка вида окон: экран и свои шрифты программы — из слоя платформы.
#pragma once

#include <functional>
#include <memory>

#include "platform/shrifty.h"
#include "platform/system.h"

namespace lad {

struct VidVhod {
    std::function<platform::ScreenSize()> screen;
};

struct VidChasti {
    std::shared_ptr<platform::Shrifty> shrifty;
};

std::unique_ptr<VidChasti> sobrat_vid(VidVhod vhod);

}  // namespace lad
