#include "app/chasti/golos.h"

namespace lad {

std::unique_ptr<GolosChasti> sobrat_golos(GolosVhod vhod) {
    auto g = std::make_unique<GolosChasti>();
    if (vhod.base_dir.empty()) {
        g->golos = &golos_oksana::golos_programmy();
    } else {
        g->svoy = std::make_unique<golos_oksana::GolosOksana>(golos_oksana::papka_golosa(vhod.base_dir));
        g->golos = g->svoy.get();
    }
    g->golos->dostupen();
    return g;
}

}  // namespace lad
