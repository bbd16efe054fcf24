// Мышь для сторожа щелчков: зажаты ли кнопки, где указатель, какое
// окно верхнего уровня под точкой и чьё окно — этого процесса или чужое.
#pragma once

#include <cstdint>
#include <memory>

namespace lad::platform {

// Окно: HWND на Win32, Window на X11; 0 — нет окна. (То же, что в
// platform/okna_sistemy.h.)
using WindowId = std::uint64_t;

class Pointer {
  public:
    virtual ~Pointer() = default;
    // Левая кнопка мыши зажата сейчас (асинхронное состояние).
    virtual bool left_button_held() = 0;
    // Правая и средняя кнопки — так же (меню панели закрывается любой из них).
    virtual bool right_button_held() = 0;
    virtual bool middle_button_held() = 0;
    // Положение указателя в экранных точках; false — не прочесть.
    virtual bool position(int& x, int& y) = 0;
    // Корневой предок окна под точкой: окно верхнего уровня (на X11 —
    // потомок корня, то есть рамка менеджера, если она есть); 0 — нет.
    virtual WindowId root_window_at(int x, int y) = 0;
    // Корневой предок данного окна, в том же смысле; 0 — окна нет.
    virtual WindowId root_of(WindowId w) = 0;
    // Окно принадлежит этому процессу; false при любой ошибке.
    virtual bool is_own_window(WindowId w) = 0;

    // Ожидание нажатия левой кнопки по событиям системы, без опроса.
    enum class Ozhidanie {
        NAZHATIE,  // кнопку нажали (где — position())
        NET,       // вышел срок или ожидание прервали
        NE_UMEYU,  // событий нет: опрашивать left_button_held()
    };
    // Ждёт нажатия не дольше sekund. Зовёт его один поток.
    virtual Ozhidanie zhdat_nazhatiya(double sekund) {
        (void)sekund;
        return Ozhidanie::NE_UMEYU;
    }
    // Прерывает zhdat_nazhatiya (из любого потока): ждущий возвращает NET,
    // следующее ожидание тоже сразу вернёт NET.
    virtual void prervat_ozhidanie() {}
};

// Настоящая мышь системы (на X11 — своё соединение с сервером; без дисплея
// кнопка никогда не зажата, окон нет).
std::unique_ptr<Pointer> make_pointer();

}  // namespace lad::platform
