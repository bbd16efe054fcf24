// Номер окна платформы ⇄ HWND.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/okna_sistemy.h"

namespace lad::platform {

inline HWND as_hwnd(WindowId w) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w));
}
inline WindowId as_id(HWND h) {
    return static_cast<WindowId>(reinterpret_cast<std::uintptr_t>(h));
}

}  // namespace lad::platform
