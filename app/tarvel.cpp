#include "app/tarvel.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <thread>

#include "app/chasti/tray.h"
#include "app/chasti/vid.h"
#include "app/hotkey_actions.h"
#include "app/ne_vstroeno.h"
#include "app/tarvel_chasti.h"
#include "core/log.h"
#include "ui/polya.h"
#include "ui/shrifty.h"
#include "ui/tk.h"
#include "ui/vid/vid.h"

extern char** environ;

namespace lad {
namespace fs = std::filesystem;

namespace {
std::atomic<bool> g_quit_requested{false};
// Будильник потока окон для сигнала (пока работает главный цикл).
std::atomic<ui::Budilnik*> g_budilnik_signala{nullptr};

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
    std::size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
    return s;
}
}  // namespace

void Tarvel::request_quit_from_signal() {
    g_quit_requested.store(true);
    if (ui::Budilnik* b = g_budilnik_signala.load()) b->razbudit();
}

Tarvel::Tarvel(std::shared_ptr<Config> cfg) : Tarvel(std::move(cfg), Seams{}) {}

Tarvel::Tarvel(std::shared_ptr<Config> cfg, Seams seams) : cfg_(std::move(cfg)), seams_(std::move(seams)) {
    clock_ = seams_.clock ? seams_.clock : real_clock();
    if (!seams_.screen) seams_.screen = [] { return platform::screen_size(); };
    if (!seams_.exit_process) seams_.exit_process = [](int code) { std::_Exit(code); };
    fs::path kp = seams_.kesh_path.empty() ? paths().DATA_DIR / "kesh.json" : seams_.kesh_path;
    kesh_ = std::make_unique<Kesh>(kp);
    zvuk_ = seams_.zvuk ? seams_.zvuk : platform::make_sound_output();
    if (!zvuk_->ensure_open()) log_error("mixer.init при старте не удался, отложено:", zvuk_->error());
    // Вид окон — и без частей диктовки: окна контроллера нужны всегда.
    vid_ = sobrat_vid({.screen = seams_.screen});
    if (!seams_.bez_chastey) ch_ = std::make_unique<Chasti>(*this);
}

Tarvel::~Tarvel() {
    ui::Budilnik* moy = budilnik_.get();
    g_budilnik_signala.compare_exchange_strong(moy, nullptr);
}

std::shared_ptr<Translator> Tarvel::_get_translator() {
    return ch_ ? ch_->perevod->perevodchik->_get_translator() : nullptr;
}

std::vector<std::string> Tarvel::register_hotkeys() {
    if (!ch_) return {};
    HotkeyActions a;
    Diktovka* d = ch_->diktovka->diktovka.get();
    a.on_rec_press = [d] { d->_on_rec_press(); };
    a.on_rec_release = [d] { d->_on_rec_release(hotkey_delay_sec()); };
    Vydelenie* v = ch_->vydelenie->vydelenie.get();
    PotokiPerevoda* p = ch_->vydelenie->perevod.get();
    a.speak_selection = [v] { v->speak_selection(); };
    screen::ChtenieSEkrana* e = ch_->ekran->chtenie.get();
    a.screenshot_read = [e] { e->screenshot_read(); };
    a.screenshot_translate = [e] { e->screenshot_translate(); };
    a.translate_selection = [p] { p->translate_selection(); };
    a.open_text_window = ne_vstroeno(*this, "open_text_window");
    return lad::register_hotkeys(*ch_->hotkeys, *cfg_, *this, a);
}

std::string Tarvel::status() const {
    std::lock_guard lock(status_mu_);
    return status_;
}

void Tarvel::set_status(const std::string& text) {
    std::lock_guard lock(status_mu_);
    status_ = text;
    if (TrayChasti* t = tray_gotov_.load()) {
        t->znachok->set_podskazka(podskazka_znachka(text));
        t->znachok->obnovit_menyu();
    }
}

namespace {

// Значок у часов видит панель контроллера через эту связь.
class PanelDlyaTreya final : public TrayPanelLink {
  public:
    explicit PanelDlyaTreya(Tarvel& t) : t_(t) {}
    bool visible() override {
        FloatPanel* p = t_.panel();
        return p && p->visible();
    }
    void toggle() override { t_._toggle_panel(); }
    void rebuild() override { t_._rebuild_panel(); }

  private:
    Tarvel& t_;
};

}  // namespace

FloatPanel* Tarvel::panel() {
    return ch_ ? ch_->panel->panel.get() : nullptr;
}

void Tarvel::set_icon(Icon img, bool keep_panel) {
    icon_.store(img);
    if (TrayChasti* t = tray_gotov_.load()) t->znachok->set_kartinka(static_cast<int>(img));
    if (keep_panel) return;
    post_ui([this, img] {
        FloatPanel* p = panel();
        if (!p) return;
        if (auto st = FloatPanel::sostoyanie_ot_znachka(img, p->_state())) p->set_state(*st);
    });
}

void Tarvel::busy_on(const std::string& tile, const std::string& what) {
    set_icon(Icon::BUSY, true);
    if (tile != "mic") {
        busy_flag_ = true;
        busy_until_ = clock_->now() + 20.0;
    }
    std::string st = "busy_" + tile;
    post_ui([this, st, what] {
        FloatPanel* p = panel();
        if (!p) return;
        p->set_state(st);
        // Подсказка — не больше 30 раз за жизнь установки.
        if (!what.empty() && p->visible()) {
            Json n = cache_get("busy_hint_count");
            long long k = n.is_number_integer() ? n.get<long long>() : 0;
            if (k < 30) {
                cache_set("busy_hint_count", k + 1);
                p->show_hint(what, 2.5);
            }
        }
    });
}

void Tarvel::_toggle_panel() {
    FloatPanel* p = panel();
    if (!p) return;
    try {
        p->toggle();
    } catch (const std::exception& e) {
        log_error("панель не показалась:", e.what());
    }
    ch_->deystviya_paneli->tray_menu_refresh();
}

void Tarvel::_rebuild_panel() {
    FloatPanel* p = panel();
    if (!p || !root_) return;
    try {
        // Окно уходит, выбор пользователя (panel_shown) остаётся.
        if (p->visible()) p->zakryt_okno();
        root_->after(60, [this, p] {
            try {
                p->show();
            } catch (const std::exception& e) {
                log_error("не удалось перестроить панель:", e.what());
            }
        });
        root_->after(300, [this] {
            if (ch_) ch_->deystviya_paneli->tray_menu_refresh();
        });
    } catch (const std::exception& e) {
        log_error("не удалось перестроить панель:", e.what());
    }
}

bool Tarvel::busy() const {
    return busy_flag_.load() && clock_->now() < busy_until_.load();
}

void Tarvel::notify(const std::string& text, const std::string& title) {
    log("[notify]", replace_all(replace_all(text, "\r\n", " | "), "\n", " | "));
    if (TrayChasti* t = tray_gotov_.load()) {
        try {
            t->uvedomit(title, text);
        } catch (...) {
        }
    }
}

void Tarvel::beep(double freq, int dur_ms) {
    if (!cfg_->get_bool("beep", true)) return;
    double volume = cfg_->get_num("beep_volume", 0.18);
    if (!(volume > 0)) return;
    std::thread([this, freq, dur_ms, volume] {
        try {
            zvuk_->play_tone(freq, dur_ms, volume);
        } catch (...) {
        }
    }).detach();
}

void Tarvel::post_ui(std::function<void()> action) {
    std::lock_guard lock(ui_mu_);
    ui_queue_.push_back(std::move(action));
    if (budilnik_) budilnik_->razbudit();
}

Json Tarvel::cache_get(const std::string& key) {
    return kesh_->get(key);
}
void Tarvel::cache_set(const std::string& key, Json value) {
    kesh_->set(key, std::move(value));
}

void Tarvel::_poll_ui() {
    if (g_quit_requested.exchange(false)) quit();
    for (;;) {
        std::function<void()> action;
        {
            std::lock_guard lock(ui_mu_);
            if (ui_queue_.empty()) break;
            action = std::move(ui_queue_.front());
            ui_queue_.pop_front();
        }
        try {
            action();
        } catch (const std::exception& e) {
            log_error("Ошибка действия в очереди окон:", e.what(), 300);
        } catch (...) {
            log("Ошибка действия в очереди окон: неизвестная");
        }
    }
    // Дальше очередь разбирается, когда в неё кладут (будильник); без
    // будильника — по-старому, каждые 80 мс.
    bool bez_budilnika;
    {
        std::lock_guard lock(ui_mu_);
        bez_budilnika = !budilnik_;
    }
    if (root_ && bez_budilnika) {
        try {
            root_->after(80, [this] { _poll_ui(); });
        } catch (...) {
        }
    }
}

void Tarvel::_zavesti_budilnik() {
    try {
        auto b = root_->budilnik([this] { _poll_ui(); });
        std::lock_guard lock(ui_mu_);
        budilnik_ = std::move(b);
        g_budilnik_signala.store(budilnik_.get());
    } catch (const std::exception& e) {
        log_error("Будильник окон не заведён, очередь — каждые 80 мс:", e.what());
    }
}

void Tarvel::run() {
    // 1. Корень окон.
    try {
        root_ = ui::Tk::create();
    } catch (const std::exception& e) {
        log_error("Окна не поднялись:", e.what());
        return;
    }
    // 2. Значок всех окон.
    try {
        fs::path ico = _icon_path();
        if (!ico.empty()) {
            std::string img = root_->call({"image", "create", "photo", "-file", ico.string()});
            root_->call({"wm", "iconphoto", ".", "-default", img});
        }
    } catch (const std::exception& e) {
        log_error("значок окон не установился:", e.what());
    }
    // 3. Клавиши буфера обмена в полях ввода.
    try {
        _pochinit_vstavku();
    } catch (const std::exception& e) {
        log_error("вставка в полях не настроилась:", e.what());
    }
    // 4. Размер букв.
    try {
        _razmer_shriftov();
    } catch (const std::exception& e) {
        log_error("размер букв не задан:", e.what());
    }
    // 5. Корень скрыт: у программы нет главного окна.
    root_->call({"wm", "withdraw", "."});

    // 6. Живая помощь поднимется здесь. Разбор очереди окон — уже здесь, до
    // окна первой настройки: пока оно открыто, работа из других потоков не ждёт.
    // Первый разбор — через 80 мс, дальше — по будильнику, как только в
    // очередь что-то положили.
    root_->after(80, [this] {
        _zavesti_budilnik();
        _poll_ui();
    });
    // 7. Первый запуск: без лёгкой модели распознавания нужна докачка частей.
    {
        std::error_code ec;
        if (!fs::exists(paths().MODELS_DIR / "small" / "model.bin", ec)) {
            log("Первый запуск: моделей нет, докачиваю части");
            bool ok = ch_ && ch_->zagruzka && ch_->zagruzka->pervyy_zapusk(*root_);
            if (!ok) log("Части не докачаны — распознавание не запустится до следующего раза");
            // В Windows здесь снова добавляются папки библиотек видеокарты.
        }
        // Иначе здесь запускается тихая фоновая докачка недостающих частей.
    }
    // 8. Значок в трее.
    if (!tray_panel_ && panel()) panel_dlya_treya_ = std::make_unique<PanelDlyaTreya>(*this);
    try {
        tray_ = sobrat_tray({.app = *this,
                             .tk = root_.get(),
                             .status = [this] { return status(); },
                             .quit = [this] { quit(); },
                             .save_config =
                                 [this] {
                                     try {
                                         cfg_->save();
                                     } catch (const std::exception& e) {
                                         log_error("Настройки не сохранились:", e.what());
                                     }
                                 },
                             .panel = tray_panel_ ? tray_panel_ : panel_dlya_treya_.get(),
                             .znachok = seams_.tray ? seams_.tray() : nullptr});
        tray_gotov_.store(tray_.get());
        tray_->znachok->set_kartinka(static_cast<int>(icon_.load()));
    } catch (const std::exception& e) {
        log_error("Значок в трее не построился:", e.what());
    }
    // 9. Горячие клавиши.
    register_hotkeys();
    // 10. Загрузка модели и прогрев речи; опрос состояния службы встанет рядом.
    if (ch_) {
        // Определитель речи — тут же, а не при первом блоке первой записи:
        // загрузка и прогрев в потоке звука стоили бы звука.
        std::thread([this] {
            ch_->diktovka->raspoznavanie->load_model();
            ch_->diktovka->get_vad();
        }).detach();
        std::thread([this] { ch_->chtenie->golosa->warmup_tts(false); }).detach();
    }
    // 11. Предзапись микрофона — через 1200 мс.
    if (ch_ && cfg_->get_num("prebuffer_sec", 3.0) > 0) {
        root_->after(1200, [this] { ch_->diktovka->prebuffer->start_prebuffer(); });
    }
    // 12. После смены версии панель показывается один раз.
    if (cfg_->get_str("panel_last_version", "") != APP_VERSION) {
        cfg_->set("panel_shown", true);
        cfg_->set("panel_last_version", APP_VERSION);
        try {
            cfg_->save();
        } catch (...) {
        }
    }
    // 13. Панель — через 600 мс, если она не скрыта.
    if (panel() && cfg_->get_bool("panel_shown", true)) {
        root_->after(600, [this] {
            try {
                if (!quitting_) panel()->show();
            } catch (const std::exception& e) {
                log_error("панель не показалась:", e.what());
            }
        });
    }
    // 14. Разбор очереди идёт с шага 6; слежение за буфером — через 1500 мс.
    if (ch_) root_->after(1500, [this] { ch_->vydelenie->vydelenie->_watch_clipboard(); });
    // 15. Главный цикл.
    root_->mainloop();
    {
        ui::Budilnik* moy = budilnik_.get();
        g_budilnik_signala.compare_exchange_strong(moy, nullptr);
    }
    // Корень уничтожен: процесс кончается через секунду после quit.
    if (quitting_) {
        std::unique_lock lock(exit_mu_);
        exit_cv_.wait(lock, [this] { return exited_; });
    }
}

void Tarvel::quit() {
    if (quitting_.exchange(true)) return;
    log("Выход");
    // Окно панели уходит в потоке окон без hide: выбор пользователя остаётся.
    post_ui([this] {
        if (FloatPanel* p = panel()) p->zakryt_okno();
    });
    // Значок убирается (из потока окон — сам
    // значок переносит туда свою работу, поток меню себя не ждёт).
    if (TrayChasti* t = tray_gotov_.load()) t->znachok->stop();
    if (ch_) {
        unregister_hotkeys(*ch_->hotkeys);
        // Надиктованное остаётся в буфере обмена и после выхода.
        ch_->sistema->clipboard->keep_after_exit();
    }
    post_ui([this] {
        if (root_) root_->try_call({"destroy", "."});
    });
    std::thread([this] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        seams_.exit_process(0);
        std::lock_guard lock(exit_mu_);
        exited_ = true;
        exit_cv_.notify_all();
    }).detach();
}

void Tarvel::restart() {
    fs::path exe = platform::executable_path();
    std::vector<std::string> env_copy;
    for (char** e = environ; *e; ++e) {
        if (std::string_view(*e).rfind("LADOSLOV_EXTERNAL=", 0) == 0) continue;
        env_copy.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (auto& s : env_copy) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe_s = exe.string();
    char* argv[] = {exe_s.data(), nullptr};
    pid_t pid = fork();
    if (pid == 0) {
        // Внук переживает нас: ждёт две секунды, пока старая копия уйдёт и
        // отпустит замок единственного экземпляра, и запускается сам.
        setsid();
        pid_t g = fork();
        if (g != 0) _exit(0);
        sleep(2);
        execve(exe_s.c_str(), argv, envp.data());
        _exit(127);
    }
    if (pid > 0) waitpid(pid, nullptr, 0);
    quit();
}

void Tarvel::_pochinit_vstavku() {
    ui::pochinit_vstavku(*root_);
}

void Tarvel::_razmer_shriftov() {
    platform::ScreenSize e = seams_.screen();
    std::string line = razmer_bukv(*cfg_, {e.width_mm, e.width_px}, *root_);
    if (!line.empty()) log(line);
}

void Tarvel::_vid_gotov() {
    if (_vid_nastroen || !root_) return;
    _vid_nastroen = true;
    double mnozhitel = 0;
    try {
        mnozhitel = cfg_->get_num("razmer_okon", 0.0);
    } catch (...) {
    }
    try {
        vid::nastroit(*root_, mnozhitel);
    } catch (const std::exception& e) {
        log_error("Вид окон не настроился:", e.what());
    }
}

okna::Sreda Tarvel::_sreda_okon() {
    okna::Sreda s = root_ ? okna::sreda_tk(*root_) : okna::Sreda{};
    s.save_config = [this] {
        try {
            cfg_->save();
        } catch (const std::exception& e) {
            log_error("Настройки не сохранились:", e.what());
        }
    };
    s.log = [](const std::string& stroka) { log(stroka); };
    s.okna_sistemy = ch_ ? ch_->sistema->okna.get() : nullptr;
    s.APP_NAME = APP_NAME;
    s.APP_VERSION = APP_VERSION;
    // Голоса появятся вместе с чтением вслух; до тех пор список пуст.
    s.rate_to_int = [](const std::string& rate) { return lad::rate_to_int(Json(rate)); };
    s.int_to_rate = [](double v) { return lad::int_to_rate(v); };
    return s;
}

}  // namespace lad
