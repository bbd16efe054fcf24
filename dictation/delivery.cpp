#include "dictation/delivery.h"

#include <cstdio>
#include <exception>

#include "core/log.h"
#include "text/text.h"

namespace lad {
namespace {

const char* const PODSKAZKA_BUFER =
    "Подсказка: надиктованное и переведённое всегда остаётся в буфере обмена.\n"
    "Если текст не вставился сам — поставьте курсор и нажмите Ctrl+V. "
    "А Win+V открывает историю буфера, там ничего не теряется.";
const char* const KURSOR_NE_V_POLE = "Курсор не в поле ввода — текст уйдёт в буфер";
const char* const NE_TUDA = "Не туда попало? Текст в буфере — Ctrl+V";
constexpr int PASTE_HINT_MAX = 60;
// Щелчок человека свежее этого — возвращать курсор не нужно.
constexpr double SVEZHIY_SHCHELCHOK = 20.0;

std::string tochka(const std::optional<platform::Point>& p) {
    if (!p) return "нет";
    return "(" + std::to_string(p->x) + ", " + std::to_string(p->y) + ")";
}

}  // namespace

Dostavka::Dostavka(AppServices& app, Klaviatura& klaviatura, Bufer_& bufer, platform::OknaSistemy& okna,
                   DostavkaSeams seams)
    : app_(app), klav_(klaviatura), bufer_(bufer), okna_(okna), seams_(std::move(seams)) {}

Dostavka::~Dostavka() {
    fon_.join_all();
}

void Dostavka::output_text(const std::string& text, bool period) {
    Config& cfg = app_.cfg();
    std::string t = text;
    if (period && cfg.get_bool("auto_period", true)) t = text::add_period(t);
    if (cfg.get_bool("trailing_space", true)) t += ' ';
    if (!cfg.get_bool("paste", true)) {
        bufer_.copy(t, "доставка текста");
        _clipboard_hint_once();
        return;
    }
    klav_.force_release_modifiers();
    bufer_.copy(t, "доставка текста");
    app_.clock().sleep(0.05);
    if (!klav_.send_ctrl_key(platform::vk::V)) log("Ctrl+V не ушла — текст остался в буфере");
    app_.clock().sleep(0.15);
    remember_spot();
    {
        std::lock_guard lock(mu_);
        last_paste_at_ = app_.clock().now();
    }
    _clipboard_hint_once();
    _check_paste_landed(t);
}

void Dostavka::_clipboard_hint_once() {
    Json bylo = app_.cache_get("clipboard_hint_shown");
    if (bylo.is_boolean() && bylo.get<bool>()) return;
    app_.cache_set("clipboard_hint_shown", true);
    app_.notify(PODSKAZKA_BUFER);
}

void Dostavka::_check_paste_landed(const std::string&) {
    if (!app_.cfg().get_bool("paste_warn", true)) return;
    Json n = app_.cache_get("paste_hint_count");
    long long skolko = n.is_number_integer() ? n.get<long long>() : 0;
    if (skolko >= PASTE_HINT_MAX) return;
    app_.cache_set("paste_hint_count", skolko + 1);
    PanelLink* p = &panel();
    AppServices* app = &app_;
    _v_fone([p, app] {
        app->clock().sleep(0.35);
        try {
            if (!p->visible()) return;
            app->post_ui([p] {
                try {
                    p->show_hint(NE_TUDA);
                } catch (const std::exception& e) {
                    log_error("подсказка о буфере не показалась:", e.what());
                }
            });
        } catch (const std::exception& e) {
            log_error("подсказка о буфере не показалась:", e.what());
        }
    });
}

void Dostavka::_podskazka(const std::string& text, double secs) {
    PanelLink* p = &panel();
    if (!p->visible()) return;
    app_.post_ui([p, text, secs] { p->show_hint(text, secs); });
}

void Dostavka::_warn_nowhere_to_type() {
    Config& cfg = app_.cfg();
    if (!cfg.get_bool("paste_warn", true) || !cfg.get_bool("paste", true)) return;
    _v_fone([this] {
        try {
            platform::WindowId w = okna_.foreground();
            if (!w || okna_.is_own(w)) return;
            if (okna_.desktop_or_taskbar(w)) {
                log("Запись начата, а активен рабочий стол — предупреждаю");
                if (seams_.warn_chirp) seams_.warn_chirp();
                _podskazka(KURSOR_NE_V_POLE, 5);
                return;
            }
            platform::GuiThreadInfo gi = okna_.gui_thread_info(w);
            if (gi.ok && !gi.has_focus) {
                log("Запись начата, а в окне нет поля ввода — подсказываю");
                _podskazka(KURSOR_NE_V_POLE, 4);
            }
        } catch (const std::exception& e) {
            log_error("проверка «куда писать» не удалась:", e.what());
        }
    });
}

void Dostavka::remember_spot() {
    try {
        platform::WindowId w = okna_.foreground();
        if (w && seams_.panel_window && w == seams_.panel_window())
            w = seams_.panel_prev_foreground ? seams_.panel_prev_foreground() : 0;
        if (!w || okna_.is_own(w)) return;  // прежнее место остаётся
        std::optional<platform::Point> p;
        platform::GuiThreadInfo gi = okna_.gui_thread_info(w);
        if (gi.ok && gi.caret) p = platform::Point{gi.caret->x + 2, gi.caret->y - 4};
        std::lock_guard lock(mu_);
        spot_ = MestoVstavki{w, p, app_.clock().now()};
    } catch (const std::exception& e) {
        log_error("Не удалось запомнить место вставки:", e.what());
    }
}

bool Dostavka::return_to_spot() {
    try {
        Clock& clock = app_.clock();
        if (seams_.last_click_at) {
            std::optional<double> c = seams_.last_click_at();
            if (c && clock.now() - *c < SVEZHIY_SHCHELCHOK) {
                log("Возврат не нужен: человек сам поставил курсор");
                return true;
            }
        }
        std::optional<MestoVstavki> m = spot();
        if (!m) {
            platform::WindowId fg = okna_.foreground();
            if (fg && !okna_.is_own(fg)) {
                log("Возврат: места не запомнено, пишу в текущее окно");
                return true;
            }
            log("Возврат: места не запомнено и активно своё окно");
            return false;
        }
        if (!okna_.exists(m->window)) {
            log("Возврат: окно уже закрыто");
            return false;
        }
        log_line("Возврат в окно " + lad::quoted(cut_text(okna_.title(m->window), 120)) + ", точка " +
                 tochka(m->point));
        okna_.activate(m->window);
        clock.sleep(0.15);
        if (m->point) {
            // Щелчок — только если под точкой всё то же окно: иначе он попал
            // бы в чужое окно, которое теперь лежит поверх или на том месте.
            if (okna_.window_at(*m->point) != m->window) {
                log("Возврат: под точкой уже другое окно — только поднял окно, не щёлкаю");
                return true;
            }
            std::optional<platform::Point> bylo = okna_.pointer();
            okna_.move_pointer(*m->point);
            clock.sleep(0.05);
            okna_.left_button(true);
            clock.sleep(0.03);
            okna_.left_button(false);
            clock.sleep(0.06);
            if (bylo) okna_.move_pointer(*bylo);
        }
        return true;
    } catch (const std::exception& e) {
        log_error("Не удалось вернуться к месту вставки:", e.what());
        return false;
    }
}

std::optional<double> Dostavka::last_paste_at() const {
    std::lock_guard lock(mu_);
    return last_paste_at_;
}

std::optional<MestoVstavki> Dostavka::spot() const {
    std::lock_guard lock(mu_);
    return spot_;
}

void Dostavka::_v_fone(std::function<void()> fn) {
    fon_.start(std::move(fn));
}

void Dostavka::dozhdatsya_fona() {
    fon_.wait_idle();
}

}  // namespace lad
