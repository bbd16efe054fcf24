// Сборка частей программы: кто кого получает и через что.
#include "app/tarvel_chasti.h"

#include "ml/threads.h"
#include "ui/tk.h"

namespace lad {

Tarvel::Chasti::Chasti(Tarvel& t) {
    // Потоки нейросетей — одна настройка на процесс, до первой модели.
    ml::set_threads(0);

    sistema = sobrat_sistemu({.audio = t.seams_.audio});

    deystviya_paneli = std::make_unique<TarvelPanelDeystviya>(t);
    panel = sobrat_panel({
        .app = t,
        .sistema = *sistema,
        .tk = [&t] { return t.tk(); },
        .deystviya = *deystviya_paneli,
    });
    FloatPanel* fp = panel->panel.get();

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
        // Перевод диктовки собирается ниже; связь находит его в момент вызова.
        .perevesti_diktovku = [this](const Uslyshano& u) -> std::optional<Perevod> {
            std::optional<UslyshannyYazyk> heard;
            if (!u.language.empty()) heard = UslyshannyYazyk{u.language, u.probability};
            auto p = vydelenie->perevod->perevesti_diktovku(u.text, heard);
            if (!p) return std::nullopt;
            return Perevod{p->first, p->second};
        },
        .speak =
            [this](const std::string& text, const std::string& lang) {
                if (chtenie) chtenie->chtenie->speak(text, lang);
            },
        .panel = fp,
        .panel_window = [fp] { return fp->win(); },
        .panel_prev_foreground = [fp] { return fp->_prev_hwnd(); },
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
        .panel = fp,
    });

    telegram = sobrat_telegram({.app = t});

    zagruzka = sobrat_zagruzku({.app = t, .svyazi = t.seams_.zagruzka});

    vydelenie = sobrat_vydelenie({
        .app = t,
        .diktovka = *diktovka,
        .perevod = *perevod,
        .sistema = *sistema,
        .suspend_hotkeys =
            [this] {
                if (hotkeys) hotkeys->suspend();
            },
        .resume_hotkeys =
            [this] {
                if (hotkeys) hotkeys->resume();
            },
        .snyat_zanyatost = [&t] { t.busy_off(); },
        .after =
            [&t](int ms, std::function<void()> fn) {
                if (t.tk()) t.tk()->after(ms, std::move(fn));
            },
        .speak =
            [this](const std::string& text, const std::string& lang, PodgotovkaKuska prepare,
                   std::function<void()> on_end) {
                if (chtenie) chtenie->chtenie->speak(text, lang, std::move(prepare), std::move(on_end));
            },
        .stop_speaking =
            [this] {
                if (chtenie) chtenie->chtenie->stop_speaking();
            },
        .schet_chteniy = [this] { return chtenie ? chtenie->chtenie->_speak_nachato.load() : 0L; },
        .proshloe_chtenie =
            [this] {
                return chtenie ? chtenie->chtenie->proshloe_chtenie() : std::pair<std::string, std::string>{};
            },
        .zapomnit_prochitannoe =
            [this](const std::string& text, const std::string& lang) {
                if (chtenie) chtenie->chtenie->zapomnit_prochitannoe(text, lang);
            },
    });

    ekran = sobrat_ekran({
        .app = t,
        .sistema = *sistema,
        .tk = [&t] { return t.tk(); },
        .busy_off = [&t] { t.busy_off(); },
        .est_perevodchik = [&t] { return t._get_translator() != nullptr; },
        .chitaet = [&t] { return t.speaking.load(); },
        .ostanovit =
            [this] {
                if (chtenie) chtenie->chtenie->stop_speaking();
            },
        .speak =
            [this](const std::string& text, const std::optional<std::string>& lang) {
                if (chtenie) chtenie->chtenie->speak(text, lang.value_or(""));
            },
        .speak_translated =
            [this, &t](const std::string& text, const std::string& src, const std::string& dst,
                       const std::string& label) {
                if (vydelenie)
                    vydelenie->perevod->_speak_translated(text, t._get_translator(), src, dst, label);
            },
    });

    Klaviatura* klav = diktovka->klaviatura.get();
    hotkeys =
        std::make_unique<HotkeyManager>(platform::make_keyboard_hook, [klav] { klav->_tap_dummy_key(); });
}

Tarvel::Chasti::~Chasti() {
    // Горячие клавиши уходят первыми; копия выделения, что ещё идёт, видит
    // их отсутствие и не возвращает перехват.
    // Чтение уходит раньше выделения: его потоки зовут подготовку и конец
    // перевода вслух.
    hotkeys.reset();
    // Чтение с экрана — до чтения и перевода вслух: его поток распознавания
    // отдаёт им текст.
    ekran.reset();
    chtenie.reset();
    vydelenie.reset();
}

}  // namespace lad
