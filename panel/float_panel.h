// Плавающая панель: маленькое окно без рамки поверх всех окон с плитками
// главных дел (диктовать, прочитать, с экрана, перевести, Телеграм,
// разговор), столбцом языков и знаками сбоку. Никогда не берёт фокус:
// щелчок оставляет курсор и выделение в окне пользователя. Все методы — из
// потока окон; visible, translate_on, номер окна и _prev_hwnd — атомарные и
// читаются из любого потока.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/services.h"
#include "dictation/panel_link.h"
#include "panel/deystviya.h"
#include "panel/geometriya.h"
#include "panel/polzunki.h"
#include "platform/ekrany.h"
#include "platform/keyboard.h"
#include "platform/okna_sistemy.h"
#include "platform/okno_paneli.h"
#include "platform/pointer.h"
#include "platform/system.h"

namespace lad {
namespace ui {
class Tk;
}

class FloatPanel final : public PanelLink {
  public:
    struct Svyazi {
        std::function<ui::Tk*()> tk;  // мост окон (появляется при запуске)
        AppServices& app;
        PanelDeystviya& deystviya;
        platform::OknoPaneli& okno;
        platform::EkranyIstochnik& ekrany;
        platform::OknaSistemy& okna;
        platform::Pointer& pointer;
        std::function<platform::ScreenSize()> screen;  // пусто — platform::screen_size
        // Перехват клавиатуры для «+»/«−» над плитками; пусто — настоящий.
        std::function<std::unique_ptr<platform::KeyboardHook>()> klaviatura = {};
    };

    explicit FloatPanel(Svyazi s);
    ~FloatPanel() override;

    // PanelLink
    bool visible() override { return visible_.load(); }
    void set_state(const std::string& state) override;
    void show_hint(const std::string& text, double secs = 3.5, const std::string& side = "top") override;
    bool translate_on() override { return translate_on_.load(); }
    void speak_pauza(bool na_pauze) override;

    void show();
    void hide();
    void toggle();
    // Окно уходит, panel_shown не меняется (перестройка, выход).
    void zakryt_okno();

    void mark_update(const std::string& ver);
    void show_update_bubble(double secs = 8.0);
    void set_help_badge(bool gorit);
    void paint_conv();
    void _paint_telegram();
    void _paint_langs();
    std::string _lang_short(const std::string& who);
    void place_near_panel(const std::string& win, int gap = 10);
    void _make_noactivate(const std::string& win);
    void _keep_on_top();
    void set_menu_open(bool open);
    bool _menu_open() const { return menu_open_; }

    // Подсказки над панелью (одно окно на панель).
    void _tip_show(int x_root, int y_root, const std::string& text, const std::string& side = "top");
    // Над панелью по x точек окна; с видом — пока подсказка этого вида нужна.
    void _tip_at(int cx, const std::string& text, const std::string& kind = "");
    void _tip_hide();
    bool _tip_needed(const std::string& kind);
    void _tip_used(const std::string& kind);
    void show_countdown(double left);
    // Текст показанной подсказки; пусто — её нет.
    std::string tip_text() const { return tip_est_ ? tip_text_ : std::string(); }

    // Ползунки, колесо, клавиши, микрофон.
    void _slider_set(panel::Polzunok p, int x);
    void _paint_slider(panel::Polzunok p);
    void _wheel(int x, int y, int delta);
    void _pauza_shag(int shag);
    void _wheel_reset();
    void _znachok_dinamika(bool pauza);
    void _mikrofon_pereklyuchit();
    void _paint_mikrofon();
    panel::Polzunki polzunki() const { return pz_; }
    // Стоит ли перехват клавиш над плиткой ("speak" или "mic").
    bool klavishi_vklyucheny(const std::string& tile) const;

    // Языки.
    void _lang_menu(const std::string& who);
    void _set_lang(const std::string& code, const std::string& who);
    void _swap_langs();
    void _yazyk_shag(const std::string& who, int shag);
    std::string _over_lang(int x, int y);
    // Имя окна меню; пусто — меню не открыто.
    std::string menyu() const { return menyu_; }
    // Таймеры окна, что ещё ждут (после hide — ни одного).
    std::size_t taymerov() const { return taymery_.size(); }
    // Потоки действий, ещё не собранные.
    std::size_t potokov() {
        std::lock_guard lock(potoki_mu_);
        return potoki_.size();
    }

    const std::string& _state() const { return state_; }
    // Окно верхнего уровня панели; 0 — нет.
    platform::WindowId win() const { return win_.load(); }
    platform::WindowId _prev_hwnd() const { return prev_hwnd_.load(); }
    double drawn_scale() const { return drawn_scale_; }
    panel::Razmery razmery() const { return r_; }
    // Середина плитки в точках окна; nullopt — такой плитки нет.
    std::optional<std::array<int, 2>> seredina_plitki(const std::string& tile) const;
    // Имена зон панели (для проверок и подсказок): "close", "drag", "coins",
    // "face", "lang", "book", "sound".
    std::optional<std::array<int, 2>> seredina_zony(const std::string& zona) const;
    std::vector<std::string> plitki() const;

    // Перерасчёт масштаба и проверка размера (по таймеру через 250 мс).
    double _scale();
    void _proverit_razmer();

    static const std::map<std::string, std::string>& LANG_SHORT();
    // Состояние панели от картинки значка при текущем состоянии; пусто —
    // не менять («занят» без плитки не гасит занятую плитку).
    static std::optional<std::string> sostoyanie_ot_znachka(Icon img, const std::string& tekushchee);

  private:
    struct Plitka {
        std::string name;
        std::string plate, icon, hit;  // теги холста
        bool toggle = false;
        std::string title;
        std::string base_col, cur_col;
        int x = 0, y = 0;
    };

    ui::Tk& tk();
    bool tk_call(const std::vector<std::string>& words, std::string* res = nullptr);
    void postroit();
    void narisovat_ikonku(const std::string& icon, int cx, int cy, int size, const std::string& col,
                          const std::string& tag);
    void rounded(int x0, int y0, int x1, int y1, int r, const std::string& fill, const std::string& outline,
                 const std::string& tag);
    // Плашка w × h со скруглением r: фото-картинка окна (одна на вид).
    std::string plastina(int w, int h, int r, const std::string& fill, const std::string& outline);
    void plate_look(Plitka& p, const std::string& look);
    void plate_colour(Plitka& p, const std::string& colour);
    bool busy_tile(const std::string& tile);
    void _tile_hover(Plitka& p, bool enter);
    void na_plitku(Plitka& p, bool right);
    void _run(std::function<void()> action);
    void _act_dictate();
    void _toggle_translate();
    void _toggle_speak_tr();
    void _act_telegram();
    void _act_close_panel();
    void _round_window();
    void _watch_foreground();
    void _watch_screens();
    void _drag_start(int x, int y);
    void _drag_move(int x, int y);
    void _save_pos();
    void postavit(int x, int y);
    void taymer(int ms, std::function<void()> fn);
    void klavishi(const std::string& tile, bool on);
    void klavishi_storozh(const std::string& tile);
    void zona_polzunka_dvizhenie(int x, int y);
    std::optional<panel::Polzunok> zona_polzunka(int x, int y) const;
    void _tip_paint(const std::string& text);
    void tip_fade(int step);
    void _tip_hover_plitki(Plitka& p);
    void _yazyk_tip(const std::string& who);
    void _tip_timer(unsigned& gen, int ms);
    void zakryt_menyu();
    void storozh_menyu(const std::string& m);
    void sohranit();
    std::vector<std::string> nedavnie(const std::string& who);
    std::string bind(const std::string& tag, const std::string& event, std::function<void()> fn);
    std::string bind_xy(const std::string& tag, const std::string& event, std::function<void(int, int)> fn,
                        const std::string& podstanovka = "%X %Y");
    Plitka* plitka(const std::string& name);
    void blink_step(int step);
    bool pokryta();
    void podnyat_esli_nado();

    Svyazi s_;
    std::string W = ".lad_panel";
    std::string C = ".lad_panel.c";
    std::atomic<bool> visible_{false};
    std::atomic<bool> translate_on_{false};
    std::atomic<platform::WindowId> win_{0};
    std::atomic<platform::WindowId> prev_hwnd_{0};
    std::string state_ = "idle";
    std::vector<Plitka> plitki_;
    std::vector<std::string> komandy_;  // команды Tcl этого окна
    panel::Razmery r_{};
    double drawn_scale_ = 0;
    double okno_scale_ = 0;  // последний множитель от настоящего окна
    bool help_badge_ = false;
    bool na_pauze_ = false;
    std::string update_ver_;
    bool menu_open_ = false;
    platform::WindowId posl_perednee_ = 0;
    std::optional<panel::Podpis> podpis_;
    int drag_px_ = 0, drag_py_ = 0, drag_wx_ = 0, drag_wy_ = 0;
    int x_ = 0, y_ = 0;
    int blink_ = -1;
    // Подсказка.
    std::string TIP = ".lad_panel.tip";
    bool tip_est_ = false;
    std::string tip_text_;
    unsigned hint_gen_ = 0, rate_gen_ = 0, pauza_gen_ = 0, lang_gen_ = 0;
    // Ползунки.
    panel::Polzunki pz_{};
    std::optional<panel::Polzunok> polzunok_pod_ukazatelem_, tyanem_;
    // Перехват клавиш над плиткой и её имя.
    std::unique_ptr<platform::KeyboardHook> hook_;
    std::string hook_tile_;
    double posl_pravyi_mic_ = -1e9;
    // Меню языков и кольцо колеса.
    std::string menyu_;
    std::vector<std::string> kolco_;
    std::string kolco_who_;
    double kolco_t_ = -1e9;
    // Фото-картинки этого окна (удаляются после окна).
    std::vector<std::string> foto_;
    std::map<std::string, std::string> plastiny_;  // вид плашки → картинка
    int plate_r_ = 4;
    std::vector<unsigned long> taymery_;
    // Поколение окна: таймеры прежнего окна ничего не делают.
    std::shared_ptr<unsigned> pokolenie_ = std::make_shared<unsigned>(0);
    std::atomic<bool> stop_{false};
    std::mutex potoki_mu_;
    // Потоки действий; закончившиеся собираются при запуске следующего
    // (несобранный поток держит свой стек).
    struct Potok {
        std::thread t;
        std::shared_ptr<std::atomic<bool>> gotov;
    };
    std::vector<Potok> potoki_;
};

}  // namespace lad
