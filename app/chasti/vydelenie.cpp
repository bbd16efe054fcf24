#include "app/chasti/vydelenie.h"

#include "speech/tekst.h"
#include "translator/napravlenie.h"

namespace lad {

std::unique_ptr<VydelenieChasti> sobrat_vydelenie(VydelenieVhod vhod) {
    auto ch = std::make_unique<VydelenieChasti>();
    VydelenieChasti* c = ch.get();
    AppServices& app = vhod.app;
    DiktovkaChasti& d = vhod.diktovka;
    UserDict* slovar = d.userdict.get();
    OdinPerevodchik* odin = vhod.perevod.perevodchik.get();

    VydelenieSvyazi vs;
    vs.suspend_hotkeys = vhod.suspend_hotkeys;
    vs.resume_hotkeys = vhod.resume_hotkeys;
    auto speak = vhod.speak;
    vs.speak = [speak](const std::string& t, const std::string& lang) {
        if (speak) speak(t, lang, {}, {});
    };
    vs.stop_speaking = vhod.stop_speaking;
    vs.proshloe_chtenie = vhod.proshloe_chtenie;
    vs.detect_lang = [&app](const std::string& t) { return detect_lang(t, app.cfg()); };
    vs.snyat_zanyatost = vhod.snyat_zanyatost;
    vs.after = vhod.after;
    vs.primary = vhod.primary;
    c->vydelenie =
        std::make_unique<Vydelenie>(app, *d.bufer, *d.klaviatura, *vhod.sistema.input, std::move(vs));

    PotokiSvyazi ps;
    ps.get_translator = [odin] { return odin->_get_translator(); };
    ps.copy_selection = [c] {
        auto k = c->vydelenie->copy_selection();
        return std::pair{k.text, k.got};
    };
    ps.fresh_clipboard_text = [c] { return c->vydelenie->_fresh_clipboard_text(); };
    // Своя запись: флаг своей копии на время записи, номер после неё — виденный.
    ps.v_bufer = [c, &d](const std::string& t) {
        c->vydelenie->svoya_zapis_nachalo();
        try {
            d.bufer->copy(t, "перевод");
        } catch (...) {
            c->vydelenie->svoya_zapis_konets();
            throw;
        }
        c->vydelenie->svoya_zapis_konets();
    };
    ps.speak = vhod.speak;
    ps.stop_speaking = vhod.stop_speaking;
    ps.schet_chteniy = vhod.schet_chteniy;
    ps.kuski = [](const std::string& t) { return split_for_tts(t); };
    ps.apply = [slovar](const std::string& t) { return slovar->apply(t); };
    ps.apply_say = [slovar](const std::string& t) { return slovar->apply_say(t); };
    ps.zapomnit_prochitannoe = vhod.zapomnit_prochitannoe;
    ps.snyat_zanyatost = vhod.snyat_zanyatost;
    c->perevod = std::make_unique<PotokiPerevoda>(app, std::move(ps));
    return ch;
}

VydelenieChasti::~VydelenieChasti() {
    perevod.reset();
    vydelenie.reset();
}

}  // namespace lad
