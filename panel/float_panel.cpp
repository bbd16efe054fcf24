#include "panel/float_panel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "ui/tk.h"
#include "ui/vid/risunok.h"

namespace lad {
namespace {

const char* MUTED = "#6b776f";
const char* ZELYONYI = "#1d5c3f";
const char* C_TR = "#f2a44a";
const char* C_LISTEN = "#37a05a";
const char* C_THINK = "#e08a2e";
const char* C_WAIT = "#7a86d8";

struct Look {
    const char* fill;
    const char* outline;
};
const Look NORMAL{"#eef1ed", "#e3e6e2"};
const Look HOVER{"#dfe4de", "#c9cfc9"};
const Look ACTIVE{"#fdebd4", "#f2a44a"};

struct StateLook {
    const char* tile;
    const char* colour;
};
// Состояние → плитка и её цвет.
const std::map<std::string, StateLook>& STATE_LOOK() {
    static const std::map<std::string, StateLook> t = {
        {"idle", {"", ""}},
        {"busy", {"", ""}},
        {"rec", {"mic", C_LISTEN}},
        {"busy_mic", {"mic", C_THINK}},
        {"wait_cmd", {"mic", C_WAIT}},
        {"speak", {"speak", C_LISTEN}},
        {"pause", {"speak", MUTED}},
        {"busy_speak", {"speak", C_THINK}},
        {"busy_screen", {"screen", C_THINK}},
    };
    return t;
}

std::string hex(int r, int g, int b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", r, g, b);
    return buf;
}

// Канал v цвета сдвигается к белому: 255 − (255 − v) × dolya, с отбрасыванием дробной части.
std::string k_belomu(const std::string& col, double dolya) {
    unsigned v = std::stoul(col.substr(1), nullptr, 16);
    auto ch = [dolya](unsigned c) { return static_cast<int>(255 - (255 - static_cast<int>(c)) * dolya); };
    return hex(ch((v >> 16) & 255), ch((v >> 8) & 255), ch(v & 255));
}

std::string n2s(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    return buf;
}
std::string i2s(int v) {
    return std::to_string(v);
}

// Значки на сетке 24 × 24. Виды: L — отрезок, R — скруглённый
// прямоугольник (x0 y0 x1 y1 r), A — дуга (рамка, начало и конец по часовой
// от направления на 3 часа), P — многоугольник контуром, F — залитый
// многоугольник, B — залитый прямоугольник, O — окружность контуром,
// W — окружность с белой заливкой.
// D — залитый круг; у фигуры может быть своя толщина (в единицах сетки) и свой цвет.
struct Shape {
    char vid;
    std::vector<double> v;
    double tolshchina = 0;
    const char* cvet = nullptr;
};
const std::map<std::string, std::vector<Shape>>& ICONS() {
    static const std::map<std::string, std::vector<Shape>> t = {
        {"mic",
         {{'R', {9.5, 4, 14.5, 13, 2.5}},
          {'A', {6.5, 5.5, 17.5, 16.5, 0, 180}},
          {'L', {12, 16.5, 12, 19}},
          {'L', {9, 19.5, 15, 19.5}}}},
        {"speak", {{'P', {4, 9, 8, 9, 13, 5, 13, 19, 8, 15, 4, 15}}, {'A', {13, 7, 21, 17, -60, 60}}}},
        {"pause", {{'B', {7, 5, 10.5, 19}}, {'B', {14, 5, 17.5, 19}}}},
        {"translate",
         {{'L', {4, 6, 12, 6}},
          {'L', {8, 4, 8, 6}},
          {'L', {6, 7, 4, 13}},
          {'L', {5, 8, 10, 13}},
          {'L', {13, 20, 17, 11}},
          {'L', {17, 11, 21, 20}},
          {'L', {14.5, 17, 19.5, 17}}}},
        {"screen",
         {{'L', {4, 9, 4, 5}},
          {'L', {4, 5, 8, 5}},
          {'L', {16, 5, 20, 5}},
          {'L', {20, 5, 20, 9}},
          {'L', {20, 15, 20, 19}},
          {'L', {20, 19, 16, 19}},
          {'L', {8, 19, 4, 19}},
          {'L', {4, 19, 4, 15}},
          {'L', {9, 12, 15, 12}}}},
        {"telegram", {{'F', {3, 12, 21, 4, 16, 20, 11, 14.5}}, {'F', {9.5, 15.5, 13, 16.5, 9.5, 20}}}},
        {"talk",
         {{'R', {3, 5, 15, 13, 3}},
          {'L', {6, 13, 6, 16.5}},
          {'L', {6, 16.5, 9.5, 13}},
          {'R', {11, 11, 21, 18, 2.5}},
          {'L', {18, 18, 18, 20.5}},
          {'L', {18, 20.5, 15, 18}}}},
        {"sound_on", {{'P', {5, 9, 9, 9, 13, 5, 13, 19, 9, 15, 5, 15}}, {'A', {12, 8, 19, 16, -60, 60}}}},
        {"sound_off",
         {{'P', {5, 9, 9, 9, 13, 5, 13, 19, 9, 15, 5, 15}}, {'L', {15, 9, 20, 15}}, {'L', {20, 9, 15, 15}}}},
        {"book",
         {{'L', {12, 7, 12, 18}},
          {'L', {12, 7, 5, 8.5}},
          {'L', {5, 8.5, 5, 17}},
          {'L', {5, 17, 12, 18}},
          {'L', {12, 7, 19, 8.5}},
          {'L', {19, 8.5, 19, 17}},
          {'L', {19, 17, 12, 18}}}},
        {"cart", {{'O', {1.5, 5, 15.5, 19}}, {'W', {8.5, 5, 22.5, 19}}}},
        {"logo",
         {{'O', {2.2, 2.6, 19.0, 19.4}, 1.7},
          {'F', {6.0, 17.4, 4.8, 23.0, 10.6, 19.0}},
          {'D', {3.6, 4.0, 17.6, 18.0}, 0, "#ffffff"},
          {'D', {6.35, 7.75, 8.85, 10.25}},
          {'D', {12.15, 7.75, 14.65, 10.25}},
          {'A', {6.4, 7.4, 14.8, 15.4, 25, 155}, 1.5},
          {'L', {16.6, 3.0, 16.6, 8.4}, 1.9, "#6fbf3a"},
          {'L', {19.4, 1.0, 19.4, 10.2}, 1.9, "#6fbf3a"},
          {'L', {22.2, 3.6, 22.2, 7.8}, 1.9, "#6fbf3a"}}},
    };
    return t;
}

// Точки скруглённого прямоугольника (по часовой, от верха правого угла).
std::vector<std::pair<double, double>> tochki_skrugleniya(double x0, double y0, double x1, double y1,
                                                          double r) {
    std::vector<std::pair<double, double>> pts;
    r = std::max(0.0, std::min(r, std::min(x1 - x0, y1 - y0) / 2));
    const double cx[4] = {x1 - r, x1 - r, x0 + r, x0 + r};
    const double cy[4] = {y0 + r, y1 - r, y1 - r, y0 + r};
    const double start[4] = {-90, 0, 90, 180};
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i <= 6; ++i) {
            double a = (start[c] + 15.0 * i) * M_PI / 180.0;
            pts.emplace_back(cx[c] + r * std::cos(a), cy[c] + r * std::sin(a));
        }
    }
    return pts;
}

}  // namespace

const std::map<std::string, std::string>& FloatPanel::LANG_SHORT() {
    static const std::map<std::string, std::string> t = {
        {"eng_Latn", "EN"}, {"ukr_Cyrl", "UA"}, {"rus_Cyrl", "RU"}, {"ara_Arab", "AR"}, {"ind_Latn", "ID"},
        {"jpn_Jpan", "JA"}, {"zho_Hans", "中"}, {"kor_Hang", "KO"}, {"deu_Latn", "DE"}, {"hin_Deva", "HI"},
        {"fra_Latn", "FR"}, {"vie_Latn", "VI"}, {"spa_Latn", "ES"}, {"tha_Thai", "TH"}, {"ita_Latn", "IT"},
        {"nld_Latn", "NL"}, {"tur_Latn", "TR"}, {"ces_Latn", "CS"}, {"por_Latn", "PT"}, {"pol_Latn", "PL"},
    };
    return t;
}

std::optional<std::string> FloatPanel::sostoyanie_ot_znachka(Icon img, const std::string& tekushchee) {
    switch (img) {
        case Icon::REC:
            return "rec";
        case Icon::SPEAK:
            return "speak";
        case Icon::BUSY:
            if (tekushchee == "busy_speak" || tekushchee == "busy_mic" || tekushchee == "busy_screen")
                return std::nullopt;
            return "busy";
        default:
            return "idle";
    }
}

FloatPanel::FloatPanel(Svyazi s) : s_(std::move(s)) {
    if (!s_.screen) s_.screen = [] { return platform::screen_size(); };
    translate_on_ = s_.app.cfg().get_bool("perevod_vklyuchen", false);
}

FloatPanel::~FloatPanel() {
    stop_ = true;
    std::vector<Potok> p;
    {
        std::lock_guard lock(potoki_mu_);
        p.swap(potoki_);
    }
    for (auto& t : p)
        if (t.t.joinable()) t.t.join();
}

ui::Tk& FloatPanel::tk() {
    ui::Tk* t = s_.tk();
    if (!t) throw ui::TclError("окна ещё не подняты");
    return *t;
}

bool FloatPanel::tk_call(const std::vector<std::string>& words, std::string* res) {
    ui::Tk* t = s_.tk();
    return t && t->try_call(words, res);
}

void FloatPanel::taymer(int ms, std::function<void()> fn) {
    std::weak_ptr<unsigned> tok = pokolenie_;
    unsigned gen = *pokolenie_;
    auto id = std::make_shared<unsigned long>(0);
    *id = tk().after(ms, [this, tok, gen, id, fn = std::move(fn)] {
        auto p = tok.lock();
        if (!p) return;
        taymery_.erase(std::remove(taymery_.begin(), taymery_.end(), *id), taymery_.end());
        if (*p != gen || !visible_) return;
        try {
            fn();
        } catch (const std::exception& e) {
            log_error("Ошибка таймера панели:", e.what());
        }
    });
    taymery_.push_back(*id);
}

std::string FloatPanel::bind(const std::string& tag, const std::string& event, std::function<void()> fn) {
    std::string name = tk().command(std::move(fn), "lad_panel");
    komandy_.push_back(name);
    tk().call({C, "bind", tag, event, name});
    return name;
}

std::string FloatPanel::bind_xy(const std::string& tag, const std::string& event,
                                std::function<void(int, int)> fn, const std::string& podstanovka) {
    std::string name = tk().command(
        [fn = std::move(fn)](const std::vector<std::string>& a) {
            if (a.size() >= 2) fn(std::atoi(a[0].c_str()), std::atoi(a[1].c_str()));
            return std::string();
        },
        "lad_panel");
    komandy_.push_back(name);
    // Без тега — привязка всего холста.
    if (tag.empty())
        tk().call({"bind", C, event, name + " " + podstanovka});
    else
        tk().call({C, "bind", tag, event, name + " " + podstanovka});
    return name;
}

FloatPanel::Plitka* FloatPanel::plitka(const std::string& name) {
    for (auto& p : plitki_)
        if (p.name == name) return &p;
    return nullptr;
}

std::vector<std::string> FloatPanel::plitki() const {
    std::vector<std::string> v;
    for (const auto& p : plitki_) v.push_back(p.name);
    return v;
}

std::optional<std::array<int, 2>> FloatPanel::seredina_plitki(const std::string& tile) const {
    for (const auto& p : plitki_)
        if (p.name == tile) return std::array<int, 2>{p.x + r_.BTN / 2, p.y + r_.BTN / 2};
    return std::nullopt;
}

std::optional<std::array<int, 2>> FloatPanel::seredina_zony(const std::string& zona) const {
    if (!visible_) return std::nullopt;
    const double k = drawn_scale_;
    const int sx = r_.PAD + r_.GRIP;
    const int lang_x =
        r_.PAD + r_.GRIP + r_.SOC + r_.GAP + static_cast<int>(plitki_.size()) * (r_.BTN + r_.GAP);
    const int ly = std::max(std::max(7, static_cast<int>(0.235 * r_.BTN)), static_cast<int>(0.26 * r_.BTN));
    if (zona == "close") return std::array<int, 2>{r_.PAD + r_.GRIP / 2, r_.SLIDER + static_cast<int>(8 * k)};
    if (zona == "drag")
        return std::array<int, 2>{r_.PAD + r_.GRIP / 2, r_.SLIDER + (static_cast<int>(17 * k) + r_.BTN) / 2};
    if (zona == "coins") return std::array<int, 2>{sx + r_.SOC / 2, r_.SLIDER + r_.BTN / 4};
    if (zona == "face") return std::array<int, 2>{sx + r_.SOC / 2, r_.SLIDER + 3 * r_.BTN / 4};
    if (zona == "lang") return std::array<int, 2>{lang_x + r_.LANG / 2, r_.SLIDER + ly};
    if (zona == "lang_theirs") return std::array<int, 2>{lang_x + r_.LANG / 2, r_.SLIDER + r_.BTN - ly};
    if (zona == "book") return std::array<int, 2>{lang_x + r_.LANG + r_.EXTRA / 2, r_.SLIDER + ly};
    if (zona == "sound") return std::array<int, 2>{lang_x + r_.LANG + r_.EXTRA / 2, r_.SLIDER + r_.BTN - ly};
    return std::nullopt;
}

double FloatPanel::_scale() {
    panel::VhodMasshtaba v;
    platform::WindowId w = win_.load();
    if (w && s_.okno.pokazano(w)) v.dpi_okna = s_.okno.dpi_okna(w);
    v.dpi_sistemy = s_.okno.dpi_sistemy();
    if (v.dpi_sistemy <= 0) v.dpi_sistemy = 96;
    v.zapomnennyi = okno_scale_;
    platform::ScreenSize e = s_.screen();
    v.shirina_mm = e.width_mm;
    v.shirina_tochek = e.width_px;
    v.panel_scale = s_.app.cfg().get_num("panel_scale", 1.0);
    panel::Masshtab m = panel::masshtab(v);
    if (m.zapomnit > 0) okno_scale_ = m.zapomnit;
    return m.k;
}

std::string FloatPanel::plastina(int w, int h, int r, const std::string& fill, const std::string& outline) {
    const std::string klyuch = i2s(w) + "x" + i2s(h) + " " + i2s(r) + " " + fill + " " + outline;
    if (auto it = plastiny_.find(klyuch); it != plastiny_.end()) return it->second;
    // Вчетверо крупнее и вниз фильтром Ланцоша; за углами — белый фон панели.
    auto cv = [](const std::string& hx) { return vid::razobrat_cvet(hx).value_or(vid::Cvet{255, 255, 255}); };
    vid::Izobrazhenie img = vid::pryam_risunok(w, h, r, cv(fill), cv(outline), 1, cv("#ffffff"));
    const std::string foto = "lad_panel_plast_" + i2s(static_cast<int>(plastiny_.size()));
    ui::Tk& t = tk();
    t.call({"image", "create", "photo", foto});
    foto_.push_back(foto);
    t.photo_put(foto, img.rgba.data(), img.w, img.h);
    plastiny_[klyuch] = foto;
    return foto;
}

void FloatPanel::rounded(int x0, int y0, int x1, int y1, int r, const std::string& fill,
                         const std::string& outline, const std::string& tag) {
    tk().call({C, "create", "image", i2s(x0), i2s(y0), "-anchor", "nw", "-image",
               plastina(x1 - x0 + 1, y1 - y0 + 1, r, fill, outline), "-tags", tag});
}

void FloatPanel::narisovat_ikonku(const std::string& icon, int cx, int cy, int size, const std::string& col,
                                  const std::string& tag) {
    auto it = ICONS().find(icon);
    if (it == ICONS().end() || size <= 0) return;
    const std::string klyuch = "ic " + icon + " " + i2s(size) + " " + col;
    std::string foto;
    if (auto f = plastiny_.find(klyuch); f != plastiny_.end()) {
        foto = f->second;
    } else {
        // Прозрачный квадрат вчетверо (лицо — в восемь раз) крупнее, вниз фильтром Ланцоша.
        const int S = icon == "logo" ? 8 : 4;
        const double g = S * size / 24.0;
        const double t_def = S * std::max(2, static_cast<int>(1.9 * size / 24.0));
        vid::Holst h(S * size, S * size);
        const vid::Cvet c0 = vid::razobrat_cvet(col).value_or(vid::Cvet{});
        auto tochki_dugi = [&](double x0, double y0, double x1, double y1, double a, double b) {
            std::vector<std::pair<double, double>> pts;
            const double cxx = (x0 + x1) / 2 * g, cyy = (y0 + y1) / 2 * g, rx = (x1 - x0) / 2 * g,
                         ry = (y1 - y0) / 2 * g;
            const int n = std::max(8, static_cast<int>(std::abs(b - a) / 6));
            for (int i = 0; i <= n; ++i) {
                // По часовой от направления на 3 часа (ось y — вниз).
                const double u = (a + (b - a) * i / n) * M_PI / 180.0;
                pts.emplace_back(cxx + rx * std::cos(u), cyy + ry * std::sin(u));
            }
            return pts;
        };
        for (const auto& sh : it->second) {
            const auto& v = sh.v;
            const vid::Cvet c = sh.cvet ? *vid::razobrat_cvet(sh.cvet) : c0;
            const double t = sh.tolshchina > 0 ? std::max(1.0, std::round(sh.tolshchina * g / S)) * S : t_def;
            std::vector<std::pair<double, double>> pts;
            switch (sh.vid) {
                case 'L':
                    h.lomanaya({{v[0] * g, v[1] * g}, {v[2] * g, v[3] * g}}, t, c);
                    break;
                case 'R': {
                    pts = tochki_skrugleniya(v[0] * g, v[1] * g, v[2] * g, v[3] * g, v[4] * g);
                    pts.push_back(pts.front());
                    h.lomanaya(pts, t, c);
                    break;
                }
                case 'A':
                    h.lomanaya(tochki_dugi(v[0], v[1], v[2], v[3], v[4], v[5]), t, c);
                    break;
                case 'P':
                case 'F':
                    for (std::size_t i = 0; i + 1 < v.size(); i += 2)
                        pts.emplace_back(v[i] * g, v[i + 1] * g);
                    if (sh.vid == 'F') {
                        h.mnogougolnik(pts, c);
                    } else {
                        pts.push_back(pts.front());
                        h.lomanaya(pts, t, c);
                    }
                    break;
                case 'B':
                    h.pryam(v[0] * g, v[1] * g, v[2] * g - 1, v[3] * g - 1, 0, c);
                    break;
                case 'D':
                    h.ellips(v[0] * g, v[1] * g, v[2] * g - 1, v[3] * g - 1, c);
                    break;
                case 'W':
                    h.ellips(v[0] * g, v[1] * g, v[2] * g - 1, v[3] * g - 1, vid::Cvet{255, 255, 255});
                    [[fallthrough]];
                case 'O':
                    h.lomanaya(tochki_dugi(v[0], v[1], v[2], v[3], 0, 360), t, c);
                    break;
            }
        }
        vid::Izobrazhenie img = h.umenshit(size, size);
        foto = "lad_panel_plast_" + i2s(static_cast<int>(plastiny_.size()));
        tk().call({"image", "create", "photo", foto});
        foto_.push_back(foto);
        tk().photo_put(foto, img.rgba.data(), img.w, img.h);
        plastiny_[klyuch] = foto;
    }
    // Значок не ловит мышь: события получает подложка под ним.
    tk().call({C, "create", "image", i2s(cx - size / 2), i2s(cy - size / 2), "-anchor", "nw", "-image", foto,
               "-tags", tag, "-state", "disabled"});
}

void FloatPanel::plate_look(Plitka& p, const std::string& look) {
    const Look& l = look == "hover" ? HOVER : look == "active" ? ACTIVE : NORMAL;
    tk_call({C, "itemconfigure", p.plate, "-image", plastina(r_.BTN, r_.BTN, plate_r_, l.fill, l.outline)});
}

void FloatPanel::plate_colour(Plitka& p, const std::string& colour) {
    tk_call({C, "itemconfigure", p.plate, "-image",
             plastina(r_.BTN, r_.BTN, plate_r_, k_belomu(colour, 0.25), k_belomu(colour, 0.8))});
}

bool FloatPanel::busy_tile(const std::string& tile) {
    if (tile == "translate" && translate_on_) return true;
    if (tile == "telegram" && s_.deystviya.tg_na_svyazi() && s_.deystviya.tg_chitaem_vsluh()) return true;
    if (tile == "talk" && s_.deystviya.conv_active()) return true;
    auto it = STATE_LOOK().find(state_);
    return it != STATE_LOOK().end() && tile == it->second.tile;
}

void FloatPanel::show() {
    if (visible_) {
        podnyat_esli_nado();
        return;
    }
    ui::Tk& t = tk();
    // Остатки прежнего окна (неудачный показ) убираются.
    t.try_call({"destroy", W});
    // 2. Окно без рамки и заголовка: override-redirect до первого показа.
    t.call({"toplevel", W, "-background", "#ffffff", "-borderwidth", "0", "-highlightthickness", "0"});
    t.call({"wm", "withdraw", W});
    t.call({"wm", "overrideredirect", W, "1"});
    t.try_call({"wm", "attributes", W, "-topmost", "1"});
    try {
        postroit();
    } catch (...) {
        zakryt_okno();
        throw;
    }
    // 15.
    s_.app.cfg().set("panel_shown", true);
    sohranit();
}

void FloatPanel::postroit() {
    ui::Tk& t = tk();
    ++*pokolenie_;
    state_ = "idle";
    plitki_.clear();
    blink_ = -1;
    // 3.
    const double k = _scale();
    drawn_scale_ = k;
    // 4.
    std::vector<std::string> names = {"mic", "speak", "screen", "translate"};
    Config& cfg = s_.app.cfg();
    if (cfg.get_bool("tg_vklyuchen", false)) names.push_back("telegram");
    if (cfg.get_bool("conversation_enabled", false)) names.push_back("talk");
    const int n = static_cast<int>(names.size());
    // 5.
    r_ = panel::razmery(k, n);
    const int Wd = r_.shirina, Ht = r_.vysota, TOP = r_.SLIDER, BTN = r_.BTN;
    t.call({"canvas", C, "-width", i2s(Wd), "-height", i2s(Ht), "-background", "#ffffff",
            "-highlightthickness", "0", "-borderwidth", "0"});
    t.call({"place", C, "-x", "0", "-y", "0"});
    // 6. Подложка всего окна.
    rounded(0, 0, Wd - 1, Ht - 1, r_.radius, "#ffffff", "#c9cfc9", "bg");
    // 7. Столбец ручки: крестик и точки перетаскивания.
    const int gx = r_.PAD + r_.GRIP / 2;
    const int ccy = TOP + static_cast<int>(8 * k);
    const int rz = static_cast<int>(8 * k);
    t.call({C, "create", "oval", i2s(gx - rz), i2s(ccy - rz), i2s(gx + rz), i2s(ccy + rz), "-fill", "#ffffff",
            "-outline", "", "-tags", "close"});
    const int d = static_cast<int>(4 * k);
    const std::string lw = i2s(std::max(1, static_cast<int>(1.6 * k)));
    for (int sgn : {1, -1})
        t.call({C, "create", "line", i2s(gx - d), i2s(ccy - sgn * d), i2s(gx + d), i2s(ccy + sgn * d),
                "-fill", "#8a93a3", "-width", lw, "-capstyle", "round", "-tags", "close_x", "-state",
                "disabled"});
    t.call({C, "create", "rectangle", i2s(r_.PAD), i2s(TOP + static_cast<int>(17 * k)), i2s(r_.PAD + r_.GRIP),
            i2s(TOP + BTN), "-fill", "#ffffff", "-outline", "", "-tags", "drag"});
    const int rd = std::max(1, static_cast<int>(1.4 * k));
    for (int i = 0; i < 3; ++i) {
        int y0 = TOP + static_cast<int>(22 * k) + i * static_cast<int>(6 * k);
        t.call({C, "create", "oval", i2s(gx - rd), i2s(y0), i2s(gx + rd), i2s(y0 + 2 * rd), "-fill",
                "#9aa3b2", "-outline", "#9aa3b2", "-state", "disabled"});
    }
    // 8. Ползунки: дорожка, концевые зоны, пройденная часть, ручка.
    pz_ = panel::polzunki(r_, k);
    for (panel::Polzunok pk : {panel::Polzunok::verh, panel::Polzunok::pravyi, panel::Polzunok::levyi}) {
        const auto& dz = panel::dorozhka(pz_, pk);
        const std::string tg = pk == panel::Polzunok::verh     ? "s_verh"
                               : pk == panel::Polzunok::pravyi ? "s_pravyi"
                                                               : "s_levyi";
        const std::string T = i2s(pz_.T), y = i2s(dz.y);
        t.call({C, "create", "line", i2s(dz.x0), y, i2s(dz.x1), y, "-fill", "#e6ebe5", "-width", T,
                "-capstyle", "round", "-state", "disabled"});
        t.call({C, "create", "line", i2s(dz.x0), y, i2s(dz.x0 + dz.snap), y, "-fill", "#dbe2da", "-width", T,
                "-capstyle", "round", "-state", "disabled"});
        t.call({C, "create", "line", i2s(dz.x1 - dz.snap), y, i2s(dz.x1), y, "-fill", "#dbe2da", "-width", T,
                "-capstyle", "round", "-state", "disabled"});
        t.call({C, "create", "line", i2s(dz.x0), y, i2s(dz.x0 + 1), y, "-fill", "#93bba6", "-width", T,
                "-capstyle", "round", "-tags", tg + "_proshli", "-state", "disabled"});
        t.call({C, "create", "oval", "0", "0", "1", "1", "-fill", "#ffffff", "-outline", "#93bba6", "-width",
                i2s(pz_.obvodka), "-tags", tg + "_ruchka", "-state", "disabled"});
    }
    // 9. Боковой столбец: монетки и лицо отзыва.
    const int sx = r_.PAD + r_.GRIP;
    const int soc_ic = std::max(13, static_cast<int>(0.4 * BTN));
    t.call({C, "create", "rectangle", i2s(sx), i2s(TOP), i2s(sx + r_.SOC), i2s(TOP + BTN / 2), "-fill",
            "#ffffff", "-outline", "", "-tags", "coins"});
    narisovat_ikonku("cart", sx + r_.SOC / 2, TOP + BTN / 4, soc_ic, update_ver_.empty() ? MUTED : "#2f9e63",
                     "coins_ic");
    t.call({C, "create", "rectangle", i2s(sx), i2s(TOP + BTN / 2), i2s(sx + r_.SOC), i2s(TOP + BTN), "-fill",
            "#ffffff", "-outline", "", "-tags", "face"});
    const int br = std::max(8, static_cast<int>(0.27 * BTN));
    const int fcx = sx + r_.SOC / 2, fcy = TOP + 3 * BTN / 4;
    t.call({C, "create", "oval", i2s(fcx - br), i2s(fcy - br), i2s(fcx + br), i2s(fcy + br), "-fill",
            "#f59e0b", "-outline", "", "-tags", "badge", "-state", help_badge_ ? "disabled" : "hidden"});
    narisovat_ikonku("logo", fcx, fcy, std::min(static_cast<int>(1.25 * soc_ic), BTN / 2 - 1), "#15201a",
                     "face_ic");
    // 10. Плитки.
    const int ic = std::max(12, static_cast<int>(std::lround(0.59 * BTN)));
    const int pr = plate_r_ = std::max(4, static_cast<int>(std::lround(0.2 * BTN)));
    static const std::map<std::string, std::string> TITLES = {
        {"mic", "Диктовать"},       {"speak", "Прочитать"},   {"screen", "С экрана"},
        {"translate", "Перевести"}, {"telegram", "Телеграм"}, {"talk", "Разговор без рук"}};
    for (int i = 0; i < n; ++i) {
        Plitka p;
        p.name = names[i];
        p.plate = "t_" + p.name;
        p.icon = "i_" + p.name;
        p.toggle = p.name == "translate" || p.name == "telegram" || p.name == "talk";
        p.title = TITLES.at(p.name);
        p.base_col = p.cur_col = p.name == "translate" ? C_TR : ZELYONYI;
        auto xy = panel::plitka_xy(r_, i);
        p.x = xy[0], p.y = xy[1];
        rounded(p.x, p.y, p.x + BTN - 1, p.y + BTN - 1, pr, NORMAL.fill, NORMAL.outline, p.plate);
        narisovat_ikonku(p.name, p.x + BTN / 2, p.y + BTN / 2, ic, p.base_col, p.icon);
        if (p.name == "speak") {
            narisovat_ikonku("pause", p.x + BTN / 2, p.y + BTN / 2, ic, p.base_col, "i_pause");
            t.call({C, "itemconfigure", "i_pause", "-state", "hidden"});
        }
        if (p.name == "telegram") {
            int r = std::max(6, static_cast<int>(0.26 * BTN));
            int cx = p.x + BTN - r - 1, cy = p.y + r + 1;
            t.call({C, "create", "oval", i2s(cx - r), i2s(cy - r), i2s(cx + r), i2s(cy + r), "-fill", C_TR,
                    "-outline", C_TR, "-tags", "tg_disc", "-state", "hidden"});
            t.call({"font", "create", "lad_panel_tg", "-family", "Segoe UI", "-size",
                    i2s(std::max(7, static_cast<int>(0.3 * BTN))), "-weight", "bold"});
            t.call({C, "create", "text", i2s(cx), i2s(cy), "-text", "", "-fill", "#ffffff", "-font",
                    "lad_panel_tg", "-tags", "tg_text", "-state", "hidden"});
        }
        plitki_.push_back(std::move(p));
    }
    // 11. Столбец языков и дополнительный столбец.
    const int lang_x = panel::plitka_xy(r_, n)[0];
    const int lf = std::max(7, static_cast<int>(0.235 * BTN));
    const int ly = std::max(lf, static_cast<int>(0.26 * BTN));
    const int lx = lang_x + r_.LANG / 2;
    t.call({"font", "create", "lad_panel_lang", "-family", "Segoe UI", "-size", i2s(lf), "-weight", "bold"});
    t.call({C, "create", "rectangle", i2s(lang_x), i2s(TOP), i2s(lang_x + r_.LANG), i2s(TOP + BTN / 2),
            "-fill", "#ffffff", "-outline", "", "-tags", "lang_up"});
    t.call({C, "create", "rectangle", i2s(lang_x), i2s(TOP + BTN / 2), i2s(lang_x + r_.LANG), i2s(TOP + BTN),
            "-fill", "#ffffff", "-outline", "", "-tags", "lang_down"});
    t.call({C, "create", "text", i2s(lx), i2s(TOP + ly), "-text", _lang_short("mine"), "-font",
            "lad_panel_lang", "-tags", "lang_mine", "-state", "disabled"});
    t.call({C, "create", "text", i2s(lx), i2s(TOP + BTN - ly), "-text", _lang_short("theirs"), "-font",
            "lad_panel_lang", "-tags", "lang_theirs", "-state", "disabled"});
    t.call({C, "create", "line", i2s(lang_x + 7), i2s(TOP + BTN / 2), i2s(lang_x + r_.LANG - 7),
            i2s(TOP + BTN / 2), "-fill", "#d8dee8", "-state", "disabled"});
    const int ex = lang_x + r_.LANG + r_.EXTRA / 2;
    const int ex0 = lang_x + r_.LANG;
    t.call({C, "create", "rectangle", i2s(ex0), i2s(TOP), i2s(ex0 + r_.EXTRA), i2s(TOP + BTN / 2), "-fill",
            "#ffffff", "-outline", "", "-tags", "book"});
    narisovat_ikonku("book", ex, TOP + ly, static_cast<int>(17 * k), ZELYONYI, "book_ic");
    t.call({C, "create", "rectangle", i2s(ex0), i2s(TOP + BTN / 2), i2s(ex0 + r_.EXTRA), i2s(TOP + BTN),
            "-fill", "#ffffff", "-outline", "", "-tags", "sound"});
    bool st = cfg.get_bool("speak_translation", true);
    narisovat_ikonku(st ? "sound_on" : "sound_off", ex, TOP + BTN - ly, static_cast<int>(17 * k),
                     st ? ZELYONYI : "#b0b6c2", "sound_ic");

    // Привязки: плитки, ручка, знаки.
    for (auto& p : plitki_) {
        std::string name = p.name;
        bind(p.plate, "<Enter>", [this, name] {
            if (auto* q = plitka(name)) _tile_hover(*q, true);
        });
        bind(p.plate, "<Leave>", [this, name] {
            if (auto* q = plitka(name)) _tile_hover(*q, false);
        });
        bind_xy(
            p.plate, "<ButtonPress-1>",
            [this, name](int x, int y) {
                // Невидимая зона ползунка лежит поверх края плитки.
                if (zona_polzunka(x, y)) return;
                if (auto* q = plitka(name)) na_plitku(*q, false);
            },
            "%x %y");
        bind(p.plate, "<ButtonPress-3>", [this, name] {
            if (auto* q = plitka(name)) na_plitku(*q, true);
        });
    }
    const int ccx = r_.PAD + r_.GRIP / 2;
    bind("close", "<Enter>", [this, ccx, ccy, k] {
        tk_call({C, "itemconfigure", "close_x", "-fill", "#c0483f"});
        tk_call({C, "configure", "-cursor", "hand2"});
        auto m = s_.okno.mesto(win_.load());
        if (m)
            _tip_show(m->x + ccx, m->y + ccy - static_cast<int>(6 * k),
                      "Убрать панель. Вернуть — щелчком по значку у часов");
    });
    bind("close", "<Leave>", [this] {
        tk_call({C, "itemconfigure", "close_x", "-fill", "#8a93a3"});
        tk_call({C, "configure", "-cursor", ""});
        _tip_hide();
    });
    bind("close", "<ButtonPress-1>", [this] {
        // Окно уходит после разбора события: команда, что сейчас исполняется, живёт до конца.
        tk().after(0, [this, tok = std::weak_ptr<unsigned>(pokolenie_)] {
            if (tok.lock()) _act_close_panel();
        });
    });
    bind("drag", "<Enter>", [this] { tk_call({C, "configure", "-cursor", "fleur"}); });
    bind("drag", "<Leave>", [this] { tk_call({C, "configure", "-cursor", ""}); });
    bind_xy("drag", "<ButtonPress-1>", [this](int x, int y) { _drag_start(x, y); });
    bind_xy("drag", "<B1-Motion>", [this](int x, int y) { _drag_move(x, y); });
    bind("drag", "<ButtonRelease-1>", [this] { _save_pos(); });
    const int scx = sx + r_.SOC / 2;
    bind("coins", "<Enter>", [this, scx] {
        if (!update_ver_.empty()) _tip_at(scx, "Есть обновление " + update_ver_ + " — нажмите и «Обновить»");
    });
    bind("coins", "<Leave>", [this] { _tip_hide(); });
    bind("coins", "<ButtonPress-1>", [this] {
        _tip_hide();
        s_.app.post_ui([this] { s_.deystviya.show_settings("Система"); });
    });
    bind("face", "<Enter>",
         [this, scx] { _tip_at(scx, help_badge_ ? "Вам ответили — нажмите" : "Помощь и отзыв"); });
    bind("face", "<Leave>", [this] { _tip_hide(); });
    bind("face", "<ButtonPress-1>", [this] {
        _tip_used("tellus");
        _tip_hide();
        s_.app.post_ui([this] { s_.deystviya.show_feedback_window(); });
    });
    bind("book", "<Enter>", [this, ex] { _tip_at(ex, "Своё слово: выделите ошибку и нажмите", "dict"); });
    bind("book", "<Leave>", [this] { _tip_hide(); });
    bind("book", "<ButtonPress-1>", [this] {
        _tip_used("dict");
        _tip_hide();
        s_.deystviya.dict_click();
    });
    bind("book", "<ButtonPress-3>", [this] {
        _tip_hide();
        s_.deystviya.dict_window();
    });
    auto sound_tip = [this, ex] {
        _tip_at(ex,
                s_.app.cfg().get_bool("speak_translation", true) ? "Дублировать перевод голосом"
                                                                 : "Перевод вставлять молча",
                "sound");
    };
    bind("sound", "<Enter>", sound_tip);
    bind("sound", "<Leave>", [this] { _tip_hide(); });
    bind("sound", "<ButtonPress-1>", [this, sound_tip] {
        _tip_used("sound");
        _toggle_speak_tr();
        sound_tip();
    });
    // Столбец языков: верхняя половина — мой язык, нижняя — собеседника.
    for (const char* who : {"mine", "theirs"}) {
        const std::string tg = std::string("lang_") + (who[0] == 'm' ? "up" : "down");
        const std::string w = who;
        bind(tg, "<Enter>",
             [this, lx, w] { _tip_at(lx, w == "mine" ? "Мой язык" : "Язык собеседника", "lang"); });
        bind(tg, "<Leave>", [this] { _tip_hide(); });
        bind(tg, "<ButtonPress-1>", [this, w] {
            _tip_used("lang");
            _tip_hide();
            _lang_menu(w);
        });
        bind(tg, "<ButtonPress-3>", [this] {
            _tip_hide();
            _swap_langs();
        });
    }
    // Ползунки: нажатие и перетаскивание по всему холсту (x — в точках окна).
    auto holst = [this](const std::string& event, std::function<void(int, int)> fn) {
        bind_xy("", event, std::move(fn), "%x %y");
    };
    holst("<Motion>", [this](int x, int y) { zona_polzunka_dvizhenie(x, y); });
    holst("<ButtonPress-1>", [this](int x, int y) {
        tyanem_ = zona_polzunka(x, y);
        if (tyanem_) _slider_set(*tyanem_, x);
    });
    holst("<B1-Motion>", [this](int x, int) {
        if (tyanem_) _slider_set(*tyanem_, x);
    });
    holst("<ButtonRelease-1>", [this](int, int) { tyanem_.reset(); });
    holst("<Leave>", [this](int x, int y) {
        if (!tyanem_ && polzunok_pod_ukazatelem_) zona_polzunka_dvizhenie(-100, -100);
    });
    // 14. Колесо мыши — на всё окно (X11: кнопки 4 и 5).
    std::string kol = tk().command(
        [this](const std::vector<std::string>& a) {
            if (a.size() >= 3)
                _wheel(std::atoi(a[0].c_str()), std::atoi(a[1].c_str()), std::atoi(a[2].c_str()));
            return std::string();
        },
        "lad_panel");
    komandy_.push_back(kol);
    tk().call({"bind", W, "<MouseWheel>", kol + " %x %y %D"});
    tk().call({"bind", W, "<Button-4>", kol + " %x %y 120"});
    tk().call({"bind", W, "<Button-5>", kol + " %x %y -120"});

    // 12.
    if (na_pauze_) {
        t.call({C, "itemconfigure", "i_speak", "-state", "hidden"});
        t.call({C, "itemconfigure", "i_pause", "-state", "disabled"});
    }
    if (translate_on_) {
        if (auto* p = plitka("translate")) plate_look(*p, "active");
    }
    _paint_langs();

    // 13. Место.
    platform::Ekrany e = s_.ekrany.ekrany();
    int x, y;
    Json pos = cfg.get("panel_pos");
    if (pos.is_array() && pos.size() == 2 && pos[0].is_number() && pos[1].is_number()) {
        x = pos[0].get<int>(), y = pos[1].get<int>();
    } else {
        auto m = panel::mesto_po_umolchaniyu(Wd, Ht, e);
        x = m[0], y = m[1];
    }
    auto f = panel::fit_to_monitor(x, y, Wd, Ht, e);
    t.call({"wm", "geometry", W, i2s(Wd) + "x" + i2s(Ht) + "+" + i2s(f[0]) + "+" + i2s(f[1])});
    x_ = f[0], y_ = f[1];
    t.call({"wm", "deiconify", W});
    t.call({"update", "idletasks"});
    visible_ = true;
    // 8, 12. Ползунки по настройкам и крестик выключенного микрофона.
    for (panel::Polzunok pk : {panel::Polzunok::verh, panel::Polzunok::pravyi, panel::Polzunok::levyi})
        _paint_slider(pk);
    _paint_mikrofon();
    win_ = s_.okno.verhnee(std::stoull(t.call({"winfo", "id", W}), nullptr, 0));
    taymer(10, [this] { _make_noactivate(W); });
    taymer(250, [this] { _proverit_razmer(); });
    taymer(50, [this] { postavit(x_, y_); });
    // 14.
    _round_window();
    taymer(80, [this] { _round_window(); });
    // 15. Слежение.
    posl_perednee_ = s_.okna.foreground();
    podpis_ = panel::podpis(e);
    taymer(1200, [this] { _keep_on_top(); });
    taymer(150, [this] { _watch_foreground(); });
    taymer(3000, [this] { _watch_screens(); });
}

void FloatPanel::postavit(int x, int y) {
    x_ = x, y_ = y;
    tk_call({"wm", "geometry", W, "+" + i2s(x) + "+" + i2s(y)});
}

void FloatPanel::zakryt_okno() {
    ++*pokolenie_;
    visible_ = false;
    win_ = 0;
    klavishi(hook_tile_, false);
    tip_est_ = false;
    tip_text_.clear();
    menyu_.clear();
    menu_open_ = false;
    tyanem_.reset();
    polzunok_pod_ukazatelem_.reset();
    ui::Tk* t = s_.tk();
    if (!t) return;
    // Таймеры окна уходят вместе с ним.
    for (auto id : taymery_) t->cancel_after(id);
    taymery_.clear();
    t->try_call({"destroy", W});
    // Картинки — после окна: удалённая картинка показанного элемента пустеет.
    for (const auto& f : foto_) t->try_call({"image", "delete", f});
    foto_.clear();
    plastiny_.clear();
    for (const char* f : {"lad_panel_lang", "lad_panel_tg", "lad_panel_tip"})
        t->try_call({"font", "delete", f});
    for (const auto& k : komandy_) t->delete_command(k);
    komandy_.clear();
    plitki_.clear();
}

void FloatPanel::hide() {
    _save_pos();
    zakryt_okno();
    s_.app.cfg().set("panel_shown", false);
    sohranit();
}

void FloatPanel::toggle() {
    if (visible_)
        hide();
    else
        show();
}

void FloatPanel::set_state(const std::string& state) {
    if (!visible_ || state == state_) return;
    state_ = state;
    auto it = STATE_LOOK().find(state);
    std::string tile = it != STATE_LOOK().end() ? it->second.tile : "";
    std::string colour = it != STATE_LOOK().end() ? it->second.colour : "";
    const bool conv = s_.deystviya.conv_active();
    const bool tg_busy = s_.deystviya.tg_na_svyazi() && s_.deystviya.tg_chitaem_vsluh();
    for (auto& p : plitki_) {
        if ((p.name == "translate" && translate_on_) || (p.name == "talk" && conv) ||
            (p.name == "telegram" && tg_busy))
            continue;
        plate_look(p, p.name == tile ? "active" : "normal");
    }
    for (auto& p : plitki_) {
        if (p.name == tile && !colour.empty()) {
            plate_colour(p, colour);
            p.cur_col = colour;
        } else if (p.cur_col != p.base_col) {
            plate_look(p, "normal");
            p.cur_col = p.base_col;
        }
    }
}

void FloatPanel::speak_pauza(bool na_pauze) {
    na_pauze_ = na_pauze;
    if (!visible_) return;
    // Плитка «прочитать»: знак паузы вместо динамика, пока чтение стоит.
    _znachok_dinamika(na_pauze);
    if (na_pauze)
        set_state("pause");
    else if (state_ == "pause")
        set_state("speak");
}

void FloatPanel::_tile_hover(Plitka& p, bool enter) {
    if (enter) {
        platform::WindowId fg = s_.okna.foreground();
        if (fg && fg != win_.load()) prev_hwnd_ = fg;
    }
    tk_call({C, "configure", "-cursor", enter ? "hand2" : ""});
    if (busy_tile(p.name)) {
        auto it = STATE_LOOK().find(state_);
        if (it != STATE_LOOK().end() && p.name == it->second.tile && *it->second.colour)
            plate_colour(p, it->second.colour);
        else
            plate_look(p, "active");
    } else {
        plate_look(p, enter ? "hover" : "normal");
    }
    // Микрофон и «прочитать»: клавиши «+»/«−» и подсказка значения.
    if (p.name == "mic" || p.name == "speak") {
        klavishi(p.name, enter);
        if (enter) {
            const int cx = p.x + r_.BTN / 2;
            if (p.name == "mic")
                _tip_at(cx, panel::pauza_tip(s_.app.cfg().get_num("auto_stop_sec", 0)));
            else
                _tip_at(cx, panel::rate_tip(rate_to_int(s_.app.cfg().get("rate")), true));
            return;
        }
    }
    if (enter)
        _tip_hover_plitki(p);
    else
        _tip_hide();
}

void FloatPanel::_tip_hover_plitki(Plitka& p) {
    std::string title = p.title;
    if (p.name == "telegram") {
        PanelDeystviya& d = s_.deystviya;
        int n = d.tg_nakopilos();
        if (!d.tg_na_svyazi())
            title = "Телеграм не подключён · нажмите, чтобы связаться";
        else if (n > 0)
            title = "Прочитать " + i2s(n) + " сообщ.";
        else if (d.tg_chitaem_vsluh())
            title = "Читаю сообщения вслух · нажмите, чтобы замолчать";
        else
            title = "Молчу · нажмите, чтобы читала вслух";
    }
    _tip_at(p.x + r_.BTN / 2, title, p.name);
}

void FloatPanel::na_plitku(Plitka& p, bool right) {
    PanelDeystviya& d = s_.deystviya;
    const std::string name = p.name;
    if (right) {
        if (name == "mic") _mikrofon_pereklyuchit();
        if (name == "speak") _wheel_reset();
        if (name == "telegram") {
            _tip_used(name);
            _tip_hide();
            _act_telegram();
        }
        if (name == "talk" && d.conv_active()) {
            std::string mode = d.conv_next_mic_mode();
            s_.app.notify("Разговор: " + mode);
            paint_conv();
        }
        return;
    }
    // Щелчок считается для подсказок и прячет подсказку.
    _tip_used(name);
    _tip_hide();
    if (name == "mic") {
        _run([this] { _act_dictate(); });
    } else if (name == "speak") {
        _run([this, &d] { translate_on_ ? d.translate_selection() : d.speak_selection(); });
    } else if (name == "screen") {
        _run([this, &d] { translate_on_ ? d.screenshot_translate() : d.screenshot_read(); });
    } else if (name == "translate") {
        _toggle_translate();
    } else if (name == "telegram") {
        _act_telegram();
    } else if (name == "talk") {
        d.conversation_toggle();
        paint_conv();
    }
}

void FloatPanel::_run(std::function<void()> action) {
    // Возврат фокуса: только если впереди сама панель (или никого) и окно,
    // что было впереди при входе указателя, ещё есть.
    const platform::WindowId panel = win_.load();
    const platform::WindowId fg = s_.okna.foreground();
    const platform::WindowId prev = prev_hwnd_.load();
    const bool vernut = prev && prev != panel && (fg == 0 || fg == panel);
    std::lock_guard lock(potoki_mu_);
    std::erase_if(potoki_, [](Potok& p) {
        if (!*p.gotov) return false;
        p.t.join();
        return true;
    });
    auto gotov = std::make_shared<std::atomic<bool>>(false);
    std::thread t([this, vernut, prev, gotov, action = std::move(action)] {
        try {
            if (vernut && s_.okna.exists(prev)) {
                s_.okna.activate(prev);
                std::this_thread::sleep_for(std::chrono::milliseconds(60));
            }
            action();
        } catch (const std::exception& e) {
            log_error("Ошибка действия панели:", e.what());
        }
        *gotov = true;
    });
    potoki_.push_back({std::move(t), std::move(gotov)});
}

void FloatPanel::_act_dictate() {
    // Поток возврата фокуса.
    const bool hold = s_.app.cfg().get_num("auto_stop_sec", 0) <= 0;
    s_.deystviya.panel_dictate(translate_on_, hold);
    if (!hold) return;
    while (!stop_ && s_.pointer.left_button_held())
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    if (s_.deystviya.recording()) s_.deystviya.stop_recording();
}

void FloatPanel::_toggle_translate() {
    translate_on_ = !translate_on_;
    s_.app.cfg().set("perevod_vklyuchen", translate_on_.load());
    sohranit();
    if (auto* p = plitka("translate")) plate_look(*p, translate_on_ ? "active" : "normal");
    _paint_langs();
}

void FloatPanel::_toggle_speak_tr() {
    Config& cfg = s_.app.cfg();
    bool on = !cfg.get_bool("speak_translation", true);
    cfg.set("speak_translation", on);
    sohranit();
    if (!visible_) return;
    auto z = seredina_zony("sound");
    tk_call({C, "delete", "sound_ic"});
    narisovat_ikonku(on ? "sound_on" : "sound_off", (*z)[0], (*z)[1], static_cast<int>(17 * drawn_scale_),
                     on ? ZELYONYI : "#b0b6c2", "sound_ic");
}

void FloatPanel::_act_telegram() {
    PanelDeystviya& d = s_.deystviya;
    if (!d.tg_na_svyazi())
        d.tg_svyazatsya_zanovo();
    else if (d.tg_nakopilos() > 0)
        d.tg_prochitat_nakopivsheesya();
    else
        d.tg_pereklyuchit_chtenie();
    _paint_telegram();
}

void FloatPanel::_paint_telegram() {
    if (!visible_) return;
    Plitka* p = plitka("telegram");
    if (!p) return;
    plate_look(*p, busy_tile("telegram") ? "active" : "normal");
    int n = s_.deystviya.tg_nakopilos();
    std::string state = n > 0 ? "disabled" : "hidden";
    tk_call({C, "itemconfigure", "tg_disc", "-state", state});
    tk_call({C, "itemconfigure", "tg_text", "-state", state, "-text", n > 0 ? i2s(n) : ""});
}

void FloatPanel::paint_conv() {
    if (!visible_) return;
    Plitka* p = plitka("talk");
    if (!p) return;
    PanelDeystviya& d = s_.deystviya;
    if (d.conv_active() && d.conv_unread()) {
        if (blink_ < 0) blink_step(0);
        return;
    }
    blink_ = -1;
    plate_look(*p, d.conv_active() ? "active" : "normal");
}

void FloatPanel::blink_step(int step) {
    Plitka* p = plitka("talk");
    if (!p) return;
    PanelDeystviya& d = s_.deystviya;
    if (!(d.conv_active() && d.conv_unread())) {
        blink_ = -1;
        plate_look(*p, d.conv_active() ? "active" : "normal");
        return;
    }
    blink_ = step;
    plate_look(*p, step % 2 ? "active" : "hover");
    taymer(600, [this, step] { blink_step(step + 1); });
}

void FloatPanel::mark_update(const std::string& ver) {
    update_ver_ = ver;
    if (!visible_) return;
    // Знак обновления: монетки зелёным.
    tk_call({C, "delete", "coins_ic"});
    auto z = seredina_zony("coins");
    narisovat_ikonku("cart", (*z)[0], (*z)[1], std::max(13, static_cast<int>(0.4 * r_.BTN)), "#2f9e63",
                     "coins_ic");
}

void FloatPanel::set_help_badge(bool gorit) {
    help_badge_ = gorit;
    if (visible_) tk_call({C, "itemconfigure", "badge", "-state", gorit ? "disabled" : "hidden"});
}

std::string FloatPanel::_lang_short(const std::string& who) {
    std::string code = who == "mine" ? s_.deystviya.lang_mine() : s_.deystviya.lang_theirs();
    auto it = LANG_SHORT().find(code);
    return it == LANG_SHORT().end() ? "??" : it->second;
}

void FloatPanel::_paint_langs() {
    if (!visible_ && plitki_.empty()) return;
    const char* col = translate_on_ ? C_TR : MUTED;
    tk_call({C, "itemconfigure", "lang_mine", "-fill", col, "-text", _lang_short("mine")});
    tk_call({C, "itemconfigure", "lang_theirs", "-fill", col, "-text", _lang_short("theirs")});
}

void FloatPanel::_act_close_panel() {
    _tip_hide();
    hide();
    Config& cfg = s_.app.cfg();
    if (!cfg.get_bool("panel_close_hint_shown", false)) {
        cfg.set("panel_close_hint_shown", true);
        sohranit();
        s_.app.notify(
            "Панель убрана. Вернуть — щелчок по значку программы у часов, рядом с часами внизу справа.");
    }
    s_.deystviya.tray_menu_refresh();
}

void FloatPanel::_proverit_razmer() {
    try {
        if (!visible_ || drawn_scale_ <= 0) return;
        double old = drawn_scale_;
        double now = _scale();
        if (now > old + 0.1) {
            log("Панель вышла мелкой (масштаб " + n2s(old) + "), перерисовываю в " + n2s(now));
            zakryt_okno();
            s_.app.post_ui([this] {
                try {
                    show();
                } catch (const std::exception& e) {
                    log_error("не удалось перестроить панель:", e.what());
                }
            });
        }
    } catch (const std::exception& e) {
        log_error("размер панели не проверился:", e.what());
    }
}

void FloatPanel::_make_noactivate(const std::string& win) {
    try {
        std::string id;
        if (!tk_call({"winfo", "id", win}, &id)) throw std::runtime_error("нет окна " + win);
        platform::WindowId inner = std::stoull(id, nullptr, 0);
        platform::WindowId top = s_.okno.verhnee(inner);
        std::string err;
        // Панель без менеджера: фокус ей и так никто не даёт; окнам под
        // менеджером — признак «не брать ввод».
        if (!s_.okno.ne_aktiviruemoe(top, &err)) throw std::runtime_error(err);
    } catch (const std::exception& e) {
        log_error("не удалось сделать панель неактивируемой:", e.what());
    }
}

void FloatPanel::_round_window() {
    platform::WindowId w = win_.load();
    if (!visible_ || !w || r_.shirina <= 1 || r_.vysota <= 1) return;
    std::string err;
    if (!s_.okno.skruglit(w, r_.shirina, r_.vysota, r_.radius, &err))
        log_error("не удалось скруглить углы панели:", err);
}

bool FloatPanel::pokryta() {
    platform::WindowId w = win_.load();
    auto m = s_.okno.mesto(w);
    if (!m) return false;
    const int cx = m->x + m->w / 2, cy = m->y + m->h / 2;
    const int pts[6][2] = {{m->x + 6, cy}, {cx, cy}, {m->x + m->w - 6, cy},
                           {cx, m->y + 4}, {cx, cy}, {cx, m->y + m->h - 4}};
    for (const auto& p : pts)
        if (s_.okno.okno_v_tochke(p[0], p[1]) != w) return true;
    return false;
}

void FloatPanel::podnyat_esli_nado() {
    platform::WindowId w = win_.load();
    if (!w || menu_open_ || s_.deystviya.overlay_open()) return;
    if (!pokryta()) return;
    if (s_.okno.chuzhoy_polnoekrannyi_sverhu(w)) return;
    s_.okno.podnyat(w);
}

void FloatPanel::_keep_on_top() {
    if (menu_open_) {
        taymer(300, [this] { _keep_on_top(); });
        return;
    }
    podnyat_esli_nado();
    taymer(1200, [this] { _keep_on_top(); });
}

void FloatPanel::set_menu_open(bool open) {
    bool bylo = menu_open_;
    menu_open_ = open;
    // Меню закрылось: одна проверка сразу, без второй цепочки.
    if (bylo && !open && visible_) podnyat_esli_nado();
}

void FloatPanel::_watch_foreground() {
    platform::WindowId fg = s_.okna.foreground();
    if (fg != posl_perednee_) {
        posl_perednee_ = fg;
        if (!menu_open_) podnyat_esli_nado();
    }
    taymer(150, [this] { _watch_foreground(); });
}

void FloatPanel::_watch_screens() {
    platform::Ekrany e = s_.ekrany.ekrany();
    panel::Podpis p = panel::podpis(e);
    if (!podpis_ || !(p == *podpis_)) {
        podpis_ = p;
        auto f = panel::fit_to_monitor(x_, y_, r_.shirina, r_.vysota, e);
        if (f[0] != x_ || f[1] != y_) {
            log("Сменилось разрешение экрана — переставляю панель на [" + i2s(f[0]) + ", " + i2s(f[1]) + "]");
            postavit(f[0], f[1]);
            tk_call({"update", "idletasks"});
            _save_pos();
        }
    }
    taymer(3000, [this] { _watch_screens(); });
}

void FloatPanel::_drag_start(int x, int y) {
    drag_px_ = x, drag_py_ = y;
    drag_wx_ = x_, drag_wy_ = y_;
}

void FloatPanel::_drag_move(int x, int y) {
    platform::Ekrany e = s_.ekrany.ekrany();
    auto c = panel::drag_clamp(drag_wx_ + x - drag_px_, drag_wy_ + y - drag_py_, r_.shirina, r_.vysota, e);
    postavit(c[0], c[1]);
}

void FloatPanel::_save_pos() {
    if (!visible_) return;
    platform::WindowId w = win_.load();
    auto m = s_.okno.mesto(w);
    bool pokazano = m && s_.okno.pokazano(w);
    int x = m ? m->x : x_, y = m ? m->y : y_;
    if (!panel::mozhno_sohranit(pokazano, x, y, r_.shirina, r_.vysota, s_.ekrany.ekrany())) return;
    s_.app.cfg().set("panel_pos", Json::array({x, y}));
    sohranit();
}

void FloatPanel::place_near_panel(const std::string& win, int gap) {
    try {
        auto m = s_.okno.mesto(win_.load());
        if (!m) throw std::runtime_error("панель не показана");
        tk().call({"update", "idletasks"});
        int w = std::stoi(tk().call({"winfo", "reqwidth", win}));
        int h = std::stoi(tk().call({"winfo", "reqheight", win}));
        auto xy = panel::place_near_panel(*m, w, h, gap, s_.ekrany.ekrany());
        tk().call({"wm", "geometry", win, "+" + i2s(xy[0]) + "+" + i2s(xy[1])});
    } catch (const std::exception& e) {
        log_error("не удалось поставить окно у панели:", e.what());
    }
}

}  // namespace lad
