#include "app/chasti/chtenie.h"

#include "core/paths.h"
#include "speech/papka.h"

namespace lad {

std::unique_ptr<ChtenieChasti> sobrat_chtenie(ChtenieVhod vhod) {
    auto ch = std::make_unique<ChtenieChasti>();
    ch->muzyka = std::make_unique<MuzykaVyvoda>(vhod.zvuk);
    OzvuchkaSvyazi s;
    s.ws = vhod.ws ? vhod.ws : platform::system_websocket();
    s.golos_dostupen = std::move(vhod.golos_dostupen);
    s.golos_ozvuchit = std::move(vhod.golos_ozvuchit);
    // Сообщение автора придёт с опросом состояния службы; пока его нет.
    s.soobshchenie_avtora = {};
    s.piper_exe = paths().PIPER_EXE;
    s.tts_dir = [] { return tts_dir_dlya(real_env()); };
    ch->golosa = std::make_unique<Ozvuchka>(vhod.app, std::move(s));
    ChtenieSvyazi cs;
    cs.muzyka = ch->muzyka.get();
    if (vhod.panel) cs.panel = vhod.panel;
    cs.apply_say = std::move(vhod.apply_say);
    cs.zhdyot_komandu = std::move(vhod.zhdyot_komandu);
    cs.snyat_zanyatost = std::move(vhod.snyat_zanyatost);
    ch->chtenie = std::make_unique<Chtenie>(vhod.app, *ch->golosa, std::move(cs));
    return ch;
}

ChtenieChasti::~ChtenieChasti() {
    // Чтение дожидается своих потоков, пока голоса и вывод ещё живы.
    chtenie.reset();
    golosa.reset();
    muzyka.reset();
}

}  // namespace lad
