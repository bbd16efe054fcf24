// Экран: рабочий стол всех мониторов, ширина главного монитора и снимок
// прямоугольника в физических точках.
#pragma once

#include <memory>
#include <stdexcept>

#include "core/kartinka.h"

namespace lad::platform {

// Прямоугольник (left, top, right, bottom) в точках рабочего стола всех
// мониторов; right и bottom — за краем.
struct OblastEkrana {
    int left = 0, top = 0, right = 0, bottom = 0;
    int w() const { return right - left; }
    int h() const { return bottom - top; }
    bool operator==(const OblastEkrana&) const = default;
};

// Рабочий стол всех мониторов; нули — не узнать.
struct RabochiyStol {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const RabochiyStol&) const = default;
};

class OshibkaSnimka : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class Ekran {
  public:
    virtual ~Ekran() = default;
    virtual RabochiyStol virtual_desktop() = 0;
    // Ширина главного монитора; 0 — не узнать.
    virtual int primary_width() = 0;
    // Снимок прямоугольника, обрезанного по рабочему столу. Совсем вне
    // стола или без дисплея — OshibkaSnimka. Из любого потока.
    virtual Kartinka capture(const OblastEkrana& r) = 0;
};

// Настоящий экран (на X11 — своё соединение на каждый снимающий поток).
std::unique_ptr<Ekran> make_ekran();

}  // namespace lad::platform
