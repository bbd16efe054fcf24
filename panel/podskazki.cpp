// Плавающая панель: подсказки над панелью, их выучивание, отсчёт
// автоотправки, столбец языков — меню, обмен, шаг колесом.
#include <algorithm>
#include <cmath>

#include "core/log.h"
#include "panel/float_panel.h"
#include "ui/tk.h"
#include "ui/vid/risunok.h"

namespace lad {
namespace {

const char* TIP_FG = "#1b2430";
constexpr double TIP_ALPHA = 0.93;
const char* TIP_KEY = "#fdfeff";
constexpr int TIP_LEARNED = 5;
constexpr int NEDAVNIH = 5;

std::string i2s(int v) {
    return std::to_string(v);
}

}  // namespace

bool FloatPanel::_tip_needed(const std::string& kind) {
    Config& cfg = s_.app.cfg();
    if (!cfg.get_bool("tips_enabled", true)) return false;
    Json used = cfg.get("tips_used");
    if (!used.is_object() || !used.contains(kind) || !used[kind].is_number()) return true;
    return used[kind].get<double>() < TIP_LEARNED;
}

void FloatPanel::_tip_used(const std::string& kind) {
    Config& cfg = s_.app.cfg();
    Json used = cfg.get("tips_used");
    if (!used.is_object()) used = Json::object();
    // Не число — считается невыученным и начинается заново.
    int n = used.contains(kind) && used[kind].is_number() ? static_cast<int>(used[kind].get<double>()) : 0;
    if (n >= TIP_LEARNED) return;
    used[kind] = n + 1;
    cfg.set("tips_used", used);
    sohranit();
}

void FloatPanel::_tip_paint(const std::string& text) {
    ui::Tk& t = tk();
    const int tw = std::stoi(t.call({"font", "measure", "lad_panel_tip", text}));
    const int lh = std::stoi(t.call({"font", "metrics", "lad_panel_tip", "-linespace"}));
    const int w = tw + 22, h = lh + 10;
    const std::string c = TIP + ".c";
    t.call({TIP, "configure", "-width", i2s(w), "-height", i2s(h)});
    t.call({c, "configure", "-width", i2s(w), "-height", i2s(h)});
    t.call({c, "delete", "all"});
    // Пилюля: вчетверо крупнее и уменьшена фильтром Ланцоша; за углами — цвет-ключ.
    auto cv = [](const char* hx) { return *vid::razobrat_cvet(hx); };
    vid::Izobrazhenie img = vid::pryam_risunok(w, h, h / 2.0, cv("#f5f6f4"), cv("#c9cfc9"), 1, cv(TIP_KEY));
    const std::string foto = "lad_panel_tip_foto";
    if (std::find(foto_.begin(), foto_.end(), foto) == foto_.end()) {
        t.call({"image", "create", "photo", foto});
        foto_.push_back(foto);
    }
    t.call({foto, "blank"});
    t.photo_put(foto, img.rgba.data(), img.w, img.h);
    t.call({c, "create", "image", "0", "0", "-anchor", "nw", "-image", foto});
    t.call({c, "create", "text", i2s(w / 2), i2s(h / 2), "-text", text, "-fill", TIP_FG, "-font",
            "lad_panel_tip"});
    tip_text_ = text;
}

void FloatPanel::_tip_show(int x_root, int y_root, const std::string& text, const std::string& side) {
    try {
        ui::Tk& t = tk();
        std::string est;
        const bool zhivo = tip_est_ && t.try_call({"winfo", "exists", TIP}, &est) && est == "1";
        if (!zhivo) {
            t.try_call({"destroy", TIP});
            tip_est_ = false;
            int dpi = s_.okno.dpi_sistemy();
            if (dpi <= 0) dpi = 96;
            const int pt = std::max(9, static_cast<int>(std::lround(9.5 * std::max(1.0, dpi / 96.0))));
            t.try_call({"font", "create", "lad_panel_tip", "-family", "Segoe UI", "-size", i2s(pt)});
            t.call(
                {"toplevel", TIP, "-background", TIP_KEY, "-borderwidth", "0", "-highlightthickness", "0"});
            t.call({"wm", "withdraw", TIP});
            t.call({"wm", "overrideredirect", TIP, "1"});
            t.try_call({"wm", "attributes", TIP, "-topmost", "1"});
            t.try_call({"wm", "attributes", TIP, "-alpha", "0"});
            t.call({"canvas", TIP + ".c", "-background", TIP_KEY, "-highlightthickness", "0", "-borderwidth",
                    "0"});
            t.call({"place", TIP + ".c", "-x", "0", "-y", "0"});
            tip_text_.clear();
        }
        if (text != tip_text_) _tip_paint(text);
        // Место: над точкой (низ подсказки на y) или слева от неё.
        t.call({"update", "idletasks"});
        const int w = std::stoi(t.call({"winfo", "reqwidth", TIP}));
        const int h = std::stoi(t.call({"winfo", "reqheight", TIP}));
        int x = side == "left" ? x_root - w : x_root - w / 2;
        int y = side == "left" ? y_root - h / 2 : y_root - h;
        const platform::Pryamougolnik v = s_.ekrany.ekrany().virtualnyi;
        if (v.w > 0) {
            x = std::max(v.x + 2, std::min(x, v.x + v.w - w - 2));
            y = std::max(y, v.y + 2);
        }
        t.call({"wm", "geometry", TIP, "+" + i2s(x) + "+" + i2s(y)});
        if (!zhivo) {
            t.call({"wm", "deiconify", TIP});
            t.call({"update", "idletasks"});
            tip_est_ = true;
            _make_noactivate(TIP);
            // Цвет-ключ за углами: на X11 — вырезанная форма окна.
            std::string id;
            if (t.try_call({"winfo", "id", TIP}, &id)) {
                platform::WindowId top = s_.okno.verhnee(std::stoull(id, nullptr, 0));
                s_.okno.skruglit(top, w, h, h / 2, nullptr);
            }
            tip_fade(1);
        }
    } catch (const std::exception&) {
        // Окно подсказки не создалось: подсказки нет, сообщать не о чем.
        tk_call({"destroy", TIP});
        tip_est_ = false;
    }
}

void FloatPanel::tip_fade(int step) {
    if (!tip_est_) return;
    const double a = std::min(TIP_ALPHA, 0.22 * step);
    tk_call({"wm", "attributes", TIP, "-alpha", std::to_string(a)});
    if (a < TIP_ALPHA) taymer(16, [this, step] { tip_fade(step + 1); });
}

void FloatPanel::_tip_at(int cx, const std::string& text, const std::string& kind) {
    if (!visible_) return;
    if (!kind.empty() && !_tip_needed(kind)) {
        _tip_hide();
        return;
    }
    auto m = s_.okno.mesto(win_.load());
    const int left = m ? m->x : x_, top = m ? m->y : y_;
    _tip_show(left + cx, top - 4, text, "top");
}

void FloatPanel::_tip_hide() {
    if (tip_est_) tk_call({"destroy", TIP});
    tip_est_ = false;
    tip_text_.clear();
}

void FloatPanel::_tip_timer(unsigned& gen, int ms) {
    const unsigned moy = ++gen;
    taymer(ms, [this, &gen, moy] {
        if (gen == moy) _tip_hide();
    });
}

void FloatPanel::show_hint(const std::string& text, double secs, const std::string& side) {
    if (!visible_) return;
    auto m = s_.okno.mesto(win_.load());
    const int left = m ? m->x : x_, top = m ? m->y : y_;
    if (side == "left")
        _tip_show(left - 6, top + r_.vysota / 2, text, "left");
    else
        _tip_show(left + r_.shirina / 2, top - 4, text, "top");
    _tip_timer(hint_gen_, static_cast<int>(secs * 1000));
}

void FloatPanel::show_countdown(double left) {
    if (!visible_) return;
    if (left <= 0) {
        _tip_hide();
        return;
    }
    _tip_at(r_.shirina / 2,
            "Отправляю через " + i2s(static_cast<int>(std::lround(left))) + " — скажите «отмена»");
}

void FloatPanel::show_update_bubble(double secs) {
    if (update_ver_.empty() || !visible_) return;
    _tip_at(r_.PAD + r_.GRIP + r_.SOC / 2,
            "Есть обновление " + update_ver_ + " — нажмите монетки и «Обновить»");
    _tip_timer(hint_gen_, static_cast<int>(secs * 1000));
}

// ---- Языки ----

std::vector<std::string> FloatPanel::nedavnie(const std::string& who) {
    std::vector<std::string> v;
    Json j = s_.app.cfg().get(who == "mine" ? "nedavnie_mine" : "nedavnie_theirs");
    if (j.is_array())
        for (const auto& e : j)
            if (e.is_string()) v.push_back(e.get<std::string>());
    return v;
}

void FloatPanel::_set_lang(const std::string& code, const std::string& who) {
    Config& cfg = s_.app.cfg();
    const bool mine = who == "mine";
    cfg.set(mine ? "nedavnie_mine" : "nedavnie_theirs", panel::zapomnit_yazyk(nedavnie(who), code));
    panel::Para p = panel::vybrat_yazyk({s_.deystviya.lang_mine(), s_.deystviya.lang_theirs()}, code, mine);
    cfg.set("lang_mine", p.mine);
    cfg.set("lang_theirs", p.theirs);
    cfg.set("translate_to", p.theirs);
    sohranit();
    _paint_langs();
}

void FloatPanel::_swap_langs() {
    Config& cfg = s_.app.cfg();
    const std::string mine = s_.deystviya.lang_mine(), theirs = s_.deystviya.lang_theirs();
    cfg.set("nedavnie_mine", panel::zapomnit_yazyk(nedavnie("mine"), theirs));
    cfg.set("nedavnie_theirs", panel::zapomnit_yazyk(nedavnie("theirs"), mine));
    cfg.set("lang_mine", theirs);
    cfg.set("lang_theirs", mine);
    cfg.set("translate_to", mine);
    sohranit();
    _paint_langs();
}

void FloatPanel::_yazyk_shag(const std::string& who, int shag) {
    const double now = s_.app.clock().now();
    const bool mine = who == "mine";
    const std::string cur = mine ? s_.deystviya.lang_mine() : s_.deystviya.lang_theirs();
    const std::string other = mine ? s_.deystviya.lang_theirs() : s_.deystviya.lang_mine();
    // Пока колесо крутят, кольцо держит свой порядок.
    if (kolco_who_ != who || now - kolco_t_ >= 8.0) kolco_ = panel::kolco_yazykov(nedavnie(who), cur, other);
    kolco_who_ = who;
    kolco_t_ = now;
    auto nov = panel::shag_kolca(kolco_, cur, shag);
    if (kolco_.size() >= 2 && !nov) return;
    if (nov) {
        panel::Para p =
            panel::vybrat_yazyk({s_.deystviya.lang_mine(), s_.deystviya.lang_theirs()}, *nov, mine);
        Config& cfg = s_.app.cfg();
        cfg.set("lang_mine", p.mine);
        cfg.set("lang_theirs", p.theirs);
        cfg.set("translate_to", p.theirs);
        sohranit();
        _paint_langs();
    }
    _yazyk_tip(who);
}

void FloatPanel::_yazyk_tip(const std::string& who) {
    auto z = seredina_zony("lang");
    if (!z) return;
    _tip_at((*z)[0], _lang_short(who));
    _tip_timer(lang_gen_, 2200);
}

std::string FloatPanel::_over_lang(int x, int y) {
    std::string a, b;
    if (!tk_call({C, "bbox", "lang_mine"}, &a) || !tk_call({C, "bbox", "lang_theirs"}, &b)) return "";
    auto va = tk().split_list(a), vb = tk().split_list(b);
    if (va.size() != 4 || vb.size() != 4) return "";
    int ta[4], tb[4];
    for (int i = 0; i < 4; ++i) ta[i] = std::stoi(va[i]), tb[i] = std::stoi(vb[i]);
    const int dx = std::max(8, (ta[2] - ta[0]) / 2), dy = std::max(6, (ta[3] - ta[1]) / 2);
    const int x0 = std::min(ta[0], tb[0]) - dx, x1 = std::max(ta[2], tb[2]) + dx;
    const int y0 = std::min(ta[1], tb[1]) - dy, y1 = std::max(ta[3], tb[3]) + dy;
    if (x < x0 || x > x1 || y < y0 || y > y1) return "";
    return y <= (ta[3] + tb[1]) / 2.0 ? "mine" : "theirs";
}

void FloatPanel::_lang_menu(const std::string& who) {
    auto tablica = s_.deystviya.yazyki();
    if (tablica.empty() || !visible_) return;
    zakryt_menyu();
    ui::Tk& t = tk();
    static unsigned nomer = 0;
    const std::string m = W + ".m" + std::to_string(++nomer);
    const bool mine = who == "mine";
    const std::string cur = mine ? s_.deystviya.lang_mine() : s_.deystviya.lang_theirs();
    t.call({"menu", m, "-tearoff", "0"});
    t.call({m, "add", "command", "-label", mine ? "Мой язык:" : "Язык собеседника:", "-state", "disabled"});
    t.call({m, "add", "separator"});
    auto komanda = [&](std::function<void()> fn) {
        std::string k = t.command(std::move(fn), "lad_panel");
        komandy_.push_back(k);
        return k;
    };
    for (const auto& [code, name] : tablica) {
        std::string c = code;
        t.call({m, "add", "command", "-label", (code == cur ? "• " : "    ") + name, "-command",
                komanda([this, c, who] { _set_lang(c, who); })});
    }
    t.call({m, "add", "separator"});
    auto korotkoe = [](const std::string& code) {
        auto it = LANG_SHORT().find(code);
        return it == LANG_SHORT().end() ? std::string("?") : it->second;
    };
    t.call({m, "add", "command", "-label",
            "Поменять местами  (" + korotkoe(s_.deystviya.lang_mine()) + " ⇄ " +
                korotkoe(s_.deystviya.lang_theirs()) + ")",
            "-command", komanda([this] { _swap_langs(); })});
    // Справа от панели и над ней; не вышло — у указателя.
    int x = 0, y = 0;
    try {
        auto pm = s_.okno.mesto(win_.load());
        if (!pm) throw std::runtime_error("нет места панели");
        t.call({"update", "idletasks"});
        const int mw = std::stoi(t.call({"winfo", "reqwidth", m}));
        const int mh = std::stoi(t.call({"winfo", "reqheight", m}));
        const platform::Pryamougolnik v = s_.ekrany.ekrany().virtualnyi;
        x = std::min(pm->x + pm->w + 6, v.x + v.w - mw - 4);
        y = pm->y - mh >= v.y ? pm->y - mh : pm->y + pm->h + 4;
    } catch (const std::exception&) {
        s_.pointer.position(x, y);
    }
    menyu_ = m;
    // Меню закрылось (выбор или щелчок мимо, Esc): снять отметку и закрыть.
    t.call({"bind", m, "<Unmap>", komanda([this, m] {
                if (menyu_ == m) zakryt_menyu();
            })});
    set_menu_open(true);
    // Меню без захвата мыши и клавиатуры (захват увёл бы ввод из окна
    // пользователя): щелчок мимо меню и Esc ловятся сами.
    t.call({m, "post", i2s(x), i2s(y)});
    klavishi("menu", true);
    taymer(250, [this, m] { storozh_menyu(m); });
}

void FloatPanel::storozh_menyu(const std::string& m) {
    if (menyu_ != m) return;
    // Любая кнопка мыши, зажатая мимо меню, закрывает его (как щелчок мимо
    // обычного меню).
    platform::Pointer& p = s_.pointer;
    if (p.left_button_held() || p.right_button_held() || p.middle_button_held()) {
        int px = 0, py = 0;
        std::string x, y, w, h;
        const bool est = p.position(px, py) && tk_call({"winfo", "rootx", m}, &x) &&
                         tk_call({"winfo", "rooty", m}, &y) && tk_call({"winfo", "width", m}, &w) &&
                         tk_call({"winfo", "height", m}, &h);
        if (!est || px < std::stoi(x) || px >= std::stoi(x) + std::stoi(w) || py < std::stoi(y) ||
            py >= std::stoi(y) + std::stoi(h)) {
            zakryt_menyu();
            return;
        }
    }
    taymer(60, [this, m] { storozh_menyu(m); });
}

void FloatPanel::zakryt_menyu() {
    if (menyu_.empty()) return;
    const std::string m = menyu_;
    menyu_.clear();
    klavishi("menu", false);
    tk_call({m, "unpost"});
    set_menu_open(false);
    // Выбранная команда исполняется после закрытия меню: само меню — позже.
    taymer(400, [this, m] { tk_call({"destroy", m}); });
}

}  // namespace lad
