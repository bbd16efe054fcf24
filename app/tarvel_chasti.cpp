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
        // Чтение собирается позже: до него эти вызовы ничего не делают.
        .stop_speaking =
            [this] {
                if (chtenie) chtenie->chtenie->stop_speaking();
            },
        .speak =
            [this](const std::string& text, const std::string& lang) {
                if (chtenie) chtenie->chtenie->speak(text, lang);
            },
    });

    perevod = sobrat_perevod({.device = [&t] { return t.cfg().get_str("device", "auto"); }});

    golos = sobrat_golos({});

    DiktovkaChasti* d = diktovka.get();
    golos_oksana::GolosOksana* g = golos->golos;
    chtenie = sobrat_chtenie({
        .app = t,
        .zvuk = t.zvuk(),
        .apply_say = [d](const std::string& text) { return d->userdict->apply_say(text); },
        .zhdyot_komandu = [d] { return d->slushanie->waiting_flag().load(); },
        .snyat_zanyatost = [&t] { t.busy_off(); },
        .golos_dostupen = [g] { return g->dostupen(); },
        .golos_ozvuchit = [g](const std::string& text, const std::filesystem::path& path,
                              const std::string& diktor,
                              const std::string& rate) { g->ozvuchit(text, path, diktor, rate); },
    });

    telegram = sobrat_telegram({.app = t});

    zagruzka = sobrat_zagruzku({.app = t, .svyazi = t.seams_.zagruzka});

    Klaviatura* klav = diktovka->klaviatura.get();
    hotkeys =
        std::make_unique<HotkeyManager>(platform::make_keyboard_hook, [klav] { klav->_tap_dummy_key(); });
}

}  // namespace lad
