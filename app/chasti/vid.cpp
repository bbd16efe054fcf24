#include "app/chasti/vid.h"

#include "ui/vid/vid.h"

namespace lad {

std::unique_ptr<VidChasti> sobrat_vid(VidVhod vhod) {
    auto v = std::make_unique<VidChasti>();
    v->shrifty = platform::make_shrifty();
    vid::Okruzhenie o;
    if (vhod.screen)
        o.ekran = [screen = std::move(vhod.screen)] {
            platform::ScreenSize e = screen();
            return vid::Ekran{e.width_mm, e.width_px};
        };
    o.zaregistrirovat_shrifty = [sh = v->shrifty](const std::vector<std::filesystem::path>& fayly) {
        sh->zaregistrirovat(fayly);
    };
    vid::zadat_okruzhenie(std::move(o));
    return v;
}

}  // namespace lad
