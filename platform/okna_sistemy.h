// Окна системы: какое окно сейчас впереди, его заголовок и класс, чьё оно,
// подъём окна, окно под точкой экрана, указатель мыши и щелчок.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lad::platform {

// Окно верхнего уровня (HWND на Win32, окно клиента на X11); 0 — нет окна.
using WindowId = std::uint64_t;

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// Сведения о потоке окна (GetGUIThreadInfo). На X11 их нет: ok = false.
struct GuiThreadInfo {
    bool ok = false;
    bool has_focus = false;  // у потока есть окно с фокусом ввода
    std::optional<Point> caret;  // левый нижний угол текстового курсора, экранные точки
};

class OknaSistemy {
  public:
    virtual ~OknaSistemy() = default;
    // Окно с фокусом клавиатуры (окно переднего плана); 0 — нет.
    virtual WindowId foreground() = 0;
    virtual bool exists(WindowId w) = 0;
    // Заголовок окна (UTF-8), пусто — нет.
    virtual std::string title(WindowId w) = 0;
    // Класс окна (до 64 символов): класс Win32 или класс WM_CLASS на X11.
    virtual std::string class_name(WindowId w) = 0;
    // Впереди рабочий стол или панель задач: писать некуда.
    virtual bool desktop_or_taskbar(WindowId w) = 0;
    // Окно принадлежит этому процессу; false при любой ошибке.
    virtual bool is_own(WindowId w) = 0;
    virtual GuiThreadInfo gui_thread_info(WindowId w) = 0;
    // Выводит окно на передний план с фокусом. false — не вышло.
    virtual bool activate(WindowId w) = 0;
    // Окно верхнего уровня под точкой экрана; 0 — там только стол.
    virtual WindowId window_at(Point p) = 0;
    // Положение указателя мыши.
    virtual std::optional<Point> pointer() = 0;
    virtual void move_pointer(Point p) = 0;
    // Левая кнопка мыши: нажать (down) или отпустить.
    virtual void left_button(bool down) = 0;
};

// Настоящие окна системы (своё соединение с X-сервером на X11).
std::unique_ptr<OknaSistemy> make_okna_sistemy();

}  // namespace lad::platform
