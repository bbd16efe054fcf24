#include "app/chasti/panel.h"

namespace lad {

std::unique_ptr<PanelChasti> sobrat_panel(PanelVhod vhod) {
    auto p = std::make_unique<PanelChasti>();
    p->okno = platform::make_okno_paneli();
    p->ekrany = platform::make_ekrany();
    p->panel = std::make_unique<FloatPanel>(FloatPanel::Svyazi{
        .tk = std::move(vhod.tk),
        .app = vhod.app,
        .deystviya = vhod.deystviya,
        .okno = *p->okno,
        .ekrany = *p->ekrany,
        .okna = *vhod.sistema.okna,
        .pointer = *vhod.sistema.pointer,
        .screen = {},
    });
    return p;
}

}  // namespace lad
