#include "speech/vydelenie.h"

#include "core/log.h"
#include "text/text.h"

namespace lad {

namespace {
// Сколько держится флаг своей копии, если копию что-то прервало.
constexpr double ZAVIS_FLAG_SEC = 15.0;

bool pusto(const std::string& s) {
    return obrezat_tekst(s).empty();
}

std::string dlina(const std::string& s) {
    return std::to_string(text::length(s));
}

std::string yazyk_dlya_zhurnala(const std::optional<std::string>& lang) {
    return lang ? *lang : "по настройкам";
}
}  // namespace

std::string obrezat_tekst(std::string_view s) {
    return text::to_utf8(text::trim(text::from_utf8(s)));
}

Vydelenie::Vydelenie(AppServices& app, Bufer_& bufer, Klaviatura& klav, platform::Input& input,
                     VydelenieSvyazi s)
    : app_(app), bufer_(bufer), klav_(klav), input_(input), s_(std::move(s)) {}

Vydelenie::~Vydelenie() {
    potoki_.join_all();
}

std::uint64_t Vydelenie::_clip_seq() {
    try {
        return bufer_.change_count();
    } catch (...) {
        return 0;
    }
}

void Vydelenie::_zapomnit_vidennoe() {
    std::uint64_t seq = _clip_seq();
    std::lock_guard lock(seen_mu_);
    _clip_seen = seq;
}

void Vydelenie::svoya_zapis_nachalo() {
    _clip_busy_at = app_.clock().now();
    _clip_busy = true;
}

void Vydelenie::svoya_zapis_konets() {
    _zapomnit_vidennoe();
    _clip_busy = false;
}

Vydelenie::Kopiya Vydelenie::copy_selection() {
    std::lock_guard one(copy_mu_);
    svoya_zapis_nachalo();
    Kopiya k = s_.primary ? _copy_primary() : _copy_ctrl_c();
    svoya_zapis_konets();
    return k;
}

Vydelenie::Kopiya Vydelenie::_copy_primary() {
    Kopiya k;
    try {
        auto t = bufer_.selection_text("выделение");
        if (t && !pusto(*t)) k = {obrezat_tekst(*t), true};
    } catch (const std::exception& e) {
        log_error("Выделение не прочиталось:", e.what());
    }
    log(k.got ? "Выделение: получено " + dlina(k.text) + " символов"
              : std::string("Выделение: не удалось скопировать выделенное"));
    return k;
}

Vydelenie::Kopiya Vydelenie::_copy_ctrl_c() {
    Clock& clock = app_.clock();
    platform::ClipSnimok prezhniy;
    try {
        prezhniy = bufer_.snapshot("копирование выделенного");
    } catch (const std::exception& e) {
        log_error("Буфер не снялся:", e.what());
    }
    // Свой же MARKER прежним буфером не бывает: его обратно не кладём.
    for (const auto& v : prezhniy.vidy)
        if (v.dannye == MARKER) {
            prezhniy.vidy.clear();
            break;
        }

    // Пользователь ещё держит сочетание: ждём, пока отпустит (не дольше 4 с).
    double do_ = clock.now() + 4.0;
    auto zazhat = [this] {
        for (int vk : MODIFIKATORY)
            if (input_.key_held(vk)) return true;
        return false;
    };
    while (zazhat() && clock.now() < do_) clock.sleep(0.02);
    klav_.force_release_modifiers();
    clock.sleep(0.05);

    Kopiya k;
    if (s_.suspend_hotkeys) s_.suspend_hotkeys();
    struct Vernut {
        std::function<void()>& f;
        ~Vernut() {
            if (f) f();
        }
    } vernut{s_.resume_hotkeys};
    for (int popytka = 0; popytka < 3 && !k.got; ++popytka) {
        try {
            bufer_.copy(MARKER, "копирование выделенного");
        } catch (...) {
        }
        klav_.force_release_modifiers();
        klav_.send_ctrl_key(platform::vk::C);
        double srok = clock.now() + 1.0;
        for (;;) {
            std::string t;
            try {
                t = bufer_.paste("копирование выделенного");
            } catch (...) {
                t = MARKER;
            }
            if (t != MARKER && !pusto(t)) {
                k = {obrezat_tekst(t), true};
                break;
            }
            if (clock.now() >= srok) break;
            clock.sleep(0.05);
        }
        if (!k.got) clock.sleep(0.15);
    }
    if (!k.got) {
        try {
            bufer_.restore(prezhniy, "копирование выделенного");
        } catch (const std::exception& e) {
            log_error("Буфер не вернулся:", e.what());
        }
    }
    log(k.got ? "Ctrl+C: получено " + dlina(k.text) + " символов"
              : std::string("Ctrl+C: не удалось скопировать выделенное"));
    return k;
}

void Vydelenie::_watch_clipboard() {
    try {
        double now = app_.clock().now();
        if (_clip_busy && now - _clip_busy_at > ZAVIS_FLAG_SEC) {
            _clip_busy = false;
            _zapomnit_vidennoe();
        }
        if (!_clip_busy) {
            std::uint64_t seq = _clip_seq();
            std::lock_guard lock(seen_mu_);
            if (_clip_seen && seq != *_clip_seen && seq != bufer_.svoya_zapis()) _clip_user_at = now;
            _clip_seen = seq;
        }
    } catch (...) {
    }
    if (s_.after) s_.after(1000, [this] { _watch_clipboard(); });
}

std::string Vydelenie::_fresh_clipboard_text() {
    double u = _clip_user_at;
    if (u == 0) return "";
    double fresh = app_.cfg().get_num("clip_read_fresh_sec", CLIP_READ_FRESH_SEC);
    if (app_.clock().now() - u > fresh) return "";
    try {
        std::string t = bufer_.paste("свежескопированное");
        if (t == MARKER) return "";
        return obrezat_tekst(t);
    } catch (...) {
        return "";
    }
}

void Vydelenie::speak_selection() {
    if (app_.speaking) {
        if (s_.stop_speaking) s_.stop_speaking();
        return;
    }
    app_.beep(523, 85);
    app_.busy_on("speak", "Читаю выделенное…");
    app_.set_status("копирую выделенное...");
    potoki_.start([this] { _speak_selection_worker(); });
}

void Vydelenie::_speak_selection_worker() {
    auto skazat = [this](const std::string& t, const std::optional<std::string>& lang) {
        if (s_.speak) s_.speak(t, lang.value_or(""));
    };
    auto yazyk = [this](const std::string& t) -> std::optional<std::string> {
        return s_.detect_lang ? s_.detect_lang(t) : std::nullopt;
    };
    Kopiya k = copy_selection();
    if (k.got) {
        auto lang = yazyk(k.text);
        log("Озвучиваю выделенное (" + dlina(k.text) + " символов), язык " + yazyk_dlya_zhurnala(lang));
        skazat(k.text, lang);
        return;
    }
    std::string fresh = _fresh_clipboard_text();
    if (!fresh.empty()) {
        auto lang = yazyk(fresh);
        log("Выделенного нет — озвучиваю свежескопированное (" + dlina(fresh) + " символов), язык " +
            yazyk_dlya_zhurnala(lang));
        skazat(fresh, lang);
        return;
    }
    auto prezhnee = s_.proshloe_chtenie ? s_.proshloe_chtenie() : std::pair<std::string, std::string>{};
    if (!prezhnee.first.empty()) {
        log("Повторяю прочитанное (" + dlina(prezhnee.first) + " символов), язык " +
            (prezhnee.second.empty() ? yazyk_dlya_zhurnala(std::nullopt) : prezhnee.second));
        if (s_.speak) s_.speak(prezhnee.first, prezhnee.second);
        return;
    }
    app_.notify("Нечего читать. Выделите текст или скопируйте его — и нажмите ещё раз.");
    app_.set_status("готов");
    if (s_.snyat_zanyatost) s_.snyat_zanyatost();
    app_.set_icon(Icon::IDLE);
}

}  // namespace lad
