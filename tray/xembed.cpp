#include "tray/xembed.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/log.h"
#include "ui/tk.h"

namespace lad {

using platform::Menyu;
using platform::PunktMenyu;
using Vid = PunktMenyu::Vid;

namespace {

const std::string kZnachok = ".lad_tray";
const std::string kMenyu = ".lad_tray_m";
const std::string kPodskazka = ".lad_tray_tip";
const std::string kUvedomlenie = ".lad_tray_note";
// Уведомление видно столько, сколько нужно на прочтение.
constexpr int kUvedomlenieMs = 6000;
// Без области уведомлений столько ждём, прежде чем сказать об этом в журнал.
constexpr int kZhdatTreyMs = 3000;

class XembedTray final : public platform::Tray {
  public:
    XembedTray(ui::Tk& tk, std::function<void(std::function<void()>)> post_ui)
        : tk_(tk), zhizn_(tk.zhizn()), post_ui_(std::move(post_ui)) {}

    ~XembedTray() override {
        *zhiv_ = false;
        if (x_) XCloseDisplay(x_);
    }

    void start(platform::TrayStart s) override {
        v_potoke_okon([this, s = std::move(s)]() mutable { _start(std::move(s)); });
    }
    void set_kartinka(int nomer) override {
        v_potoke_okon([this, nomer] {
            if (!est_ || nomer < 0 || nomer >= static_cast<int>(foto_.size())) return;
            tk_.try_call({kZnachok, "configure", "-image", foto_[static_cast<size_t>(nomer)]});
        });
    }
    void set_podskazka(const std::string& tekst) override {
        {
            std::lock_guard lock(mu_);
            podskazka_ = tekst;
        }
        v_potoke_okon([this] {
            if (tk_.call({"winfo", "exists", kPodskazka}) == "1")
                tk_.try_call({kPodskazka + ".l", "configure", "-text", podskazka()});
        });
    }
    void uvedomit(const std::string& zagolovok, const std::string& tekst) override {
        v_potoke_okon([this, zagolovok, tekst] { _uvedomit(zagolovok, tekst); });
    }
    void obnovit_menyu() override {
        // Меню Tk собирается при каждом показе: между показами обновлять нечего.
    }
    void stop() override {
        v_potoke_okon([this] {
            if (!est_) return;
            est_ = false;
            for (const std::string& w : {kMenyu, kPodskazka, kUvedomlenie, kZnachok})
                tk_.try_call({"destroy", w});
        });
    }

  private:
    std::string podskazka() {
        std::lock_guard lock(mu_);
        return podskazka_;
    }

    // Работа с Tk — только в потоке окон: из других потоков — через очередь.
    void v_potoke_okon(std::function<void()> fn) {
        auto obertka = [fn = std::move(fn), zhizn = zhizn_, zhiv = zhiv_] {
            if (zhizn.expired() || !*zhiv) return;
            try {
                fn();
            } catch (const std::exception& e) {
                log_error("Значок в трее:", e.what());
            }
        };
        if (tk_.on_ui_thread())
            obertka();
        else if (post_ui_)
            post_ui_(std::move(obertka));
    }

    void _start(platform::TrayStart s) {
        if (est_) return;
        menyu_ = std::move(s.menyu);
        {
            std::lock_guard lock(mu_);
            podskazka_ = s.podskazka;
        }
        std::string err;
        if (!tk_.try_call({"package", "require", "tktray"}, nullptr, &err)) {
            log("Значок в трее не показан: нет области уведомлений");
            log_error("tktray не загрузился:", err);
            return;
        }
        for (size_t i = 0; i < s.kartinki.size(); ++i) {
            const auto& k = s.kartinki[i];
            // Фото создаются один раз и только переключаются: удалённое фото
            // стёрло бы показанный значок.
            std::string imya = tk_.call({"image", "create", "photo", "lad_tray_" + std::to_string(i),
                                         "-width", std::to_string(k.w), "-height", std::to_string(k.h)});
            tk_.photo_put(imya, k.rgba.data(), k.w, k.h);
            foto_.push_back(imya);
        }
        std::vector<std::string> slova = {"tktray::icon", kZnachok, "-docked", "1", "-class", s.id};
        if (!foto_.empty()) {
            int n = s.kartinka >= 0 && s.kartinka < static_cast<int>(foto_.size()) ? s.kartinka : 0;
            slova.insert(slova.end(), {"-image", foto_[static_cast<size_t>(n)]});
        }
        tk_.call(slova);
        est_ = true;
        std::string levyy = tk_.command([this] { shchelchok_levyy(); }, "lad_tray_l");
        std::string pravyy = tk_.command(
            [this](const std::vector<std::string>& a) {
                if (a.size() >= 2) pokazat_menyu(a[0], a[1]);
                return std::string();
            },
            "lad_tray_r");
        std::string nad = tk_.command(
            [this](const std::vector<std::string>& a) {
                if (a.size() >= 2) pokazat_podskazku(a[0], a[1]);
                return std::string();
            },
            "lad_tray_e");
        std::string ushel = tk_.command([this] { tk_.try_call({"destroy", kPodskazka}); }, "lad_tray_x");
        // Сценарии привязок — только имена своих команд и подстановки Tk.
        tk_.call({"bind", kZnachok, "<ButtonRelease-1>", levyy});
        tk_.call({"bind", kZnachok, "<ButtonRelease-3>", pravyy + " %X %Y"});
        tk_.call({"bind", kZnachok, "<Enter>", nad + " %X %Y"});
        tk_.call({"bind", kZnachok, "<Leave>", ushel});
        tk_.call({"bind", kZnachok, "<ButtonPress>", ushel});
        zhdat_treya(0);
    }

    // Ждёт, пока значок встанет в область уведомлений; пишет в журнал один раз,
    // что вышло, и продолжает ждать, если области нет.
    void zhdat_treya(int proshlo_ms) {
        if (!est_) return;
        std::string docked;
        tk_.try_call({kZnachok, "docked"}, &docked);
        if (docked == "1") {
            log("Значок в трее: XEmbed");
            return;
        }
        if (proshlo_ms >= kZhdatTreyMs && !skazano_net_) {
            skazano_net_ = true;
            log("Значок в трее не показан: нет области уведомлений");
        }
        int shag = proshlo_ms < kZhdatTreyMs ? 100 : 1000;
        tk_.after(shag, [this, proshlo_ms, shag, zhiv = zhiv_] {
            if (*zhiv) zhdat_treya(proshlo_ms + shag);
        });
    }

    void shchelchok_levyy() {
        if (!menyu_) return;
        Menyu m = menyu_();
        const PunktMenyu* p = platform::punkt_po_umolchaniyu(m);
        if (p && p->dostupen && p->deystvie) p->deystvie();
    }

    void ubrat_komandy() {
        for (const std::string& c : komandy_) tk_.delete_command(c);
        komandy_.clear();
    }

    void zapolnit(const std::string& put, const Menyu& m, int& nomer_peremennoy) {
        for (const PunktMenyu& p : m) {
            std::vector<std::string> s = {put, "add"};
            switch (p.vid) {
                case Vid::RAZDELITEL:
                    s.push_back("separator");
                    break;
                case Vid::PODMENYU: {
                    std::string pod = put + ".m" + std::to_string(komandy_.size()) + "_" +
                                      std::to_string(nomer_peremennoy++);
                    tk_.call({"menu", pod, "-tearoff", "0"});
                    zapolnit(pod, p.deti, nomer_peremennoy);
                    s.insert(s.end(), {"cascade", "-menu", pod});
                    break;
                }
                case Vid::GALOCHKA:
                case Vid::RADIO: {
                    std::string var = "lad_tray_v" + std::to_string(nomer_peremennoy++);
                    tk_.call({"set", "::" + var, p.otmechen ? "1" : "0"});
                    if (p.vid == Vid::GALOCHKA)
                        s.insert(s.end(),
                                 {"checkbutton", "-variable", "::" + var, "-onvalue", "1", "-offvalue", "0"});
                    else
                        s.insert(s.end(), {"radiobutton", "-variable", "::" + var, "-value", "1"});
                    break;
                }
                case Vid::KOMANDA:
                case Vid::TEKST:
                    s.push_back("command");
                    break;
            }
            if (p.vid != Vid::RAZDELITEL) {
                s.insert(s.end(), {"-label", p.tekst});
                if (!p.dostupen) s.insert(s.end(), {"-state", "disabled"});
                if (p.deystvie) {
                    std::string c = tk_.command(p.deystvie, "lad_tray_p");
                    komandy_.push_back(c);
                    s.insert(s.end(), {"-command", c});
                }
            }
            tk_.call(s);
        }
    }

    void pokazat_menyu(const std::string& x, const std::string& y) {
        if (!menyu_) return;
        tk_.try_call({"destroy", kPodskazka});
        tk_.try_call({"destroy", kMenyu});
        ubrat_komandy();
        tk_.call({"menu", kMenyu, "-tearoff", "0"});
        int n = 0;
        zapolnit(kMenyu, menyu_(), n);
        tk_.call({"tk_popup", kMenyu, x, y});
        ++pokazov_menyu_;
        sledit_za_esc(pokazov_menyu_);
    }

    // Пока меню открыто, а фокус клавиатуры у другой программы, Esc до меню не
    // доходит: смотрим состояние клавиатуры сами и закрываем меню.
    void sledit_za_esc(unsigned pokaz) {
        if (pokaz != pokazov_menyu_ || tk_.call({"winfo", "exists", kMenyu}) != "1" ||
            tk_.call({"winfo", "ismapped", kMenyu}) != "1") {
            if (pokaz == pokazov_menyu_ && ++proverok_bez_menyu_ < 10) {
                // tk_popup показывает меню не сразу: подождём немного.
                tk_.after(50, [this, pokaz, zhiv = zhiv_] {
                    if (*zhiv) sledit_za_esc(pokaz);
                });
            }
            return;
        }
        proverok_bez_menyu_ = 0;
        if (!x_) x_ = XOpenDisplay(nullptr);
        if (x_) {
            char klavishi[32] = {};
            XQueryKeymap(x_, klavishi);
            KeyCode esc = XKeysymToKeycode(x_, XK_Escape);
            if (esc && (klavishi[esc / 8] & (1 << (esc % 8)))) {
                tk_.try_call({"tk::MenuUnpost", kMenyu});
                tk_.try_call({kMenyu, "unpost"});
                return;
            }
        }
        tk_.after(50, [this, pokaz, zhiv = zhiv_] {
            if (*zhiv) sledit_za_esc(pokaz);
        });
    }

    void pokazat_podskazku(const std::string& x, const std::string& y) {
        std::string tekst = podskazka();
        if (tekst.empty()) return;
        tk_.try_call({"destroy", kPodskazka});
        tk_.call({"toplevel", kPodskazka, "-background", "#15201a"});
        tk_.call({"wm", "overrideredirect", kPodskazka, "1"});
        tk_.call({"label", kPodskazka + ".l", "-text", tekst, "-background", "#fffbe6", "-foreground",
                  "#15201a", "-padx", "6", "-pady", "3"});
        tk_.call({"pack", kPodskazka + ".l", "-padx", "1", "-pady", "1"});
        raspolozhit(kPodskazka, std::stoi(x), std::stoi(y));
    }

    // Окошко у точки (x, y), не выходя за экран: над ней, если внизу тесно.
    void raspolozhit(const std::string& okno, int x, int y) {
        tk_.call({"update", "idletasks"});
        int w = std::stoi(tk_.call({"winfo", "reqwidth", okno}));
        int h = std::stoi(tk_.call({"winfo", "reqheight", okno}));
        int sw = std::stoi(tk_.call({"winfo", "screenwidth", okno}));
        int sh = std::stoi(tk_.call({"winfo", "screenheight", okno}));
        int nx = std::max(0, std::min(x + 12, sw - w - 4));
        int ny = y + 16 + h <= sh ? y + 16 : std::max(0, y - h - 8);
        tk_.call({"wm", "geometry", okno, "+" + std::to_string(nx) + "+" + std::to_string(ny)});
    }

    void _uvedomit(const std::string& zagolovok, const std::string& tekst) {
        tk_.try_call({"destroy", kUvedomlenie});
        tk_.call({"toplevel", kUvedomlenie, "-background", "#15201a"});
        tk_.call({"wm", "overrideredirect", kUvedomlenie, "1"});
        tk_.call({"wm", "attributes", kUvedomlenie, "-topmost", "1"});
        std::string ramka = kUvedomlenie + ".f";
        tk_.call({"frame", ramka, "-background", "#fffbe6", "-padx", "10", "-pady", "8"});
        tk_.call({"pack", ramka, "-padx", "1", "-pady", "1"});
        tk_.call({"label", ramka + ".z", "-text", zagolovok, "-background", "#fffbe6", "-foreground",
                  "#15201a", "-font", "TkHeadingFont", "-anchor", "w", "-justify", "left"});
        tk_.call({"label", ramka + ".t", "-text", tekst, "-background", "#fffbe6", "-foreground", "#15201a",
                  "-wraplength", "360", "-anchor", "w", "-justify", "left"});
        tk_.call({"pack", ramka + ".z", ramka + ".t", "-fill", "x"});
        std::string ubrat = tk_.command([this] { tk_.try_call({"destroy", kUvedomlenie}); }, "lad_tray_n");
        tk_.call({"bind", kUvedomlenie, "<ButtonRelease-1>", ubrat});
        tk_.call({"update", "idletasks"});
        int w = std::stoi(tk_.call({"winfo", "reqwidth", kUvedomlenie}));
        int h = std::stoi(tk_.call({"winfo", "reqheight", kUvedomlenie}));
        int sw = std::stoi(tk_.call({"winfo", "screenwidth", kUvedomlenie}));
        int sh = std::stoi(tk_.call({"winfo", "screenheight", kUvedomlenie}));
        tk_.call({"wm", "geometry", kUvedomlenie,
                  "+" + std::to_string(std::max(0, sw - w - 16)) + "+" +
                      std::to_string(std::max(0, sh - h - 48))});
        unsigned pokolenie = ++uvedomleniy_;
        tk_.after(kUvedomlenieMs, [this, pokolenie, ubrat, zhiv = zhiv_] {
            if (!*zhiv) return;
            if (pokolenie == uvedomleniy_) tk_.try_call({"destroy", kUvedomlenie});
            tk_.delete_command(ubrat);
        });
    }

    ui::Tk& tk_;
    std::weak_ptr<void> zhizn_;
    std::function<void(std::function<void()>)> post_ui_;
    std::shared_ptr<bool> zhiv_ = std::make_shared<bool>(true);
    std::mutex mu_;
    std::string podskazka_;
    // Дальше — только поток окон.
    bool est_ = false;
    bool skazano_net_ = false;
    std::function<Menyu()> menyu_;
    std::vector<std::string> foto_;
    std::vector<std::string> komandy_;
    unsigned uvedomleniy_ = 0;
    unsigned pokazov_menyu_ = 0;
    int proverok_bez_menyu_ = 0;
    Display* x_ = nullptr;  // своё соединение: только состояние клавиатуры
};

}  // namespace

std::unique_ptr<platform::Tray> make_xembed_tray(ui::Tk& tk,
                                                 std::function<void(std::function<void()>)> post_ui) {
    return std::make_unique<XembedTray>(tk, std::move(post_ui));
}

}  // namespace lad
