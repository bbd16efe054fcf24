#include "translator/potoki.h"

#include <mutex>

#include "core/log.h"
#include "text/text.h"

namespace lad {

namespace {
std::string obrezat(std::string_view s) {
    return text::to_utf8(text::trim(text::from_utf8(s)));
}
std::string sekundy(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", s);
    return buf;
}
}  // namespace

// Одно чтение перевода: кэш кусков под своим замком.
struct PotokiPerevoda::Chtenie {
    std::string text, src, target, label;
    std::shared_ptr<Translator> tr;
    double t0 = 0;
    long nomer = 0;  // номер этого чтения среди начатых
    std::mutex mu;
    std::map<std::string, std::string> kesh;
};

PotokiPerevoda::PotokiPerevoda(AppServices& app, PotokiSvyazi s) : app_(app), s_(std::move(s)) {}

PotokiPerevoda::~PotokiPerevoda() {
    potoki_.join_all();
}

void PotokiPerevoda::_gotov(const std::string& status) {
    app_.set_status(status);
    if (s_.snyat_zanyatost) s_.snyat_zanyatost();
    app_.set_icon(Icon::IDLE);
}

void PotokiPerevoda::translate_selection() {
    if (app_.speaking) {
        if (s_.stop_speaking) s_.stop_speaking();
        return;
    }
    app_.beep(523, 85);
    app_.busy_on("speak", "Перевожу…");
    app_.set_status("перевожу...");
    potoki_.start([this] { _translate_worker(); });
}

void PotokiPerevoda::_translate_worker() {
    try {
        auto [text, got] = s_.copy_selection ? s_.copy_selection() : std::pair<std::string, bool>{};
        if (!got) {
            text = s_.fresh_clipboard_text ? s_.fresh_clipboard_text() : "";
            if (!text.empty())
                log("Выделенного нет — перевожу свежескопированное (" + std::to_string(text::length(text)) +
                    " символов)");
        }
        if (text.empty()) {
            app_.notify("Нечего переводить. Выделите текст или скопируйте его — и нажмите ещё раз.");
            return _gotov("готов");
        }
        auto tr = s_.get_translator ? s_.get_translator() : nullptr;
        if (!tr) {
            app_.notify("Перевод недоступен: модель не установлена");
            return _gotov("готов");
        }
        auto [src, target] = pick_dir(text, app_.cfg(), false);
        std::string action = app_.cfg().get_str("translate_action", "paste_and_speak");
        if (action == "speak") {
            _speak_translated(text, tr, src, target, "Перевод");
            return;
        }
        double t0 = app_.clock().now();
        std::string out = obrezat(_apply(tr->translate(text, target, src)));
        log("Перевод за " + sekundy(app_.clock().now() - t0) + " с " + src + "→" + target + ":", quoted(out));
        if (out.empty()) return _gotov("не удалось перевести");
        app_.notify("Перевод скопирован — вставьте куда нужно (Ctrl+V).");
        if (s_.v_bufer) s_.v_bufer(out + (app_.cfg().get_bool("trailing_space", true) ? " " : ""));
        if (action == "paste") return _gotov("готов");
        if (s_.speak) s_.speak(out, target, {}, {});
    } catch (const std::exception& e) {
        log_error("Ошибка перевода:", e.what());
        app_.notify(std::string("Ошибка перевода: ") + e.what());
        _gotov("ошибка");
    }
}

std::string PotokiPerevoda::_perevesti_kusok(Chtenie& ch, const std::string& kusok) {
    {
        std::lock_guard lock(ch.mu);
        auto it = ch.kesh.find(kusok);
        if (it != ch.kesh.end()) return it->second;
    }
    // Переводчик сам держит свой замок; кэш не ждёт перевода.
    std::string out = obrezat(_apply(ch.tr->translate(kusok, ch.target, ch.src)));
    std::lock_guard lock(ch.mu);
    auto [it, novyi] = ch.kesh.emplace(kusok, out);
    if (novyi && ch.kesh.size() == 1)
        log(ch.label + ": первый кусок переведён за " + sekundy(app_.clock().now() - ch.t0) +
            " с — начинаю читать");
    return it->second;
}

void PotokiPerevoda::_speak_translated(const std::string& text, std::shared_ptr<Translator> tr,
                                       const std::string& src, const std::string& target,
                                       const std::string& label) {
    auto ch = std::make_shared<Chtenie>();
    ch->text = text;
    ch->src = src;
    ch->target = target;
    ch->label = label;
    ch->tr = std::move(tr);
    ch->t0 = app_.clock().now();
    // Чтение считается начатым внутри speak, в этом же потоке.
    ch->nomer = (s_.schet_chteniy ? s_.schet_chteniy() : 0) + 1;
    PodgotovkaKuska prepare = [this, ch](const std::string& kusok) {
        std::string t = _perevesti_kusok(*ch, kusok);
        // Произношение — к переводу куска, не к тексту, который переводится.
        return s_.apply_say && !t.empty() ? s_.apply_say(t) : t;
    };
    if (s_.speak) s_.speak(text, target, std::move(prepare), [this, ch] { _finish(ch); });
}

void PotokiPerevoda::_finish(const std::shared_ptr<Chtenie>& ch) {
    // Новое чтение заменило это: его результат в буфере не трогаем.
    auto zameneno = [&] { return s_.schet_chteniy && s_.schet_chteniy() != ch->nomer; };
    try {
        std::vector<std::string> kuski = s_.kuski ? s_.kuski(ch->text) : std::vector<std::string>{ch->text};
        std::string full;
        for (const auto& k : kuski) {
            if (zameneno()) return;
            std::string t = _perevesti_kusok(*ch, k);
            if (t.empty()) continue;
            if (!full.empty()) full += " ";
            full += t;
        }
        if (zameneno()) return;
        if (!full.empty()) {
            if (s_.v_bufer) s_.v_bufer(full);
            if (s_.zapomnit_prochitannoe) s_.zapomnit_prochitannoe(full, ch->target);
        }
        log(ch->label + " " + ch->src + "→" + ch->target + " за " + sekundy(app_.clock().now() - ch->t0) +
                " с:",
            quoted(full));
    } catch (const std::exception& e) {
        log_error(ch->label + ": полный перевод не собрался:", e.what());
    }
}

std::optional<std::pair<std::string, std::string>> PotokiPerevoda::perevesti_diktovku(
    const std::string& text, const std::optional<UslyshannyYazyk>& heard) {
    auto tr = s_.get_translator ? s_.get_translator() : nullptr;
    if (!tr) return std::nullopt;
    app_.set_status("перевожу...");
    auto [src, target] = pick_dir(text, app_.cfg(), true, heard);
    std::string out = obrezat(_apply(tr->translate(text, target, src)));
    log("Диктовка с переводом " + src + "→" + target + ":", quoted(out));
    return std::pair{out, target};
}

}  // namespace lad
