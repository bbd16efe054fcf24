#include "app/chasti/ekran.h"

#include "app/chasti/sistema.h"
#include "translator/napravlenie.h"

namespace lad {

std::unique_ptr<EkranChasti> sobrat_ekran(EkranVhod vhod) {
    auto e = std::make_unique<EkranChasti>();
    e->ekran = vhod.ekran ? std::move(vhod.ekran) : platform::make_ekran();
    AppServices& app = vhod.app;
    screen::EkranSvyazi s;
    s.tk = std::move(vhod.tk);
    s.chitaet = std::move(vhod.chitaet);
    s.ostanovit = std::move(vhod.ostanovit);
    s.speak = std::move(vhod.speak);
    s.detect_lang = [&app](const std::string& t) { return detect_lang(t, app.cfg()); };
    s.pick_dir = [&app](const std::string& t) { return pick_dir(t, app.cfg(), false); };
    s.est_perevodchik = std::move(vhod.est_perevodchik);
    s.speak_translated = std::move(vhod.speak_translated);
    s.busy_off = std::move(vhod.busy_off);
    e->chtenie = std::make_unique<screen::ChtenieSEkrana>(
        app, *e->ekran, vhod.sistema.pointer.get(), vhod.sistema.okna.get(), screen::dvizhki(), std::move(s));
    return e;
}

}  // namespace lad
