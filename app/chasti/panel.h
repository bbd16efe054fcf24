// Сборка плавающей панели: окно панели в системе, экраны и сама панель.
// Собирается раньше диктовки: её связи panel, panel_window и
// panel_prev_foreground заполняет панель.
#pragma once

#include <functional>
#include <memory>

#include "app/chasti/sistema.h"
#include "core/services.h"
#include "panel/deystviya.h"
#include "panel/float_panel.h"
#include "platform/ekrany.h"
#include "platform/okno_paneli.h"

namespace lad {

struct PanelVhod {
    AppServices& app;
    SistemaChasti& sistema;
    std::function<ui::Tk*()> tk;  // мост окон (поднимается при запуске)
    PanelDeystviya& deystviya;
};

struct PanelChasti {
    std::unique_ptr<platform::OknoPaneli> okno;
    std::unique_ptr<platform::EkranyIstochnik> ekrany;
    std::unique_ptr<FloatPanel> panel;
};

std::unique_ptr<PanelChasti> sobrat_panel(PanelVhod vhod);

}  // namespace lad
