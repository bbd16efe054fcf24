// Сборка значка в трее: картинки состояний, меню и сам значок
// (StatusNotifierItem, а без наблюдателя значков — XEmbed).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/services.h"
#include "platform/tray.h"
#include "platform/uvedomleniya.h"
#include "tray/menu.h"

namespace lad {
namespace ui {
class Tk;
}

struct TrayVhod {
    AppServices& app;
    ui::Tk* tk = nullptr;  // поток окон; для XEmbed
    std::function<std::string()> status;
    std::function<void()> quit;
    std::function<void()> save_config;
    TrayPanelLink* panel = nullptr;  // пусто — панели нет
    // Значок; пусто — StatusNotifierItem, запасной — XEmbed через tk.
    std::unique_ptr<platform::Tray> znachok;
};

struct TrayChasti {
    // Картинки состояний 64 px в порядке Icon (для хозяев, что просят крупные).
    std::vector<platform::KartinkaRgba> kartinki;
    std::unique_ptr<platform::Tray> znachok;
    // Уведомления через службу рабочего стола; без шины — у самого значка.
    std::unique_ptr<platform::Uvedomleniya> uvedomleniya;
    // Из любого потока.
    void uvedomit(const std::string& zagolovok, const std::string& tekst);
    ~TrayChasti();
};

// Размер картинок в области уведомлений XEmbed (ветка рисунка ≤ 24 px).
inline constexpr int kRazmerVTreye = 22;

std::unique_ptr<TrayChasti> sobrat_tray(TrayVhod vhod);

}  // namespace lad
