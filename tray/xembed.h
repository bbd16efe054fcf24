// Значок в трее по XEmbed (tktray) в потоке окон: для столов без
// StatusNotifierItem. Методы зовутся из любого потока: вне потока окон работа
// уходит в post_ui.
#pragma once

#include <functional>
#include <memory>

#include "platform/tray.h"

namespace lad {
namespace ui {
class Tk;
}

std::unique_ptr<platform::Tray> make_xembed_tray(ui::Tk& tk,
                                                 std::function<void(std::function<void()>)> post_ui);

}  // namespace lad
