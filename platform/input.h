// Синтетическая клавиатура: нажатия и отпускания с настоящими кодами клавиш,
// состояние физически зажатых клавиш и пустая клавиша для гашения реакции
// системы на одиночный Win или Alt.
//
// Клавиши называются кодами виртуальных клавиш Windows (их же видит
// остальная программа). На X11 каждая переводится в код клавиши сервера по
// её месту на клавиатуре (V = 55, C = 54, X = 53, A = 38), поэтому Ctrl+V
// доходит как Ctrl+V и при русской раскладке.
#pragma once

#include <array>
#include <memory>

namespace lad::platform {

namespace vk {
inline constexpr int BACK = 8;
inline constexpr int TAB = 9;
inline constexpr int ENTER = 13;
inline constexpr int SHIFT = 16;
inline constexpr int CTRL = 17;
inline constexpr int ALT = 18;
inline constexpr int ESCAPE = 27;
inline constexpr int SPACE = 32;
inline constexpr int A = 65;
inline constexpr int C = 67;
inline constexpr int V = 86;
inline constexpr int X = 88;
inline constexpr int Z = 90;
inline constexpr int LWIN = 91;
inline constexpr int RWIN = 92;
inline constexpr int LSHIFT = 160;
inline constexpr int RSHIFT = 161;
inline constexpr int LCTRL = 162;
inline constexpr int RCTRL = 163;
inline constexpr int LALT = 164;
inline constexpr int RALT = 165;
// Пустая клавиша: ни к чему не привязана, кода скан-клавиши не несёт
// (на X11 — код клавиши 8, на Win32 — 255 со скан-кодом 0).
inline constexpr int DUMMY = 255;
}  // namespace vk

// Восемь физических модификаторов: левые и правые Ctrl, Shift, Alt, Win.
inline constexpr std::array<int, 8> PHYSICAL_MODIFIERS = {vk::LCTRL, vk::RCTRL, vk::LSHIFT, vk::RSHIFT,
                                                          vk::LALT,  vk::RALT,  vk::LWIN,   vk::RWIN};

class Input {
  public:
    virtual ~Input() = default;
    // Одно нажатие (up = false) или отпускание клавиши vk с её настоящим
    // кодом. false — клавишу не удалось послать.
    virtual bool key_event(int vk, bool up) = 0;
    // Зажата ли клавиша сейчас (асинхронное состояние клавиатуры).
    virtual bool key_held(int vk) = 0;
    // Нажатие и отпускание пустой клавиши.
    virtual void tap_dummy_key() = 0;
};

// Настоящая клавиатура системы (своё соединение с X-сервером на X11).
// Без дисплея возвращает клавиатуру, которая ничего не посылает.
std::unique_ptr<Input> make_input();

}  // namespace lad::platform
