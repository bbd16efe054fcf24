// Плавающая панель: три ползунка, колесо мыши, клавиши «+»/«−» над
// плитками, пауза чтения и выключатель микрофона.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "panel/float_panel.h"
#include "ui/tk.h"

namespace lad {
namespace {

using panel::Polzunok;

std::string i2s(int v) {
    return std::to_string(v);
}
const char* TEG[] = {"s_verh", "s_pravyi", "s_levyi"};
const char* teg(Polzunok p) {
    return TEG[static_cast<int>(p)];
}
constexpr Polzunok VSE[] = {Polzunok::verh, Polzunok::pravyi, Polzunok::levyi};

}  // namespace

void FloatPanel::sohranit() {
    try {
        s_.app.cfg().save();
    } catch (const std::exception& e) {
        log_error("настройки не сохранились:", e.what());
    }
}

std::optional<Polzunok> FloatPanel::zona_polzunka(int x, int y) const {
    if (!visible_) return std::nullopt;
    const int T = pz_.T, H = r_.vysota;
    const auto& v = pz_.verh;
    if (x >= v.x0 - 6 && x <= v.x1 + 6 && y >= 0 && y <= v.y + T + 4) return Polzunok::verh;
    for (Polzunok p : {Polzunok::pravyi, Polzunok::levyi}) {
        const auto& d = panel::dorozhka(pz_, p);
        if (x >= d.x0 - 6 && x <= d.x1 + 6 && y >= d.y - T - 4 && y <= H) return p;
    }
    return std::nullopt;
}

void FloatPanel::_paint_slider(Polzunok p) {
    if (!visible_) return;
    const auto& d = panel::dorozhka(pz_, p);
    const double v = p == Polzunok::pravyi && s_.app.cfg().get("auto_send_sec").is_string()
                         ? panel::AVTO_VYKL
                         : s_.app.cfg().get_num(panel::klyuch(p), 0);
    const int x = panel::x_iz_znacheniya(p, d, v);
    const std::string t = teg(p);
    tk_call({C, "coords", t + "_proshli", i2s(d.x0), i2s(d.y), i2s(std::max(x, d.x0 + 1)), i2s(d.y)});
    tk_call({C, "coords", t + "_ruchka", i2s(x - pz_.r), i2s(d.y - pz_.r), i2s(x + pz_.r), i2s(d.y + pz_.r)});
}

void FloatPanel::_slider_set(Polzunok p, int x) {
    const auto& d = panel::dorozhka(pz_, p);
    const double v = panel::znachenie_iz_x(p, d, x);
    Config& cfg = s_.app.cfg();
    if (p == Polzunok::verh)
        cfg.set(panel::klyuch(p), v);
    else
        cfg.set(panel::klyuch(p), static_cast<int>(v));
    sohranit();
    _paint_slider(p);
    _tip_at((d.x0 + d.x1) / 2, panel::tekst_polzunka(p, v));
}

void FloatPanel::zona_polzunka_dvizhenie(int x, int y) {
    if (tyanem_) {
        _slider_set(*tyanem_, x);
        return;
    }
    auto z = zona_polzunka(x, y);
    if (z == polzunok_pod_ukazatelem_) return;
    polzunok_pod_ukazatelem_ = z;
    if (z) {
        tk_call({C, "configure", "-cursor", "sb_h_double_arrow"});
        const auto& d = panel::dorozhka(pz_, *z);
        double v = *z == Polzunok::pravyi && s_.app.cfg().get("auto_send_sec").is_string()
                       ? panel::AVTO_VYKL
                       : s_.app.cfg().get_num(panel::klyuch(*z), 0);
        _tip_at((d.x0 + d.x1) / 2, panel::tekst_polzunka(*z, v));
    } else {
        tk_call({C, "configure", "-cursor", ""});
        _tip_hide();
    }
}

void FloatPanel::_pauza_shag(int shag) {
    Config& cfg = s_.app.cfg();
    const double old = cfg.get_num("auto_stop_sec", 0);
    const double nov = panel::pauza_shag(old, shag);
    if (std::abs(nov - old) < 0.01) return;
    cfg.set("auto_stop_sec", nov);
    sohranit();
    log("Пауза до остановки записи: " + panel::korotko(old, '.') + " → " + panel::korotko(nov, '.') + " с");
    _paint_slider(Polzunok::verh);
    if (auto c = seredina_plitki("mic")) {
        _tip_at((*c)[0], panel::pauza_tip(nov));
        _tip_timer(pauza_gen_, 2000);
    }
}

void FloatPanel::_wheel(int x, int y, int delta) {
    if (!visible_ || delta == 0) return;
    const int shag = delta > 0 ? 1 : -1;
    std::string who = _over_lang(x, y);
    if (!who.empty()) {
        _yazyk_shag(who, shag);
        return;
    }
    auto v_plitke = [&](const std::string& name) {
        for (const auto& p : plitki_)
            if (p.name == name) return x >= p.x && x < p.x + r_.BTN && y >= p.y && y < p.y + r_.BTN;
        return false;
    };
    if (v_plitke("mic")) {
        _pauza_shag(shag);
    } else if (v_plitke("speak")) {
        int rate = s_.deystviya.change_rate(10 * shag);
        if (auto c = seredina_plitki("speak")) {
            _tip_at((*c)[0], panel::rate_tip(rate, false));
            _tip_timer(rate_gen_, 2000);
        }
    }
}

bool FloatPanel::klavishi_vklyucheny(const std::string& tile) const {
    return hook_ && hook_tile_ == tile;
}

void FloatPanel::klavishi(const std::string& tile, bool on) {
    // Открытое меню ловит только Esc (скан-код 1): закрыть без выбора.
    const std::vector<int> kody = tile == "menu" ? std::vector<int>{1} : std::vector<int>{13, 78, 12, 74};
    if (!on) {
        if (hook_ && hook_tile_ == tile) {
            hook_->stop();
            for (int sc : kody) hook_->ungrab(sc);
            hook_.reset();
            hook_tile_.clear();
        }
        return;
    }
    if (hook_) klavishi(hook_tile_, false);
    std::unique_ptr<platform::KeyboardHook> h =
        s_.klaviatura ? s_.klaviatura() : platform::make_keyboard_hook();
    const bool rate = tile == "speak";
    std::string err;
    for (int sc : kody) {
        std::string e = h->grab(sc, {platform::GrabKey{{sc}}}, true);
        if (!e.empty() && err.empty()) err = e;
    }
    if (err.empty()) {
        // Поток перехвата только ставит шаг в очередь окон.
        if (tile == "menu")
            err = h->start([this](const platform::KeyEvent& ev) {
                if (ev.scan_code != 1) return false;
                if (ev.down) s_.app.post_ui([this] { zakryt_menyu(); });
                return true;
            });
        else
            err = h->start([this, rate](const platform::KeyEvent& ev) {
                const int shag = panel::shag_klavishi(ev.scan_code);
                if (!shag) return false;
                if (ev.down)
                    s_.app.post_ui([this, rate, shag] {
                        if (!visible_) return;
                        if (!rate) {
                            _pauza_shag(shag);
                            return;
                        }
                        int r = s_.deystviya.change_rate(10 * shag);
                        if (auto c = seredina_plitki("speak")) {
                            _tip_at((*c)[0], panel::rate_tip(r, true));
                            _tip_timer(rate_gen_, 2000);
                        }
                    });
                return true;
            });
    }
    if (!err.empty()) {
        for (int sc : kody) h->ungrab(sc);
        if (tile != "menu")
            log_error(rate ? "Клавиши скорости не подключились:" : "Клавиши паузы не подключились:", err);
        return;
    }
    hook_ = std::move(h);
    hook_tile_ = tile;
    if (tile != "menu") taymer(300, [this, tile] { klavishi_storozh(tile); });
}

void FloatPanel::klavishi_storozh(const std::string& tile) {
    if (!klavishi_vklyucheny(tile)) return;
    auto m = s_.okno.mesto(win_.load());
    auto c = seredina_plitki(tile);
    auto p = s_.okna.pointer();
    const int h = r_.BTN / 2;
    const bool nad = m && c && p && p->x >= m->x + (*c)[0] - h && p->x < m->x + (*c)[0] + h &&
                     p->y >= m->y + (*c)[1] - h && p->y < m->y + (*c)[1] + h;
    if (!visible_ || !nad) {
        klavishi(tile, false);
        return;
    }
    taymer(300, [this, tile] { klavishi_storozh(tile); });
}

void FloatPanel::_znachok_dinamika(bool pauza) {
    if (!visible_) return;
    bool ok = tk_call({C, "itemconfigure", "i_speak", "-state", pauza ? "hidden" : "disabled"});
    ok = tk_call({C, "itemconfigure", "i_pause", "-state", pauza ? "disabled" : "hidden"}) && ok;
    if (!ok) log_error("Значок паузы не сменился:", "нет значка на плитке");
}

void FloatPanel::_wheel_reset() {
    PanelDeystviya& d = s_.deystviya;
    try {
        if (!d.speaking()) {
            show_hint("Сейчас ничего не читается", 2.0);
            return;
        }
        if (d.na_pauze()) {
            d.prodolzhit_chtenie();
            na_pauze_ = false;
            log("Чтение продолжено с того же места");
            show_hint("Читаю дальше", 1.5);
            _znachok_dinamika(false);
            set_state("speak");
        } else {
            d.pauza_chteniya();
            na_pauze_ = true;
            log("Чтение на паузе");
            show_hint("Пауза. Правая кнопка — продолжить", 3.0);
            _znachok_dinamika(true);
            set_state("pause");
        }
    } catch (const std::exception& e) {
        log_error("Пауза не вышла:", e.what());
    }
}

void FloatPanel::_mikrofon_pereklyuchit() {
    _tip_hide();
    const double now = s_.app.clock().now();
    const double dt = now - posl_pravyi_mic_;
    posl_pravyi_mic_ = now;
    if (dt < 0.5) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", dt);
        log(std::string("Микрофон: второе нажатие через ") + buf + " с — не считаю");
        return;
    }
    Config& cfg = s_.app.cfg();
    const bool vykl = !cfg.get_bool("mikrofon_vyklyuchen", false);
    cfg.set("mikrofon_vyklyuchen", vykl);
    sohranit();
    PanelDeystviya& d = s_.deystviya;
    if (vykl) {
        try {
            if (d.recording()) d.stop_recording();
        } catch (const std::exception& e) {
            log_error("Микрофон выключен, но запись не остановилась:", e.what());
        }
        d.ne_slushat("микрофон выключен");
        set_state("idle");
        s_.app.set_status("микрофон выключен");
        s_.app.beep(392, 140);
        show_hint("Микрофон выключен. Правая кнопка — включить", 3.0);
    } else {
        s_.app.set_status("готов");
        s_.app.beep(587, 90);
        show_hint("Микрофон включён", 2.0);
    }
    log(std::string("Микрофон ") + (vykl ? "ВЫКЛЮЧЕН человеком" : "включён обратно"));
    _paint_mikrofon();
}

void FloatPanel::_paint_mikrofon() {
    if (!visible_) return;
    tk_call({C, "delete", "mic_cross"});
    Plitka* p = plitka("mic");
    if (!p || !s_.app.cfg().get_bool("mikrofon_vyklyuchen", false)) return;
    const int B = r_.BTN;
    const int o = std::max(3, static_cast<int>(0.18 * B));
    // Крестик не ловит мышь: плитка под ним остаётся живой.
    tk_call({C, "create", "line", i2s(p->x + o), i2s(p->y + o), i2s(p->x + B - o), i2s(p->y + B - o), "-fill",
             "#c0504d", "-width", i2s(std::max(2, static_cast<int>(0.09 * B))), "-capstyle", "round", "-tags",
             "mic_cross", "-state", "disabled"});
}

}  // namespace lad
