#include "zagruzka/okno.h"

#include <cmath>
#include <cstdio>

#include "core/log.h"
#include "ui/tk.h"

namespace fs = std::filesystem;

namespace lad {

namespace {

const char* SERYY = "#6b7280";
const char* ZELYONYY = "#16a34a";
const char* KRASNYY = "#dc2626";
const char* SINIY = "#2563eb";
const char* LINIYA = "#e5e7eb";
const char* FON = "#ffffff";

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
    const std::string& put() const { return w_; }

  private:
    int p(double x) const { return std::max(1, static_cast<int>(std::lround(x * masshtab_))); }
    std::string komanda(std::function<void()> fn) {
        std::weak_ptr<OknoTk> slabyy = weak_from_this();
        std::string c = tk_.command([slabyy, fn = std::move(fn)] {
            if (slabyy.lock()) fn();
        });
        komandy_.push_back(c);
        return c;
    }
    void pozzhe(int ms, std::function<void()> fn) {
        std::weak_ptr<OknoTk> slabyy = weak_from_this();
        tk_.after(ms, [slabyy, fn = std::move(fn)] {
            if (auto s = slabyy.lock(); s && !s->zakryto_) fn();
        });
    }
    void razobrat();
    void primenit(const SobytieOkna& e);
    void stroki(const std::vector<Paket>& pakety);
    void metka(int i, const std::string& sost);
    void status(const std::string& text, const std::string& cvet, bool zhirnyy = false);
    void razmestit();
    void zakryt();
    void povtorit();
    void otlozhit();

    ui::Tk& tk_;
    Zagruzka& z_;
    RabotaOkna rabota_;
    bool prezhnee_;
    std::function<void()> pomoshch_;
    std::string w_;
    double masshtab_ = 1;
    std::vector<Paket> pakety_;
    std::vector<std::string> komandy_;
    bool uspekh_ = false;
    bool zakryto_ = false;
};

void OknoTk::postroit(const std::string& app_name) {
    static int nomer = 0;
    w_ = ".lad_pervaya" + std::to_string(++nomer);
    masshtab_ = std::stod(tk_.call({"tk", "scaling"})) / (96.0 / 72.0);
    std::string fon = prezhnee_ ? "" : FON;
    auto s_fonom = [&](std::vector<std::string> slova) {
        if (!fon.empty()) {
            slova.push_back("-background");
            slova.push_back(fon);
        }
        tk_.call(slova);
    };
    s_fonom({"toplevel", w_});
    tk_.call({"wm", "withdraw", w_});
    tk_.call({"wm", "title", w_, app_name + " — первая настройка"});
    tk_.call({"wm", "attributes", w_, "-topmost", "1"});
    tk_.call({"wm", "resizable", w_, "0", "0"});
    // Крестик окна ничего не делает: из окна выходят его кнопками.
    tk_.call({"wm", "protocol", w_, "WM_DELETE_WINDOW", komanda([] {})});

    int shir = p(594);
    s_fonom({"frame", w_ + ".h"});
    tk_.call(
        {"pack", w_ + ".h", "-fill", "x", "-padx", std::to_string(p(20)), "-pady", std::to_string(p(16))});
    std::string zagolovok, poyasnenie;
    if (prezhnee_) {
        zagolovok = "Программа докачивает то, что нужно для работы без интернета";
        poyasnenie =
            "Это делается один раз. Если связь оборвётся — загрузка сама продолжится с того же места.";
        tk_.try_call({"font", "create", "lad_pervaya_zagolovok", "-size", "12", "-weight", "bold"});
    } else {
        zagolovok = "Докачиваем всё для работы без интернета";
        poyasnenie = "Это один раз. Если связь оборвётся, загрузка продолжится с того же места.";
        tk_.try_call({"font", "create", "lad_pervaya_zagolovok", "-size", "13", "-weight", "bold"});
        // Значок «bul-obychno»: круг акцентного цвета на 40 единиц.
        int d = p(40);
        s_fonom({"canvas", w_ + ".h.ikonka", "-width", std::to_string(d), "-height", std::to_string(d),
                 "-highlightthickness", "0"});
        tk_.call({w_ + ".h.ikonka", "create", "oval", "1", "1", std::to_string(d - 1), std::to_string(d - 1),
                  "-fill", SINIY, "-outline", SINIY});
        tk_.call({"pack", w_ + ".h.ikonka", "-side", "left", "-anchor", "n", "-padx",
                  "0 " + std::to_string(p(12))});
    }
    s_fonom({"frame", w_ + ".h.t"});
    tk_.call({"pack", w_ + ".h.t", "-side", "left", "-fill", "x", "-expand", "1"});
    s_fonom({"label", w_ + ".h.t.z", "-text", zagolovok, "-font", "lad_pervaya_zagolovok", "-anchor", "w",
             "-justify", "left", "-wraplength", std::to_string(shir - p(100))});
    s_fonom({"label", w_ + ".h.t.p", "-text", poyasnenie, "-anchor", "w", "-justify", "left", "-wraplength",
             std::to_string(shir - p(100))});
    tk_.call({"pack", w_ + ".h.t.z", w_ + ".h.t.p", "-fill", "x", "-anchor", "w"});

    // Карточка со строками пакетов.
    std::vector<std::string> kartochka = {"frame", w_ + ".c"};
    if (!prezhnee_)
        kartochka.insert(kartochka.end(),
                         {"-background", FON, "-highlightthickness", "1", "-highlightbackground", LINIYA});
    tk_.call(kartochka);
    tk_.call({"pack", w_ + ".c", "-fill", "x", "-padx", std::to_string(p(20))});

    tk_.call(
        {"ttk::progressbar", w_ + ".polosa", "-maximum", "1000", "-length", std::to_string(shir - p(40))});
    tk_.call({"pack", w_ + ".polosa", "-fill", "x", "-padx", std::to_string(p(20)), "-pady",
              std::to_string(p(12)) + " " + std::to_string(p(4))});
    s_fonom({"label", w_ + ".status", "-anchor", "w", "-justify", "left", "-wraplength",
             std::to_string(shir - p(40))});
    tk_.call({"pack", w_ + ".status", "-fill", "x", "-padx", std::to_string(p(20))});
    status("Связываюсь с сервером…", SERYY);

    // Низ окна: «Помощь» слева, «Повторить» и «Отложить» справа.
    s_fonom({"frame", w_ + ".niz"});
    tk_.call(
        {"pack", w_ + ".niz", "-fill", "x", "-padx", std::to_string(p(20)), "-pady", std::to_string(p(16))});
    if (pomoshch_) {
        tk_.call({"button", w_ + ".niz.pomoshch", "-text", "Помощь", "-command",
                  komanda([this] { pomoshch_(); })});
        tk_.call({"pack", w_ + ".niz.pomoshch", "-side", "left"});
    }
    tk_.call(
        {"button", w_ + ".niz.otlozhit", "-text", "Отложить", "-command", komanda([this] { otlozhit(); })});
    tk_.call({"button", w_ + ".niz.povtorit", "-text", "Повторить", "-state", "disabled", "-command",
              komanda([this] { povtorit(); })});
    tk_.call({"pack", w_ + ".niz.otlozhit", "-side", "right"});
    tk_.call({"pack", w_ + ".niz.povtorit", "-side", "right", "-padx", std::to_string(p(8))});
    razmestit();
    tk_.call({"wm", "deiconify", w_});
}

void OknoTk::razmestit() {
    tk_.call({"update", "idletasks"});
    int w = p(594);
    int h = std::stoi(tk_.call({"winfo", "reqheight", w_}));
    int sw = std::stoi(tk_.call({"winfo", "screenwidth", w_}));
    int sh = std::stoi(tk_.call({"winfo", "screenheight", w_}));
    int x = std::max(0, (sw - w) / 2);
    int y = std::max(0, (sh - h) / 3);  // треть свободной высоты сверху
    tk_.call(
        {"wm", "geometry", w_,
         std::to_string(w) + "x" + std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y)});
}

void OknoTk::stroki(const std::vector<Paket>& pakety) {
    pakety_ = pakety;
    for (const auto& c : tk_.split_list(tk_.call({"winfo", "children", w_ + ".c"}))) tk_.call({"destroy", c});
    std::string fon = prezhnee_ ? "" : FON;
    for (std::size_t i = 0; i < pakety.size(); ++i) {
        const Paket& pk = pakety[i];
        std::string r = w_ + ".c.r" + std::to_string(i);
        if (i > 0 && !prezhnee_) {
            std::string l = w_ + ".c.l" + std::to_string(i);
            tk_.call({"frame", l, "-height", "1", "-background", LINIYA});
            tk_.call({"pack", l, "-fill", "x"});
        }
        std::vector<std::string> ramka = {"frame", r, "-height", std::to_string(p(36))};
        if (!fon.empty()) ramka.insert(ramka.end(), {"-background", fon});
        tk_.call(ramka);
        tk_.call({"pack", "propagate", r, "0"});
        tk_.call({"pack", r, "-fill", "x", "-padx", std::to_string(p(12))});
        Nazvanie n = nazvanie(pk);
        if (prezhnee_) {
            tk_.call({"label", r + ".m", "-text", "○"});
            tk_.call({"label", r + ".t", "-text", pk.title.empty() ? pk.name : pk.title});
        } else {
            int d = p(20);
            tk_.call({"canvas", r + ".m", "-width", std::to_string(d), "-height", std::to_string(d),
                      "-highlightthickness", "0", "-background", FON});
            tk_.call({"label", r + ".t", "-text", n.glavnoe, "-background", FON});
        }
        tk_.call({"pack", r + ".m", "-side", "left"});
        tk_.call({"pack", r + ".t", "-side", "left", "-padx", std::to_string(p(8))});
        if (!prezhnee_ && !n.poyasnenie.empty()) {
            tk_.call(
                {"label", r + ".o", "-text", " · " + n.poyasnenie, "-foreground", SERYY, "-background", FON});
            tk_.call({"pack", r + ".o", "-side", "left"});
        }
        std::vector<std::string> pravyy = {"label", r + ".r", "-text", megabayty(pk.size) + " МБ"};
        if (!fon.empty()) pravyy.insert(pravyy.end(), {"-background", fon, "-foreground", SERYY});
        tk_.call(pravyy);
        tk_.call({"pack", r + ".r", "-side", "right"});
        metka(static_cast<int>(i), "zhdyot");
    }
    razmestit();
}

void OknoTk::metka(int i, const std::string& sost) {
    if (i < 0 || i >= static_cast<int>(pakety_.size())) return;
    std::string r = w_ + ".c.r" + std::to_string(i);
    if (prezhnee_) {
        if (sost == "kachaet") tk_.call({r + ".m", "configure", "-text", "↓", "-foreground", ZELYONYY});
        if (sost == "gotov") {
            tk_.call({r + ".m", "configure", "-text", "✓", "-foreground", ZELYONYY});
            tk_.call({r + ".r", "configure", "-text", "готово", "-foreground", ZELYONYY});
        }
        if (sost == "sboy") tk_.call({r + ".m", "configure", "-text", "!", "-foreground", KRASNYY});
        return;
    }
    std::string c = r + ".m";
    std::string d = std::to_string(p(20) - 1);
    std::string polovina = std::to_string(p(20) / 2.0);
    tk_.call({c, "delete", "all"});
    std::string zalivka = sost == "gotov"     ? ZELYONYY
                          : sost == "sboy"    ? KRASNYY
                          : sost == "kachaet" ? SINIY
                                              : FON;
    std::string ramka = sost == "zhdyot" ? "#9ca3af" : zalivka;
    tk_.call({c, "create", "oval", "1", "1", d, d, "-fill", zalivka, "-outline", ramka});
    std::string znak = sost == "gotov" ? "✓" : sost == "sboy" ? "!" : sost == "kachaet" ? "↓" : "";
    if (!znak.empty()) tk_.call({c, "create", "text", polovina, polovina, "-text", znak, "-fill", "#ffffff"});
    if (sost == "sboy") tk_.call({r + ".r", "configure", "-text", "не скачалось", "-foreground", KRASNYY});
}

void OknoTk::status(const std::string& text, const std::string& cvet, bool zhirnyy) {
    tk_.call({w_ + ".status", "configure", "-text", text, "-foreground", cvet, "-font",
              zhirnyy ? "TkDefaultFont 10 bold" : "TkDefaultFont"});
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
            double dolya = static_cast<double>(e.zakoncheno + e.polucheno) /
                           static_cast<double>(std::max<std::uint64_t>(1, e.vsego));
            tk_.call({w_ + ".polosa", "configure", "-value", std::to_string(std::lround(1000 * dolya))});
            status(tekst_hoda(e, pakety_[e.paket]), SERYY);
            long long pct = std::llround(100.0 * static_cast<double>(e.polucheno) /
                                         static_cast<double>(std::max<std::uint64_t>(1, e.razmer)));
            if (!prezhnee_)
                tk_.call({w_ + ".c.r" + std::to_string(e.paket) + ".r", "configure", "-text",
                          std::to_string(pct) + "%"});
            break;
        }
        case SobytieOkna::RASPAKOVKA:
            status("Раскладываю файлы…", SERYY);
            break;
        case SobytieOkna::GOTOV_PAKET:
            metka(e.paket, "gotov");
            break;
        case SobytieOkna::SBOY:
            if (e.sboy == SobytieOkna::PAKET) metka(e.paket, "sboy");
            status(tekst_sboya(e, pakety_, prezhnee_, z_.app_dir), KRASNYY, !prezhnee_);
            tk_.call({w_ + ".niz.povtorit", "configure", "-state", "normal", "-default", "active"});
            break;
        case SobytieOkna::GOTOVO:
            uspekh_ = true;
            tk_.call({w_ + ".polosa", "configure", "-value", "1000"});
            status("Всё на месте. Программа запускается.", ZELYONYY);
            pozzhe(900, [this] { zakryt(); });
            break;
    }
}

void OknoTk::razobrat() {
    if (zakryto_) return;
    for (const SobytieOkna& e : rabota_.zabrat()) {
        try {
            primenit(e);
        } catch (const std::exception& ex) {
            log_error("Окно первой настройки:", ex.what());
        }
    }
    pozzhe(150, [this] { razobrat(); });
}

void OknoTk::povtorit() {
    tk_.call({w_ + ".niz.povtorit", "configure", "-state", "disabled", "-default", "normal"});
    status("Связываюсь с сервером…", SERYY);
    rabota_.zapustit();
}

void OknoTk::otlozhit() {
    z_.ostanovit();
    if (!(z_.obyazatelnye_est() && z_.model_est())) {
        tk_.call({w_ + ".niz.otlozhit", "configure", "-state", "disabled"});
        tk_.call({w_ + ".niz.povtorit", "configure", "-state", "disabled"});
        status(
            "Без распознавания речи программа работать не сможет. Загрузка продолжится при следующем "
            "запуске.",
            KRASNYY, !prezhnee_);
        pozzhe(2500, [this] { zakryt(); });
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
    pozzhe(150, [this] { razobrat(); });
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
            if (!o->put().empty()) root.try_call({"destroy", o->put()});
            o.reset();
            return zapustit_okno(root, app_dir, base_url, log, s_neob, app_name, pomoshch, sv, true);
        }
    }
    if (sv.pokazano) sv.pokazano(o->put());
    bool uspekh = o->pokazat();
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
