#include "app/chasti/diktovka.h"

#include "app/chasti/listening_svyazi.h"
#include "core/log.h"
#include "core/paths.h"

namespace lad {

std::shared_ptr<ml::VoiceDetector> DiktovkaChasti::get_vad() {
    std::lock_guard lock(vad_mu);
    if (!vad && !vad_failed) {
        try {
            vad = ml::VoiceDetector::load(vad_file);
        } catch (const std::exception& e) {
            vad_failed = true;
            log_error("Определитель речи недоступен:", e.what());
        }
    }
    return vad;
}

std::unique_ptr<DiktovkaChasti> sobrat_diktovku(DiktovkaVhod vhod) {
    auto ch = std::make_unique<DiktovkaChasti>();
    DiktovkaChasti* c = ch.get();
    AppServices& app = vhod.app;
    SistemaChasti& sis = vhod.sistema;
    Clock& clock = app.clock();
    const std::filesystem::path models = vhod.models_dir.empty() ? paths().MODELS_DIR : vhod.models_dir;
    c->vad_file = models / ml::VAD_MODEL_FILE;

    c->klaviatura = std::make_unique<Klaviatura>(*sis.input, clock);
    c->bufer = std::make_unique<Bufer_>(*sis.clipboard, clock);

    c->userdict =
        std::make_unique<UserDict>(vhod.userdict_path.empty() ? paths().USERDICT_PATH : vhod.userdict_path);
    c->userdict->fill_defaults();
    c->raspoznavanie = std::make_unique<Raspoznavanie>(app, c->userdict.get(), std::move(vhod.raspoznavanie));

    DostavkaSeams ds;
    ds.panel = vhod.panel;
    ds.panel_window = vhod.panel_window;
    ds.panel_prev_foreground = vhod.panel_prev_foreground;
    ds.last_click_at = [c]() -> std::optional<double> {
        auto k = c->prebuffer ? c->prebuffer->last_click() : std::nullopt;
        if (!k) return std::nullopt;
        return k->time;
    };
    // Фокус на рабочем столе: подсказка и двойной щебет.
    ds.warn_chirp = [c] { c->diktovka->_warn_chirp(); };
    c->dostavka = std::make_unique<Dostavka>(app, *c->klaviatura, *c->bufer, *sis.okna, std::move(ds));

    // Определитель речи грузится при первой записи; без него запись судит по громкости.
    DiktovkaSeams dks;
    dks.panel = vhod.panel;
    // Предзапись создаётся последней (ей нужен флаг ожидания команды);
    // микрофон записи получает её тогда же.
    c->zapis_audio = std::make_unique<ZapisIzPredzapisi>(nullptr, sis.audio);
    dks.audio = c->zapis_audio.get();
    dks.vad = [c](const std::vector<float>& a) { return vad_dlya_zapisi(c->get_vad())(a); };
    dks.vad_reset = [c] { vad_sbros(c->get_vad())(); };
    dks.model_loaded = [c] { return c->raspoznavanie->gotova(); };
    dks.warn_nowhere_to_type = [c] { c->dostavka->_warn_nowhere_to_type(); };
    dks.stop_speaking = std::move(vhod.stop_speaking);
    // Раннее распознавание в паузе: с теми же настройками, что у разбора после записи.
    dks.rannee_raspoznat = [c](const std::vector<float>& a, const std::atomic<bool>& cancel) {
        c->raspoznavanie->rannee(a, std::nullopt, c->diktovka->_dictate_translate, cancel);
    };
    dks.rannee_dopisat = [c](std::size_t from, const std::vector<float>& more) {
        return c->raspoznavanie->rannee_dopisat(from, more);
    };
    dks.rannee_sbrosit = [c] { c->raspoznavanie->rannee_sbrosit(); };
    c->diktovka = std::make_unique<Diktovka>(app, std::move(dks));

    RazborSeams rzs;
    rzs.panel = vhod.panel;
    rzs.transcribe = [c](const std::vector<float>& a, std::optional<std::string> prompt, bool any) {
        auto r = c->raspoznavanie->raspoznat(a, std::move(prompt), any);
        return Uslyshano{std::move(r.text), std::move(r.language), r.probability};
    };
    rzs.model_device = [c] { return c->raspoznavanie->_model_device(); };
    rzs.pochemu_medlenno = [c] { return c->raspoznavanie->_pochemu_medlenno(); };
    rzs.output_text = [c](const std::string& text, bool period) { c->dostavka->output_text(text, period); };
    rzs.perevesti_diktovku = std::move(vhod.perevesti_diktovku);
    rzs.speak = std::move(vhod.speak);
    c->razbor = std::make_unique<Razbor>(app, *c->diktovka, std::move(rzs));

    SlushanieSeams ss;
    ss.panel = vhod.panel;
    svyazat_predzapis(ss, [c] { return c->prebuffer.get(); });
    svyazat_dostavku(ss, *c->klaviatura, *c->dostavka);
    ss.transcribe = [c](const std::vector<float>& a, const std::string& prompt) {
        return c->raspoznavanie->transcribe(a, prompt);
    };
    ss.zanyata = vhod.zanyata ? std::move(vhod.zanyata) : [] { return false; };
    c->slushanie = std::make_unique<Slushanie>(app, *c->diktovka, std::move(ss));

    c->prebuffer = std::make_unique<Prebuffer>(Prebuffer::Deps{
        .app = app,
        .audio = sis.audio,
        .pointer = sis.pointer,
        .panel_window = vhod.panel_window ? vhod.panel_window : [] { return platform::WindowId{0}; },
        .waiting_cmd = &c->slushanie->waiting_flag(),
    });
    c->zapis_audio->set_prebuffer(c->prebuffer.get());

    c->razbor->set_commands(c->slushanie.get());
    c->diktovka->set_sound_sink(
        [c](std::vector<float> a) { c->razbor->_transcribe_and_paste(std::move(a)); });
    return ch;
}

DiktovkaChasti::~DiktovkaChasti() {
    // Запись и ожидание команд дожидаются своих потоков, пока разбор и
    // предзапись ещё живы; затем фоновые потоки доставки и предзапись, чей
    // поток звука читает флаг ожидания команды.
    if (diktovka) diktovka->shutdown();
    if (slushanie) slushanie->shutdown();
    if (dostavka) dostavka->dozhdatsya_fona();
    if (zapis_audio) zapis_audio->set_prebuffer(nullptr);
    prebuffer.reset();
}

}  // namespace lad
