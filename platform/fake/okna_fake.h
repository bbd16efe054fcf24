// Подделка окон системы для тестов: окна задаёт тест, подъёмы окон, движения
// мыши и щелчки записываются.
#pragma once

#include <map>
#include <mutex>
#include <vector>

#include "platform/okna_sistemy.h"

namespace lad::platform {

class FakeOkna final : public OknaSistemy {
  public:
    struct Okno {
        std::string title;
        std::string class_name;
        bool desktop = false;
        bool own = false;
        GuiThreadInfo info;
        // Прямоугольник на экране (для window_at): x, y, ширина, высота.
        int x = 0, y = 0, w = 0, h = 0;
    };
    // Что делали с мышью и окнами: «activate», «move», «down», «up».
    struct Deystvie {
        std::string what;
        WindowId window = 0;
        Point point;
        bool operator==(const Deystvie&) const = default;
    };

    WindowId foreground() override;
    bool exists(WindowId w) override;
    std::string title(WindowId w) override;
    std::string class_name(WindowId w) override;
    bool desktop_or_taskbar(WindowId w) override;
    bool is_own(WindowId w) override;
    GuiThreadInfo gui_thread_info(WindowId w) override;
    bool activate(WindowId w) override;
    WindowId window_at(Point p) override;
    std::optional<Point> pointer() override;
    void move_pointer(Point p) override;
    void left_button(bool down) override;

    void add(WindowId id, Okno okno);  // новое окно встаёт поверх прочих
    void remove(WindowId id);
    void set_foreground(WindowId id);
    void move(WindowId id, int x, int y);
    void set_pointer(Point p);
    // Следующие вызовы бросают исключение (пусто — снова работают).
    void set_failure(std::string error);
    std::vector<Deystvie> deystviya() const;
    void clear_deystviya();

  private:
    void proverit() const;
    mutable std::mutex mu_;
    std::map<WindowId, Okno> okna_;
    std::vector<WindowId> stopka_;  // снизу вверх
    WindowId fg_ = 0;
    Point pointer_;
    std::vector<Deystvie> deystviya_;
    std::string failure_;
};

}  // namespace lad::platform
