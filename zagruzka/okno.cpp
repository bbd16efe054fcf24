#include "zagruzka/okno.h"

#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "ui/tk.h"
#include "ui/vid/maket.h"
#include "ui/vid/vid.h"
#include "ui/vid/vidzhety.h"

namespace fs = std::filesystem;

namespace lad {

namespace {

// Цвета запасного окна (простые элементы Tk).
const char* SERYY = "#555555";
const char* ZELYONYY = "#1a7f37";
const char* KRASNYY = "#b42318";

std::string odin_znak(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    return b;
}

}  // namespace

std::string megabayty(std::uint64_t bytes) {
    return std::to_string(static_cast<long long>(std::llround(static_cast<double>(bytes) / 1048576.0)));
}

std::string gigabayty(std::uint64_t bytes) {
    return odin_znak(static_cast<double>(bytes) / 1073741824.0);
}

std::string tekst_hoda(const SobytieOkna& e, const Paket& p) {
    std::string s =
        nazvanie(p).glavnoe + ": " + megabayty(e.polucheno) + " из " + megabayty(e.razmer) + " МБ";
    if (e.skorost > 0) s += " · " + odin_znak(e.skorost / 1048576.0) + " МБ/с";
    double ostalos = 0;
    if (e.skorost > 0) {
        double bayt = static_cast<double>(e.vsego) - static_cast<double>(e.zakoncheno) -
                      static_cast<double>(e.polucheno);
        ostalos = std::max(0.0, bayt) / e.skorost;
    }
    if (ostalos > 0)
        s += " · осталось около " + std::to_string(static_cast<long long>(ostalos / 60) + 1) + " мин";
    if (e.popytka > 1) s += " · попытка " + std::to_string(e.popytka);
    return s;
}

std::string tekst_sboya(const SobytieOkna& e, const std::vector<Paket>& pakety, bool prezhnee,
                        const fs::path& app_dir) {
    switch (e.sboy) {
        case SobytieOkna::SVYAZ:
            if (prezhnee)
                return "Не удалось связаться с сервером: " + e.oshibka +
                       ". Проверьте интернет и нажмите «Повторить».";
            return "Нет связи с сервером. Проверьте интернет и нажмите «Повторить». (" +
                   cut_text(e.oshibka, 80) + ")";
        case SobytieOkna::MESTO:
            if (prezhnee)
                return "Не хватает места на диске: нужно около " + gigabayty(e.nuzhno) + " ГБ свободных в " +
                       app_dir.string() + ". Освободите место и нажмите «Повторить».";
            return "Не хватает места на диске: нужно около " + gigabayty(e.nuzhno) +
                   " ГБ. Освободите место и нажмите «Повторить».";
        case SobytieOkna::PAKET: {
            Paket p = e.paket >= 0 && e.paket < static_cast<int>(pakety.size()) ? pakety[e.paket] : Paket{};
            if (prezhnee)
                return "«" + (p.title.empty() ? p.name : p.title) +
                       "» не скачалась: " + cut_text(e.oshibka, 160) + ". Нажмите «Повторить».";
            return nazvanie(p).glavnoe + ": не скачалось. " + cut_text(e.oshibka, 120);
        }
    }
    return e.oshibka;
}

// ---- рабочий поток ----

RabotaOkna::RabotaOkna(Zagruzka& z, bool s_neobyazatelnymi) : z_(z), s_neob_(s_neobyazatelnymi) {}

RabotaOkna::~RabotaOkna() {
    z_.ostanovit();
    dozhdatsya();
}

void RabotaOkna::zapustit() {
    dozhdatsya();
    z_.stop.store(false);
    potok_ = std::thread([this] { idti(); });
}

void RabotaOkna::dozhdatsya() {
    if (potok_.joinable()) potok_.join();
}

std::vector<SobytieOkna> RabotaOkna::zabrat() {
    std::lock_guard lock(mu_);
    std::vector<SobytieOkna> r;
    r.swap(ochered_);
    return r;
}

void RabotaOkna::poslat(SobytieOkna e) {
    std::lock_guard lock(mu_);
    ochered_.push_back(std::move(e));
}

void RabotaOkna::idti() {
    SobytieOkna sboy;
    sboy.vid = SobytieOkna::SBOY;
    try {
        z_.prochitat_manifest();
    } catch (const std::exception& e) {
        if (z_.stop.load()) return;
        z_.log(std::string("Список пакетов не прочитан: ") + cut_text(e.what(), 200));
        sboy.sboy = SobytieOkna::SVYAZ;
        sboy.oshibka = e.what();
        poslat(sboy);
        return;
    }
    std::vector<Paket> nuzhnye = z_.nuzhnye(s_neob_);
    if (nuzhnye.empty()) {
        poslat({});
        return;
    }
    auto [hvataet, nuzhno] = z_.mesta_hvataet(nuzhnye);
    if (!hvataet) {
        sboy.sboy = SobytieOkna::MESTO;
        sboy.nuzhno = nuzhno;
        poslat(sboy);
        return;
    }
    SobytieOkna spisok;
    spisok.vid = SobytieOkna::SPISOK;
    spisok.pakety = nuzhnye;
    poslat(spisok);
    std::uint64_t vsego = 0, zakoncheno = 0;
    for (const Paket& p : nuzhnye) vsego += p.size;
    for (std::size_t i = 0; i < nuzhnye.size(); ++i) {
        const Paket& p = nuzhnye[i];
        int nomer = static_cast<int>(i);
        SobytieOkna e;
        e.paket = nomer;
        e.vid = SobytieOkna::NACHATO;
        poslat(e);
        try {
            bool ok = z_.skachat(p, [&](std::uint64_t have, std::uint64_t total, double speed, int attempt) {
                SobytieOkna h;
                h.vid = SobytieOkna::HOD;
                h.paket = nomer;
                h.polucheno = have;
                h.razmer = total;
                h.skorost = speed;
                h.popytka = attempt;
                h.zakoncheno = zakoncheno;
                h.vsego = vsego;
                poslat(h);
            });
            if (!ok) return;
            e.vid = SobytieOkna::RASPAKOVKA;
            poslat(e);
            if (!z_.raspakovat(p)) return;
            zakoncheno += p.size;
            e.vid = SobytieOkna::GOTOV_PAKET;
            poslat(e);
        } catch (const std::exception& ex) {
            if (z_.stop.load()) return;
            z_.log("Докачка " + p.name + " не удалась: " + ex.what());
            sboy.sboy = SobytieOkna::PAKET;
            sboy.paket = nomer;
            sboy.oshibka = ex.what();
            poslat(sboy);
            return;
        }
    }
    poslat({});
}

// ---- окно ----

namespace {

class OknoTk : public std::enable_shared_from_this<OknoTk> {
  public:
    OknoTk(ui::Tk& tk, Zagruzka& z, bool s_neob, bool prezhnee, std::function<void()> pomoshch)
        : tk_(tk), z_(z), rabota_(z, s_neob), prezhnee_(prezhnee), pomoshch_(std::move(pomoshch)) {}

    ~OknoTk() {
        for (const auto& c : komandy_) tk_.delete_command(c);
    }

    void postroit(const std::string& app_name);
    bool pokazat();  // до закрытия; результат «успех»
    const ChastiOkna& chasti() const { return ch_; }

  private:
    int p(double x) const {
        return prezhnee_ ? std::max(1, static_cast<int>(std::lround(x * masshtab_))) : vid::p(x);
    }
    std::string n(double x) const { return std::to_string(p(x)); }
    // Цвет: в новом виде — из палитры, в запасном — свой.
    std::string cvet(const char* palitra, const char* prostoy) const {
        return prezhnee_ ? std::string(prostoy) : vid::cvet(palitra);
    }
    std::string komanda(std::function<void()> fn) {
        std::weak_ptr<OknoTk> slabyy = weak_from_this();
        std::string c = tk_.command([slabyy, fn = std::move(fn)] {
            if (slabyy.lock()) fn();
        });
        komandy_.push_back(c);
        return c;
    }
    std::function<void()> deystvie(std::function<void(OknoTk&)> fn) {
        std::weak_ptr<OknoTk> slabyy = weak_from_this();
        return [slabyy, fn = std::move(fn)] {
            if (auto s = slabyy.lock(); s && !s->zakryto_) fn(*s);
        };
    }
    void pozzhe(int ms, std::function<void(OknoTk&)> fn) { tk_.after(ms, deystvie(std::move(fn))); }
    // Слова команды Tk с фоном окна (в запасном окне — фон по умолчанию).
    void s_fonom(std::vector<std::string> slova, const std::string& fon) {
        if (!fon.empty()) slova.insert(slova.end(), {"-background", fon});
        tk_.call(slova);
    }
    void golova(const std::string& zagolovok, const std::string& poyasnenie);
    void niz();
    void razobrat();
    void primenit(const SobytieOkna& e);
    void stroki(const std::vector<Paket>& pakety);
    void metka(int i, const std::string& sost);
    void status(const std::string& text, const std::string& cvet, bool zhirnyy = false);
    void polosa(double dolya, const std::string& cvet_novogo = "");
    void povtorit_vkl(bool vkl);
    void razmestit();
    void zakryt();
    void povtorit();
    void otlozhit();

    ui::Tk& tk_;
    Zagruzka& z_;
    RabotaOkna rabota_;
    bool prezhnee_;
    std::function<void()> pomoshch_;
    std::string w_, fon_, fon_kartochki_;
    double masshtab_ = 1;
    ChastiOkna ch_;
    std::shared_ptr<vid::Polosa> polosa_;
    std::shared_ptr<vid::Knopka> k_povtorit_, k_otlozhit_;
    std::vector<vid::FotoPtr> kartinki_;  // картинки меток и значка живут, пока живо окно
    std::vector<Paket> pakety_;
    std::vector<std::string> komandy_;
    double dolya_ = 0;
    bool uspekh_ = false;
    bool zakryto_ = false;
};

void OknoTk::postroit(const std::string& app_name) {
    static int nomer = 0;
    w_ = ".lad_pervaya" + std::to_string(++nomer);
    ch_.okno = w_;
    if (prezhnee_) {
        masshtab_ = std::stod(tk_.call({"tk", "scaling"})) / (96.0 / 72.0);
    } else {
        vid::nastroit(tk_);
        fon_ = vid::cvet("fon");
        fon_kartochki_ = vid::cvet("bel");
    }
    s_fonom({"toplevel", w_}, fon_);
    tk_.call({"wm", "withdraw", w_});
    tk_.call({"wm", "title", w_, app_name + " — первая настройка"});
    tk_.call({"wm", "attributes", w_, "-topmost", "1"});
    tk_.call({"wm", "resizable", w_, "0", "0"});
    // Крестик окна ничего не делает: из окна выходят его кнопками.
    tk_.call({"wm", "protocol", w_, "WM_DELETE_WINDOW", komanda([] {})});

    if (prezhnee_)
        golova("Программа докачивает то, что нужно для работы без интернета",
               "Это делается один раз. Если связь оборвётся — загрузка сама продолжится с того же места.");
    else
        golova("Докачиваем всё для работы без интернета",
               "Это один раз. Если связь оборвётся, загрузка продолжится с того же места.");

    // Карточка со строками пакетов.
    if (prezhnee_) {
        tk_.call({"frame", w_ + ".c"});
        ch_.stroki = w_ + ".c";
        tk_.call({"pack", w_ + ".c", "-fill", "x", "-padx", n(20)});
    } else {
        auto k = vid::Kartochka::sozdat(tk_, w_, {.fon = fon_, .otstup = 12, .otstup_y = 4});
        ch_.stroki = k->telo();
        tk_.call({"pack", k->put(), "-fill", "x", "-padx", n(24)});
    }
    // Общая полоса и строка состояния.
    if (prezhnee_) {
        tk_.call({"ttk::progressbar", w_ + ".polosa", "-maximum", "100", "-length", n(554)});
        tk_.call({"pack", w_ + ".polosa", "-fill", "x", "-padx", n(20), "-pady", n(12) + " " + n(4)});
    } else {
        polosa_ = vid::Polosa::sozdat(tk_, w_, {.fon = fon_});
        tk_.call({"pack", polosa_->put(), "-fill", "x", "-padx", n(24), "-pady", n(16) + " " + n(6)});
    }
    ch_.status = w_ + ".status";
    std::vector<std::string> st = {"label",    ch_.status, "-anchor",     "w",
                                   "-justify", "left",     "-wraplength", n(540)};
    if (!prezhnee_) st.insert(st.end(), {"-font", vid::shrift("malyi")});
    s_fonom(st, fon_);
    tk_.call({"pack", ch_.status, "-fill", "x", "-padx", n(prezhnee_ ? 20 : 24)});
    status("Связываюсь с сервером…", cvet("seryi", SERYY));
    niz();
    razmestit();
    tk_.call({"wm", "deiconify", w_});
}

void OknoTk::golova(const std::string& zagolovok, const std::string& poyasnenie) {
    s_fonom({"frame", w_ + ".h"}, fon_);
    tk_.call(
        {"pack", w_ + ".h", "-fill", "x", "-padx", n(prezhnee_ ? 20 : 24), "-pady", n(prezhnee_ ? 16 : 20)});
    if (!prezhnee_) {
        vid::FotoPtr z = vid::znachok("bul-obychno", 40, fon_);
        kartinki_.push_back(z);
        tk_.call({"label", w_ + ".h.ikonka", "-image", z->imya(), "-background", fon_, "-borderwidth", "0"});
        tk_.call({"pack", w_ + ".h.ikonka", "-side", "left", "-anchor", "n", "-padx", "0 " + n(14)});
    }
    s_fonom({"frame", w_ + ".h.t"}, fon_);
    tk_.call({"pack", w_ + ".h.t", "-side", "left", "-fill", "x", "-expand", "1"});
    ch_.zagolovok = w_ + ".h.t.z";
    std::vector<std::string> z = {"label", ch_.zagolovok, "-text", zagolovok,     "-anchor",
                                  "w",     "-justify",    "left",  "-wraplength", n(480)};
    std::vector<std::string> t = {"label", w_ + ".h.t.p", "-text", poyasnenie,    "-anchor",
                                  "w",     "-justify",    "left",  "-wraplength", n(480)};
    if (prezhnee_) {
        tk_.try_call({"font", "create", "lad_pervaya_zagolovok", "-size", "12", "-weight", "bold"});
        z.insert(z.end(), {"-font", "lad_pervaya_zagolovok"});
    } else {
        z.insert(z.end(), {"-font", vid::shrift("podzag"), "-foreground", vid::cvet("tekst")});
        t.insert(t.end(), {"-font", vid::shrift("tekst"), "-foreground", vid::cvet("tekst2")});
    }
    s_fonom(z, fon_);
    s_fonom(t, fon_);
    tk_.call({"pack", ch_.zagolovok, w_ + ".h.t.p", "-fill", "x", "-anchor", "w"});
}

void OknoTk::niz() {
    ch_.otlozhit = deystvie([](OknoTk& o) { o.otlozhit(); });
    ch_.povtorit = deystvie([](OknoTk& o) { o.povtorit(); });
    if (prezhnee_) {
        tk_.call({"frame", w_ + ".niz"});
        tk_.call({"pack", w_ + ".niz", "-fill", "x", "-padx", n(20), "-pady", n(16)});
        if (pomoshch_) {
            tk_.call({"button", w_ + ".niz.pomoshch", "-text", "Помощь", "-command",
                      komanda([this] { pomoshch_(); })});
            tk_.call({"pack", w_ + ".niz.pomoshch", "-side", "left"});
        }
        tk_.call({"button", w_ + ".niz.otlozhit", "-text", "Отложить", "-command", komanda(ch_.otlozhit)});
        tk_.call({"button", w_ + ".niz.povtorit", "-text", "Повторить", "-state", "disabled", "-command",
                  komanda(ch_.povtorit)});
        tk_.call({"pack", w_ + ".niz.otlozhit", "-side", "right"});
        tk_.call({"pack", w_ + ".niz.povtorit", "-side", "right", "-padx", n(8)});
        return;
    }
    vid::NizOkna niz = vid::niz_okna(tk_, w_);
    tk_.call({"pack", niz.obertka, "-side", "bottom", "-fill", "x", "-pady", n(12) + " 0"});
    if (pomoshch_) {
        auto k =
            vid::Knopka::sozdat(tk_, niz.vnutri, {.text = "Помощь", .command = pomoshch_, .vid = "tihaya"});
        tk_.call({"pack", k->put(), "-side", "left"});
    }
    k_otlozhit_ = vid::Knopka::sozdat(tk_, niz.vnutri, {.text = "Отложить", .command = ch_.otlozhit});
    k_povtorit_ = vid::Knopka::sozdat(tk_, niz.vnutri, {.text = "Повторить", .command = ch_.povtorit});
    k_povtorit_->nastroit({.vkl = false});
    tk_.call({"pack", k_otlozhit_->put(), "-side", "right"});
    tk_.call({"pack", k_povtorit_->put(), "-side", "right", "-padx", n(8)});
}

void OknoTk::razmestit() {
    tk_.call({"update", "idletasks"});
    int w = p(594);
    int h = std::stoi(tk_.call({"winfo", "reqheight", w_}));
    int sw = std::stoi(tk_.call({"winfo", "screenwidth", w_}));
    int sh = std::stoi(tk_.call({"winfo", "screenheight", w_}));
    int x = std::max(0, (sw - w) / 2);
    int y = std::max(0, (sh - h) / 3);  // треть свободной высоты сверху, две трети снизу
    tk_.call(
        {"wm", "geometry", w_,
         std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y)});
}

void OknoTk::stroki(const std::vector<Paket>& pakety) {
    pakety_ = pakety;
    for (const auto& c : tk_.split_list(tk_.call({"winfo", "children", ch_.stroki})))
        tk_.call({"destroy", c});
    std::string fon = fon_kartochki_;
    for (std::size_t i = 0; i < pakety.size(); ++i) {
        const Paket& pk = pakety[i];
        std::string r = ch_.stroki + ".r" + std::to_string(i);
        if (i > 0 && !prezhnee_) tk_.call({"pack", vid::razdelitel(tk_, ch_.stroki, fon), "-fill", "x"});
        s_fonom({"frame", r, "-height", n(36)}, fon);
        tk_.call({"pack", "propagate", r, "0"});
        tk_.call({"pack", r, "-fill", "x"});
        Nazvanie nz = nazvanie(pk);
        if (prezhnee_) {
            tk_.call({"label", r + ".m", "-text", "○"});
            tk_.call({"label", r + ".t", "-text", pk.title.empty() ? pk.name : pk.title});
            tk_.call({"label", r + ".r", "-text", megabayty(pk.size) + " МБ"});
        } else {
            tk_.call({"label", r + ".m", "-background", fon, "-borderwidth", "0"});
            tk_.call({"label", r + ".t", "-text", nz.glavnoe, "-background", fon, "-font",
                      vid::shrift("tekst"), "-foreground", vid::cvet("tekst")});
            tk_.call({"label", r + ".r", "-text", megabayty(pk.size) + " МБ", "-background", fon, "-font",
                      vid::shrift("malyi"), "-foreground", vid::cvet("seryi")});
        }
        tk_.call({"pack", r + ".m", "-side", "left"});
        tk_.call({"pack", r + ".t", "-side", "left", "-padx", n(8) + " 0"});
        if (!prezhnee_ && !nz.poyasnenie.empty()) {
            tk_.call({"label", r + ".o", "-text", " · " + nz.poyasnenie, "-foreground", vid::cvet("seryi"),
                      "-background", fon, "-font", vid::shrift("tekst")});
            tk_.call({"pack", r + ".o", "-side", "left"});
        }
        tk_.call({"pack", r + ".r", "-side", "right"});
        metka(static_cast<int>(i), "zhdyot");
    }
    razmestit();
}

void OknoTk::metka(int i, const std::string& sost) {
    if (i < 0 || i >= static_cast<int>(pakety_.size())) return;
    std::string r = ch_.stroki + ".r" + std::to_string(i);
    if (prezhnee_) {
        if (sost == "kachaet") tk_.call({r + ".m", "configure", "-text", "↓", "-foreground", ZELYONYY});
        if (sost == "gotov") {
            tk_.call({r + ".m", "configure", "-text", "✓", "-foreground", ZELYONYY});
            tk_.call({r + ".r", "configure", "-text", "готово", "-foreground", ZELYONYY});
        }
        if (sost == "sboy") {
            tk_.call({r + ".m", "configure", "-text", "!", "-foreground", KRASNYY});
            tk_.call({r + ".r", "configure", "-text", "не скачалось", "-foreground", KRASNYY});
        }
        return;
    }
    const std::string& fon = fon_kartochki_;
    vid::FotoPtr k;
    if (sost == "zhdyot") k = vid::kruzhok(20, fon, fon, vid::cvet("ramka"));
    if (sost == "kachaet") k = vid::kruzhok(20, vid::cvet("zel_sv"), fon, "", "strelka", vid::cvet("zel"));
    if (sost == "gotov") k = vid::kruzhok(20, vid::cvet("zel"), fon, "", "galochka");
    if (sost == "sboy") k = vid::kruzhok(20, vid::cvet("oshibka"), fon, "", "vosklic");
    if (!k) return;
    kartinki_.push_back(k);
    tk_.call({r + ".m", "configure", "-image", k->imya()});
    if (sost == "sboy")
        tk_.call({r + ".r", "configure", "-text", "не скачалось", "-foreground", vid::cvet("oshibka")});
}

void OknoTk::status(const std::string& text, const std::string& cv, bool zhirnyy) {
    std::string font = prezhnee_ ? (zhirnyy ? "TkDefaultFont 10 bold" : "TkDefaultFont")
                                 : vid::shrift(zhirnyy ? "knopka" : "malyi");
    tk_.call({ch_.status, "configure", "-text", text, "-foreground", cv, "-font", font});
}

void OknoTk::polosa(double dolya, const std::string& cvet_novogo) {
    dolya_ = std::clamp(dolya, 0.0, 1.0);
    if (prezhnee_)
        tk_.call({w_ + ".polosa", "configure", "-value", std::to_string(std::lround(100 * dolya_))});
    else
        polosa_->postavit(dolya_, cvet_novogo);
}

void OknoTk::povtorit_vkl(bool vkl) {
    if (prezhnee_)
        tk_.call({w_ + ".niz.povtorit", "configure", "-state", vkl ? "normal" : "disabled"});
    else
        k_povtorit_->nastroit({.vid = std::string(vkl ? "glavnaya" : "obychnaya"), .vkl = vkl});
}

void OknoTk::primenit(const SobytieOkna& e) {
    switch (e.vid) {
        case SobytieOkna::SPISOK:
            stroki(e.pakety);
            break;
        case SobytieOkna::NACHATO:
            metka(e.paket, "kachaet");
            break;
        case SobytieOkna::HOD: {
            if (e.paket < 0 || e.paket >= static_cast<int>(pakety_.size())) break;
            polosa(static_cast<double>(e.zakoncheno + e.polucheno) /
                   static_cast<double>(std::max<std::uint64_t>(1, e.vsego)));
            status(tekst_hoda(e, pakety_[e.paket]), cvet("seryi", SERYY));
            long long pct = std::llround(100.0 * static_cast<double>(e.polucheno) /
                                         static_cast<double>(std::max<std::uint64_t>(1, e.razmer)));
            tk_.call({ch_.stroki + ".r" + std::to_string(e.paket) + ".r", "configure", "-text",
                      std::to_string(pct) + "%"});
            break;
        }
        case SobytieOkna::RASPAKOVKA:
            status("Раскладываю файлы…", cvet("seryi", SERYY));
            break;
        case SobytieOkna::GOTOV_PAKET:
            metka(e.paket, "gotov");
            break;
        case SobytieOkna::SBOY:
            if (e.sboy == SobytieOkna::PAKET) metka(e.paket, "sboy");
            status(tekst_sboya(e, pakety_, prezhnee_, z_.app_dir), cvet("oshibka", KRASNYY), true);
            if (!prezhnee_) polosa(dolya_, vid::cvet("oshibka"));
            povtorit_vkl(true);
            break;
        case SobytieOkna::GOTOVO:
            uspekh_ = true;
            polosa(1);
            status("Всё на месте. Программа запускается.", cvet("zel", ZELYONYY));
            pozzhe(900, [](OknoTk& o) { o.zakryt(); });
            break;
    }
}

void OknoTk::razobrat() {
    for (const SobytieOkna& e : rabota_.zabrat()) {
        try {
            primenit(e);
        } catch (const std::exception& ex) {
            log_error("Окно первой настройки:", ex.what());
        }
    }
    pozzhe(150, [](OknoTk& o) { o.razobrat(); });
}

void OknoTk::povtorit() {
    povtorit_vkl(false);
    status("Связываюсь с сервером…", cvet("seryi", SERYY));
    if (!prezhnee_) polosa(dolya_, vid::cvet("zel"));
    rabota_.zapustit();
}

void OknoTk::otlozhit() {
    z_.ostanovit();
    if (!(z_.obyazatelnye_est() && z_.model_est())) {
        if (prezhnee_) {
            tk_.call({w_ + ".niz.otlozhit", "configure", "-state", "disabled"});
        } else {
            k_otlozhit_->nastroit({.vkl = false});
        }
        povtorit_vkl(false);
        status(
            "Без распознавания речи программа работать не сможет. Загрузка продолжится при следующем "
            "запуске.",
            cvet("oshibka", KRASNYY), true);
        pozzhe(2500, [](OknoTk& o) { o.zakryt(); });
        return;
    }
    uspekh_ = true;
    zakryt();
}

void OknoTk::zakryt() {
    if (zakryto_) return;
    zakryto_ = true;
    tk_.try_call({"destroy", w_});
}

bool OknoTk::pokazat() {
    rabota_.zapustit();
    pozzhe(150, [](OknoTk& o) { o.razobrat(); });
    tk_.call({"tkwait", "window", w_});
    zakryto_ = true;
    z_.ostanovit();
    rabota_.dozhdatsya();
    return uspekh_;
}

bool zapustit_okno(ui::Tk& root, const fs::path& app_dir, const std::string& base_url, Zagruzka::Log log,
                   bool s_neob, const std::string& app_name, std::function<void()> pomoshch, OknoSvyazi sv,
                   bool prezhnee) {
    Zagruzka z(app_dir, base_url, log, sv.zagruzka);
    auto o = std::make_shared<OknoTk>(root, z, s_neob, prezhnee, pomoshch);
    if (prezhnee) {
        o->postroit(app_name);
    } else {
        try {
            if (sv.pered_sborkoy) sv.pered_sborkoy();
            o->postroit(app_name);
        } catch (const std::exception& e) {
            z.log(std::string("Окно первой настройки в новом виде не собралось, показываю прежнее: ") +
                  e.what());
            if (!o->chasti().okno.empty()) root.try_call({"destroy", o->chasti().okno});
            o.reset();
            return zapustit_okno(root, app_dir, base_url, log, s_neob, app_name, pomoshch, sv, true);
        }
    }
    if (sv.pokazano) sv.pokazano(o->chasti());
    bool uspekh = o->pokazat();
    // Успех без лёгкой модели распознавания — не успех.
    bool itog = (uspekh || z.obyazatelnye_est()) && z.model_est();
    o.reset();
    return itog;
}

}  // namespace

bool okno(ui::Tk& root, const fs::path& app_dir, const std::string& base_url, Zagruzka::Log log,
          bool s_neobyazatelnymi, const std::string& app_name, std::function<void()> pomoshch,
          OknoSvyazi sv) {
    return zapustit_okno(root, app_dir, base_url, std::move(log), s_neobyazatelnymi, app_name,
                         std::move(pomoshch), std::move(sv), false);
}

bool okno_prezhnee(ui::Tk& root, const fs::path& app_dir, const std::string& base_url, Zagruzka::Log log,
                   bool s_neobyazatelnymi, const std::string& app_name, std::function<void()> pomoshch,
                   OknoSvyazi sv) {
    return zapustit_okno(root, app_dir, base_url, std::move(log), s_neobyazatelnymi, app_name,
                         std::move(pomoshch), std::move(sv), true);
}

}  // namespace lad
