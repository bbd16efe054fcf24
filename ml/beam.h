// Ширина луча поиска: сверх нескольких десятков лучей качество не растёт, а
// память растёт с каждым лучом (кэш декодера на луч).
#pragma once

#include <algorithm>

namespace lad::ml {

inline constexpr int BEAM_MAX = 32;

// Ширина в пределах 1…BEAM_MAX.
inline int beam_v_predelah(int beam) {
    return std::clamp(beam, 1, BEAM_MAX);
}

}  // namespace lad::ml
