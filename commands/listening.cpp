#include "commands/listening.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "commands/phrases.h"
#include "core/log.h"
#include "text/text.h"

namespace lad {

using dikt::fixed;

namespace slushanie {
std::vector<std::u32string> slova_rechi(const std::string& said) {
    std::u32string low = text::to_lower(text::from_utf8(said));
    std::vector<std::u32string> out;
    std::u32string cur;
    auto bukva = [](char32_t c) { return (c >= U'а' && c <= U'я') || c == U'ё' || (c >= U'a' && c <= U'z'); };
    for (char32_t c : low) {
        if (bukva(c)) {
            cur += c;
            continue;
        }
        if (cur.size() > 1) out.push_back(cur);
        cur.clear();
    }
    if (cur.size() > 1) out.push_back(cur);
    return out;
}

bool eto_rech(const std::string& said) {
    auto w = slova_rechi(said);
    std::size_t letters = 0;
    for (const auto& s : w) letters += s.size();
    return w.size() >= 2 && letters >= 6;
}

std::size_t chislo_slov(const std::string& said) {
    std::size_t n = 0;
    bool in = false;
    for (char32_t c : text::from_utf8(said)) {
        bool sp = text::is_space(c);
        if (!sp && !in) ++n;
        in = !sp;
    }
    return n;
}
}  // namespace slushanie

namespace {
constexpr double SR = 16000.0;
constexpr double SHAG = 0.15;
constexpr int VK_Z = 90;
}  // namespace

Slushanie::Slushanie(AppServices& app, Diktovka& diktovka, SlushanieSeams seams)
    : app_(app), dikt_(diktovka), seams_(std::move(seams)) {}

Slushanie::~Slushanie() {
    shutdown();
}

void Slushanie::shutdown() {
    _waiting_cmd = false;
    ++cycle_;
    potoki_.join_all();
}

void Slushanie::_state(const std::string& s) {
    PanelLink* p = &panel();
    try {
        app_.post_ui([p, s] { p->set_state(s); });
    } catch (...) {
    }
}

void Slushanie::_hint(const std::string& text, double secs) {
    PanelLink* p = &panel();
    try {
        app_.post_ui([p, text, secs] { p->show_hint(text, secs); });
    } catch (...) {
    }
}

void Slushanie::_calm_panel() {
    _state("idle");
    app_.set_icon(Icon::IDLE, true);
}

void Slushanie::_after(double secs, std::function<void()> fn) {
    potoki_.start([this, secs, fn = std::move(fn)] {
        app_.clock().sleep(secs);
        if (!potoki_.closed()) fn();
    });
}

// ---- начало круга ----

void Slushanie::_listen_for_command(std::optional<double> secs) {
    Config& cfg = app_.cfg();
    if (cfg.get_bool("mikrofon_vyklyuchen", false)) {
        log("Ожидание команды не включилось: микрофон выключен человеком");
        _calm_panel();
        return;
    }
    double window = secs ? *secs : cfg.get_num("listen_after_dictate_sec", 15);
    if (window <= 0 || !cfg.get_bool("voice_commands", true)) {
        log("Ожидание команды не включилось: выключено настройкой");
        _calm_panel();
        return;
    }
    if (!seams_.prebuffer_running || !seams_.prebuffer_running()) {
        log("Ожидание команды не включилось: микрофон не слушается заранее");
        _calm_panel();
        return;
    }
    if (app_.speaking) {
        log("Ожидание команды не включилось: идёт озвучка");
        return;
    }
    if (_waiting_cmd.exchange(true)) {
        log("Ожидание команды уже идёт — второй круг не запускаю");
        return;
    }
    std::uint64_t id = ++cycle_;
    potoki_.start([this, id, window] {
        try {
            _cycle(id, window);
        } catch (const std::exception& e) {
            log_error("Ожидание команды сорвалось:", e.what());
        }
        _end_cycle(id);
    });
}

void Slushanie::_end_cycle(std::uint64_t id) {
    // Флаг снимается только своим кругом: следующий мог уже начаться.
    if (cycle_.load() == id) _waiting_cmd = false;
}

// ---- один круг ----

void Slushanie::_cycle(std::uint64_t id, double window) {
    Clock& clock = app_.clock();
    Config& cfg = app_.cfg();
    double level = cfg.get_num("command_level", 0.02);
    auto discard = [&] {
        if (seams_.discard_prebuffer) seams_.discard_prebuffer();
    };
    discard();  // только что надиктованное второй раз не разбирается
    clock.sleep(0.8);

    double end = clock.now() + window;
    _wait_peak = 0;
    log("Жду команду голосом " + fixed(window, 0) + " с (порог " + fixed(level, 4) + ")");
    app_.set_status("скажите «слушай» или «отправить»");
    _state("wait_cmd");

    std::optional<double> speech_start, silence_start;
    auto forget = [&] {
        speech_start.reset();
        silence_start.reset();
    };
    auto zanyata = [&] { return app_.speaking || (seams_.zanyata && seams_.zanyata()); };

    while (clock.now() < end) {
        if (app_.recording) return;
        if (zanyata()) {
            while (zanyata()) {
                if (!_active(id) || app_.recording) return;
                clock.sleep(SHAG);
            }
            end = clock.now() + window;
            forget();
            discard();
            log("Чтение кончилось — жду команду заново " + fixed(window, 0) + " с");
            _state("wait_cmd");
            continue;
        }
        if (!_active(id)) return;

        clock.sleep(SHAG);
        std::vector<float> snap = seams_.snapshot ? seams_.snapshot() : std::vector<float>{};
        if (snap.empty()) continue;
        double peak = dikt::peak_of(snap.data(), snap.size());
        std::size_t tail = std::min<std::size_t>(snap.size(), static_cast<std::size_t>(0.25 * SR));
        double seichas = dikt::peak_of(snap.data() + snap.size() - tail, tail);
        if (peak > _wait_peak.load()) _wait_peak = peak;
        double t = clock.now();

        if (!speech_start) {
            if (seichas >= level) {
                log("Слышу речь: пик " + fixed(seichas, 4) + ", порог " + fixed(level, 4));
                speech_start = t;
            }
            continue;
        }
        if (seichas >= level) {
            silence_start.reset();
            // 2,5 с сплошного звука разбираются, не дожидаясь паузы.
            if (t - *speech_start < 2.5) continue;
        } else {
            if (!silence_start) silence_start = t;
            if (t - *silence_start < 0.4) continue;
        }

        double dlit = t - *speech_start;
        std::size_t want = static_cast<std::size_t>(std::min(4.0, dlit + 0.7) * SR);
        std::vector<float> kusok(snap.end() - std::min(want, snap.size()), snap.end());
        log("Разбираю " + fixed(kusok.size() / SR, 1) + " с звука, пик " + fixed(peak, 4));
        std::string said = seams_.transcribe ? seams_.transcribe(kusok, KOMANDNY_PROMPT) : std::string();
        std::optional<std::string> cmd = voice_command(said);
        log("После диктовки услышал", lad::quoted(said), "->", cmd ? *cmd : std::string("нет"));

        if (cmd && slushanie::chislo_slov(said) <= 3) {
            double need = level * (*cmd == "send" ? 1.3 : 1.0);
            double loud = std::max(peak, _wait_peak.load());
            if (loud < need) {
                log("НЕ ВЕРЮ команде " + lad::quoted(*cmd) + ": звук " + fixed(loud, 4) + ", нужно " +
                    fixed(need, 4) + " — похоже на выдумку, пропускаю");
                forget();
                continue;
            }
            // Круг кончается здесь: следующий (по таймеру команды) не должен
            // застать его флаг.
            _end_cycle(id);
            _run_voice_command(*cmd, "");
            return;
        }

        auto slova = slushanie::slova_rechi(said);
        bool rech = slushanie::eto_rech(said);
        if (window >= WAIT_MAX) {
            if (rech)
                log("Слышу разговор (" + std::to_string(slova.size()) + " сл.) — НЕ записываю, жду команду:",
                    lad::quoted(said));
            forget();
            continue;
        }
        if (rech) {
            log("Услышал речь (" + std::to_string(slova.size()) + " сл.) — продолжаю запись; через " +
                fixed(std::floor(cfg.get_num("auto_stop_sec", 4)), 0) + " с без речи отключусь сам");
            _end_cycle(id);
            app_.post_ui([this] { _continue_recording(); });
            return;
        }
        log("Звук был, но не речь (" + lad::quoted(said) + ") — жду дальше");
        forget();
    }

    double pk = _wait_peak.load();
    app_.set_status("готов");
    log("Круг ожидания кончился: самый громкий звук " + fixed(pk, 4));
    if (pk < level)
        log("Команду не услышал: самый громкий звук " + fixed(pk, 4) + ", порог " + fixed(level, 4) +
            (pk < 0.0005 ? "  — микрофон молчит" : "  — говорите громче или снизьте порог"));
    if (window >= WAIT_MAX) {
        log("Слушаю дальше: ползунок на «только команды»");
        _end_cycle(id);
        _after(0.3, [this] { _listen_for_command(); });
    } else {
        _state("idle");
    }
}

// ---- следующий круг ----

void Slushanie::_listen_again() {
    double window = app_.cfg().get_num("listen_after_dictate_sec", 15);
    if (window >= WAIT_MAX) {
        dikt_._wait_rounds = 0;
    } else if (++dikt_._wait_rounds > 6) {
        log("Ожидание закончилось: шесть кругов подряд без диктовки");
        dikt_._wait_rounds = 0;
        _state("idle");
        return;
    }
    _after(0.4, [this] { _listen_for_command(); });
}

// ---- команды ----

void Slushanie::_release_modifiers() {
    if (seams_.force_release_modifiers) seams_.force_release_modifiers();
    app_.clock().sleep(0.05);
}

std::optional<std::string> Slushanie::_take_tg_otvechaem() {
    std::lock_guard lock(mu_);
    auto c = std::move(_tg_otvechaem);
    _tg_otvechaem.reset();
    return c;
}

std::optional<std::string> Slushanie::_voice_command(const std::string& text) {
    return voice_command(text);
}

void Slushanie::_run_voice_command(const std::string& cmd, const std::string& skazano) {
    log("Голосовая команда:", cmd);
    bool otschet = seams_.avto_otmenit ? seams_.avto_otmenit("команда голосом") : false;
    auto low = [this] { app_.beep(349, 110); };
    auto high = [this] { app_.beep(659, 90); };

    if (cmd == "cancel" && otschet) {
        low();
        app_.set_status("не отправляю");
        _listen_again();
    } else if (cmd == "send") {
        double t = app_.clock().now();
        {
            std::lock_guard lock(mu_);
            if (_last_send_at && t - *_last_send_at < 12) {
                log("Пропускаю «отправить»: только что отправляли, похоже на выдумку распознавания");
                _listen_again();
                return;
            }
            _last_send_at = t;
        }
        if (seams_.conversation_waiting_to_send && seams_.conversation_waiting_to_send() &&
            seams_.conversation_send_now) {
            seams_.conversation_send_now();
        } else {
            _release_modifiers();
            if (seams_.send_enter) seams_.send_enter();
        }
        high();
        app_.set_status("отправлено");
        _listen_again();
    } else if (cmd == "cancel") {
        bool bylo = seams_.conversation_cancel_send ? seams_.conversation_cancel_send() : false;
        if (!bylo) {
            low();
            app_.set_status("готов");
        }
        _listen_again();
    } else if (cmd == "undo") {
        auto last = seams_.last_paste_at ? seams_.last_paste_at() : std::nullopt;
        if (!last || app_.clock().now() - *last > 30) {
            app_.notify("Отменять нечего — давно ничего не вставляли");
            low();
            _listen_again();
            return;
        }
        _release_modifiers();
        if (seams_.send_ctrl_key) seams_.send_ctrl_key(VK_Z);
        low();
        app_.set_status("удалено");
        _listen_again();
    } else if (cmd == "tg_otvet") {
        auto chat = seams_.tg_last_chat ? seams_.tg_last_chat() : std::nullopt;
        if (!chat) {
            app_.notify("Пока нечего отвечать: сообщений из Телеграма не было.");
            app_.set_status("готов");
            _listen_again();
            return;
        }
        std::string otvet = otvet_posle_komandy(skazano);
        if (!otvet.empty()) {
            high();
            if (seams_.tg_send) seams_.tg_send(*chat, otvet);
            app_.set_status("готов");
            _listen_again();
            return;
        }
        {
            std::lock_guard lock(mu_);
            _tg_otvechaem = *chat;
        }
        high();
        app_.set_status("говорите ответ — уйдёт в Телеграм");
        _hint("Говорите ответ — отправлю в Телеграм", 4.0);
        app_.toggle_mode = true;
        dikt_.start_recording();
    } else if (cmd == "newline") {
        _release_modifiers();
        if (seams_.send_enter) seams_.send_enter();
        app_.set_status("готов");
        _listen_again();
    } else if (cmd == "listen") {
        if (!seams_.return_to_spot || !seams_.return_to_spot()) {
            app_.notify("Не помню, куда писать — поставьте курсор мышкой и нажмите микрофон");
            low();
            _listen_again();
            return;
        }
        log("Команда «слушай»: вернулся на место");
        if (seams_.discard_prebuffer) seams_.discard_prebuffer();
        app_.toggle_mode = true;
        dikt_._dictate_translate = _translate_wanted();
        dikt_.start_recording();
        app_.notify("Слушаю — говорите");
    }
}

// ---- продолжение диктовки ----

bool Slushanie::_translate_wanted() {
    try {
        return panel().translate_on();
    } catch (...) {
        return false;
    }
}

void Slushanie::_continue_recording() {
    if (app_.recording || app_.speaking) return;
    app_.toggle_mode = true;
    dikt_._dictate_translate = _translate_wanted();
    dikt_._pre_vzyat_vsyo = true;
    dikt_.start_recording();
}

// ---- скорость чтения ----

int Slushanie::_rate_to(int cur, int nov) {
    if (nov == cur) return cur;
    Config& cfg = app_.cfg();
    cfg.set("rate", int_to_rate(nov));
    try {
        cfg.save();
    } catch (const std::exception& e) {
        log_error("Настройки не сохранились:", e.what());
    }
    log("Скорость речи: " + int_to_rate(cur) + " → " + int_to_rate(nov));
    app_.set_status("скорость чтения " + int_to_rate(nov));
    return nov;
}

int Slushanie::change_rate(int step) {
    int cur = rate_to_int(app_.cfg().get("rate"));
    return _rate_to(cur, std::clamp(cur + step, RATE_MIN, RATE_MAX));
}

int Slushanie::change_rate(std::string_view step) {
    int cur = rate_to_int(app_.cfg().get("rate"));
    if (step == "reset") return _rate_to(cur, 0);
    int n = 0;
    try {
        n = std::stoi(std::string(step));
    } catch (...) {
        return cur;
    }
    return _rate_to(cur, std::clamp(cur + n, RATE_MIN, RATE_MAX));
}

}  // namespace lad
