// Сборка частей программы: кто кого получает и через что.
#include "core/tarvel_chasti.h"

#include "commands/listening_svyazi.h"
#include "core/log.h"
#include "ml/threads.h"

namespace lad {

Tarvel::Chasti::Chasti(Tarvel& t) {
    AppServices& app = t;
    // Потоки нейросетей — одна настройка на процесс, до первой модели.
    ml::set_threads(0);
    Clock& clock = t.clock();

    input = platform::make_input();
    clipboard = platform::make_clipboard();
    okna = platform::make_okna_sistemy();
    audio = t.seams_.audio ? t.seams_.audio : platform::portaudio_input();
    pointer = platform::make_pointer();

    klaviatura = std::make_unique<Klaviatura>(*input, clock);
    bufer = std::make_unique<Bufer_>(*clipboard, clock);

    userdict = std::make_unique<UserDict>(paths().USERDICT_PATH);
    userdict->fill_defaults();

    Raspoznavanie::Svyazi rs;
    rs.loader = t.seams_.recognizer_loader;
    raspoznavanie = std::make_unique<Raspoznavanie>(app, userdict.get(), std::move(rs));

    DostavkaSeams ds;
    ds.last_click_at = [this]() -> std::optional<double> {
        auto c = prebuffer->last_click();
        if (!c) return std::nullopt;
        return c->time;
    };
    dostavka = std::make_unique<Dostavka>(app, *klaviatura, *bufer, *okna, std::move(ds));

    // Определитель речи грузится при первой записи; без него запись судит по громкости.
    auto get_vad = [this]() -> std::shared_ptr<ml::VoiceDetector> {
        std::lock_guard lock(vad_mu);
        if (!vad && !vad_failed) {
            try {
                vad = ml::VoiceDetector::load(paths().MODELS_DIR / ml::VAD_MODEL_FILE);
            } catch (const std::exception& e) {
                vad_failed = true;
                log_error("Определитель речи недоступен:", e.what());
            }
        }
        return vad;
    };
    DiktovkaSeams dks;
    // Предзапись создаётся последней (ей нужен флаг ожидания команды);
    // микрофон записи получает её тогда же.
    zapis_audio = std::make_unique<ZapisIzPredzapisi>(nullptr, audio);
    dks.audio = zapis_audio.get();
    dks.vad = [get_vad](const std::vector<float>& a) { return vad_dlya_zapisi(get_vad())(a); };
    dks.vad_reset = [get_vad] {
        if (auto v = get_vad()) v->reset();
    };
    dks.model_loaded = [this] { return raspoznavanie->gotova(); };
    dks.warn_nowhere_to_type = [this] { dostavka->_warn_nowhere_to_type(); };
    diktovka = std::make_unique<Diktovka>(app, std::move(dks));

    RazborSeams rzs;
    rzs.transcribe = [this](const std::vector<float>& a, std::optional<std::string> prompt, bool any) {
        return raspoznavanie->transcribe(a, std::move(prompt), any);
    };
    rzs.model_device = [this] { return raspoznavanie->_model_device(); };
    rzs.pochemu_medlenno = [this] { return raspoznavanie->_pochemu_medlenno(); };
    rzs.output_text = [this](const std::string& text, bool period) { dostavka->output_text(text, period); };
    razbor = std::make_unique<Razbor>(app, *diktovka, std::move(rzs));

    SlushanieSeams ss;
    ss.prebuffer_running = [this] { return prebuffer->stream_running(); };
    ss.discard_prebuffer = [this] { prebuffer->_take_prebuffer(); };
    ss.snapshot = [this] { return prebuffer->snapshot(); };
    svyazat_dostavku(ss, *klaviatura, *dostavka);
    ss.transcribe = [this](const std::vector<float>& a, const std::string& prompt) {
        return raspoznavanie->transcribe(a, prompt);
    };
    ss.zanyata = [&t] { return t.busy(); };
    slushanie = std::make_unique<Slushanie>(app, *diktovka, std::move(ss));

    prebuffer = std::make_unique<Prebuffer>(Prebuffer::Deps{
        .app = app,
        .audio = audio,
        .pointer = pointer,
        .panel_window = [] { return platform::WindowId{0}; },  // панель подключится здесь
        .waiting_cmd = &slushanie->waiting_flag(),
    });
    zapis_audio->set_prebuffer(prebuffer.get());

    razbor->set_commands(slushanie.get());
    diktovka->set_sound_sink([this](std::vector<float> a) { razbor->_transcribe_and_paste(std::move(a)); });

    perevodchik = std::make_unique<OdinPerevodchik>(
        paths().MODELS_DIR, [&t] { return t.cfg().get_str("device", "auto"); },
        [](const std::string& line) { log_line(line); });

    hotkeys = std::make_unique<HotkeyManager>(platform::make_keyboard_hook,
                                              [this] { klaviatura->_tap_dummy_key(); });
}

Tarvel::Chasti::~Chasti() {
    // Горячие клавиши — первыми: их действия зовут диктовку.
    hotkeys.reset();
    // Запись и ожидание команд дожидаются своих потоков, пока разбор и
    // предзапись ещё живы; затем предзапись, чей поток звука читает флаг
    // ожидания команды.
    if (diktovka) diktovka->shutdown();
    if (slushanie) slushanie->shutdown();
    prebuffer.reset();
}

}  // namespace lad
