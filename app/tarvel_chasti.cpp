// Сборка частей программы: кто кого получает и через что.
#include "app/tarvel_chasti.h"

#include "ml/threads.h"

namespace lad {

Tarvel::Chasti::Chasti(Tarvel& t) {
    // Потоки нейросетей — одна настройка на процесс, до первой модели.
    ml::set_threads(0);

    sistema = sobrat_sistemu({.audio = t.seams_.audio});

    diktovka = sobrat_diktovku({
        .app = t,
        .sistema = *sistema,
        .raspoznavanie = {.loader = t.seams_.recognizer_loader},
        .zanyata = [&t] { return t.busy(); },
    });

    perevod = sobrat_perevod({.device = [&t] { return t.cfg().get_str("device", "auto"); }});

    golos = sobrat_golos({});

    telegram = sobrat_telegram({.app = t});

    Klaviatura* klav = diktovka->klaviatura.get();
    hotkeys =
        std::make_unique<HotkeyManager>(platform::make_keyboard_hook, [klav] { klav->_tap_dummy_key(); });
}

}  // namespace lad
