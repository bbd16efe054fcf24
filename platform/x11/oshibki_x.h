// Ошибки X на своих соединениях: обработчик Xlib по умолчанию завершает
// процесс, поэтому свои соединения регистрируются здесь, их ошибки
// запоминаются, а ошибки чужих соединений уходят прежнему обработчику.
#pragma once

#include <X11/Xlib.h>

namespace lad::platform::x11 {

// Открывает своё соединение (nullptr — дисплея нет) и ставит его на учёт.
Display* otkryt_svoy_displey();
// Снимает с учёта и закрывает.
void zakryt_svoy_displey(Display* d);

// Сбрасывает запомненную ошибку соединения.
void sbrosit_oshibku(Display* d);
// XSync и код первой ошибки после sbrosit_oshibku (0 — ошибок не было).
int proverit_oshibku(Display* d);

}  // namespace lad::platform::x11
