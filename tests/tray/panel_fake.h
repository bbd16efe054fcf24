// Поддельная панель для меню значка: помнит, видна ли она, сколько раз её
// пересобрали и в каком потоке переключили.
#pragma once

#include <atomic>
#include <thread>

#include "tray/menu.h"

namespace lad::test {

struct PanelDlyaMenyu final : TrayPanelLink {
    bool visible() override { return vidna; }
    void toggle() override {
        potok = std::this_thread::get_id();
        vidna = !vidna;
    }
    void rebuild() override { ++peresobrana; }
    std::atomic<bool> vidna{false};
    std::atomic<int> peresobrana{0};
    std::thread::id potok;
};

}  // namespace lad::test
