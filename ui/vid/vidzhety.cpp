#include "ui/vid/vidzhety.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

namespace lad::vid {
namespace {

std::string nizhniy(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

int shirina_v(ui::Tk& tk, const std::string& w) {
    std::string s;
    if (!tk.try_call({"winfo", "width", w}, &s)) return 0;
    return std::atoi(s.c_str());
}

int vysota_v(ui::Tk& tk, const std::string& w) {
    std::string s;
    if (!tk.try_call({"winfo", "height", w}, &s)) return 0;
    return std::atoi(s.c_str());
}

std::string zachem_fon(ui::Tk& tk, const std::string& rod, const std::string& fon) {
    return fon.empty() ? fon_rodya(tk, rod) : v_hex(tk, fon);
}

// Переменная Tcl: заданная или новая глобальная с начальным значением.
std::string peremennaya(ui::Tk& tk, const std::string& zadana, const char* vid, const std::string& nachalo) {
    static unsigned long n = 0;
    std::string imya = zadana.empty() ? "::lad_vid_" + std::string(vid) + std::to_string(++n) : zadana;
    std::string r;
    if (!tk.try_call({"info", "exists", imya}, &r) || r != "1") tk.call({"set", imya, nachalo});
    return imya;
}

std::optional<std::string> prochitat(ui::Tk& tk, const std::string& var) {
    std::string v;
    if (!tk.try_call({"set", var}, &v)) return std::nullopt;
    return v;
}

void kartinka_na_holst(ui::Tk& tk, const std::string& holst, const FotoPtr& f, double x, double y,
                       const char* anchor = "nw") {
    tk.call({holst, "create", "image", chislo(x), chislo(y), "-anchor", anchor, "-image", f->imya()});
}

}  // namespace

// ——— Кнопка ———

Knopka::Knopka(ui::Tk& tk, std::string put, Opcii o) : Vidzhet(tk, std::move(put)), o_(std::move(o)) {}

std::shared_ptr<Knopka> Knopka::sozdat(ui::Tk& tk, const std::string& rod, Opcii o) {
    o.fon = zachem_fon(tk, rod, o.fon);
    auto k = std::make_shared<Knopka>(tk, imya_rebenka(rod, "knopka"), std::move(o));
    k->postroit();
    return k;
}

void Knopka::postroit() {
    tk_.call({"canvas", put_, "-highlightthickness", "0", "-bd", "0", "-bg", o_.fon, "-cursor", "hand2"});
    privyazat_zhizn();
    auto sam = [](Vidzhet& v) -> Knopka& { return static_cast<Knopka&>(v); };
    privyazat(put_, "<Enter>", [sam](Vidzhet& v, auto&) {
        sam(v).nad_ = true;
        sam(v).narisovat();
    });
    privyazat(put_, "<Leave>", [sam](Vidzhet& v, auto&) {
        sam(v).nad_ = false;
        sam(v).nazhata_ = false;
        sam(v).narisovat();
    });
    privyazat(put_, "<ButtonPress-1>", [sam](Vidzhet& v, auto&) {
        sam(v).nazhata_ = true;
        sam(v).narisovat();
    });
    privyazat(
        put_, "<ButtonRelease-1>",
        [sam](Vidzhet& v, const std::vector<std::string>& a) {
            Knopka& k = sam(v);
            const bool byla = k.nazhata_;
            k.nazhata_ = false;
            k.narisovat();
            if (!byla || !k.vkl_ || !k.o_.command || a.size() < 2) return;
            const double x = std::atof(a[0].c_str()), y = std::atof(a[1].c_str());
            const int w = shirina_v(k.tk_, k.put_), h = vysota_v(k.tk_, k.put_);
            if (x >= 0 && x <= w && y >= 0 && y <= h) {
                auto cmd = k.o_.command;  // кнопка может исчезнуть в команде
                cmd();
            }
        },
        "%x %y");
    narisovat();
}

void Knopka::narisovat() {
    if (!zhiv()) return;
    const std::string& vid = o_.vid;
    const std::string f = shrift(!o_.rol.empty() ? o_.rol : o_.malaya ? "knopka_m" : "knopka");
    // Размер и место текста меняются только с текстом, видом и шрифтом: при
    // наведении и нажатии меняются лишь картинка и цвет текста.
    const std::string klyuch = o_.text + '|' + vid + '|' + f + '|' + (o_.kartinka.empty() ? "" : "k");
    if (klyuch != razmer_klyuch_) {
        razmer_klyuch_ = klyuch;
        const int vys = o_.malaya ? 32 : o_.vysota;
        const int pole = o_.malaya ? 12 : vid == "glavnaya" ? 18 : vid == "tihaya" ? 10 : 16;
        tw_ = std::atoi(tk_.call({"font", "measure", f, o_.text}).c_str());
        w_ = tw_ + 2 * p(pole) + (o_.kartinka.empty() ? 0 : p(20) + p(8));
        if (o_.shirina > 0) w_ = std::max(w_, p(o_.shirina));
        h_ = p(vys);
        tk_.call({put_, "configure", "-width", std::to_string(w_), "-height", std::to_string(h_)});
        tk_.call({put_, "delete", "all"});
        plita_id_ = tk_.call({put_, "create", "image", "0", "0", "-anchor", "nw"});
        double tx = w_ / 2.0;
        ikonka_id_.clear();
        if (!o_.kartinka.empty()) {
            ikonka_id_ = tk_.call({put_, "create", "image", chislo(w_ / 2.0 - (tw_ + p(28)) / 2.0),
                                   chislo(h_ / 2.0), "-anchor", "w"});
            tx = w_ / 2.0 + p(14);
        }
        tekst_id_ = tk_.call({put_, "create", "text", chislo(tx), chislo(h_ / 2.0), "-text", o_.text, "-font",
                              f, "-anchor", "center"});
        sostoyanie_.clear();
    }
    // Заливка, рамка и текст по виду и состоянию.
    std::string zal, ram, tek;
    if (!vkl_) {
        zal = C.at("podl"), tek = C.at("vykl");
    } else if (vid == "glavnaya") {
        zal = C.at(nazhata_ ? "zel_naz" : nad_ ? "zel_nav" : "zel"), tek = C.at("bel");
    } else if (vid == "tihaya") {
        zal = nazhata_ ? C.at("dorozhka") : nad_ ? C.at("podl") : o_.fon;
        tek = C.at(nazhata_ || nad_ ? "zel_nav" : "zel");
    } else if (vid == "svetlaya") {
        zal = nazhata_ ? C.at("zel_sv_naz") : nad_ ? "#dcedcd" : C.at("zel_sv"), tek = C.at("zel");
    } else {
        zal = C.at(nazhata_ ? "bel_naz" : nad_ ? "fon" : "bel"), ram = C.at("ramka"), tek = C.at("tekst");
    }
    const std::string sost = zal + ram + tek + (vkl_ ? "1" : "0");
    if (sost == sostoyanie_) return;
    sostoyanie_ = sost;
    // Новая картинка ставится раньше, чем отпускается прежняя: удалённая
    // картинка Tk на холсте пустеет.
    FotoPtr plita = pryam(w_, h_, p(8), zal, ram, std::max(1, p(1)), o_.fon);
    tk_.call({put_, "itemconfigure", plita_id_, "-image", plita->imya()});
    plita_ = std::move(plita);
    if (!ikonka_id_.empty()) {
        ikonka_ = znachok(o_.kartinka, 20, zal);
        tk_.call({put_, "itemconfigure", ikonka_id_, "-image", ikonka_->imya()});
    }
    tk_.call({put_, "itemconfigure", tekst_id_, "-fill", tek});
    tk_.call({put_, "configure", "-cursor", vkl_ ? "hand2" : "arrow"});
}

void Knopka::nastroit(const Izmeneniya& izm) {
    if (izm.text) o_.text = *izm.text;
    if (izm.vid) o_.vid = *izm.vid;
    if (izm.vkl) vkl_ = *izm.vkl;
    if (izm.command) o_.command = *izm.command;
    narisovat();
}

void Knopka::invoke() {
    if (vkl_ && o_.command) {
        auto cmd = o_.command;
        cmd();
    }
}

void Knopka::config(const std::vector<std::pair<std::string, std::string>>& opcii) {
    static const std::set<std::string> otbrosit = {"image",
                                                   "fg",
                                                   "foreground",
                                                   "activebackground",
                                                   "activeforeground",
                                                   "font",
                                                   "padx",
                                                   "pady",
                                                   "relief",
                                                   "borderwidth",
                                                   "bd",
                                                   "disabledforeground",
                                                   "anchor",
                                                   "justify"};
    for (const auto& [k0, v] : opcii) {
        const std::string k = !k0.empty() && k0[0] == '-' ? k0.substr(1) : k0;
        if (k == "text") {
            o_.text = v;
        } else if (k == "command") {
            if (v.empty()) {
                o_.command = nullptr;
            } else {
                ui::Tk* tk = &tk_;
                std::string imya = v;
                o_.command = [tk, imya] { tk->call({imya}); };
            }
        } else if (k == "state") {
            const std::string s = nizhniy(v);
            vkl_ = !(s == "disabled" || s == "disable");
        } else if (otbrosit.count(k)) {
            continue;
        } else {
            tk_.call({put_, "configure", "-" + k, v});
        }
    }
    narisovat();
}

std::string Knopka::cget(const std::string& opciya) {
    const std::string k = !opciya.empty() && opciya[0] == '-' ? opciya.substr(1) : opciya;
    if (k == "text") return o_.text;
    if (k == "state") return vkl_ ? "normal" : "disabled";
    return tk_.call({put_, "cget", "-" + k});
}

// ——— Поле ———

Pole::Pole(ui::Tk& tk, std::string put, Opcii o) : Vidzhet(tk, std::move(put)), o_(std::move(o)) {}

std::shared_ptr<Pole> Pole::sozdat(ui::Tk& tk, const std::string& rod, Opcii o) {
    o.fon = zachem_fon(tk, rod, o.fon);
    o.textvariable = peremennaya(tk, o.textvariable, "pole", "");
    auto p = std::make_shared<Pole>(tk, imya_rebenka(rod, "pole"), std::move(o));
    p->postroit();
    return p;
}

void Pole::postroit() {
    tk_.call({"canvas", put_, "-highlightthickness", "0", "-bd", "0", "-bg", o_.fon, "-width",
              std::to_string(p(o_.shirina)), "-height", std::to_string(p(o_.vysota))});
    privyazat_zhizn();
    entry_ = put_ + ".e";
    tk_.call({"entry",
              entry_,
              "-textvariable",
              o_.textvariable,
              "-font",
              shrift(o_.mono ? "mono" : "tekst"),
              "-fg",
              C.at("tekst"),
              "-insertbackground",
              C.at("zel"),
              "-bg",
              C.at("bel"),
              "-disabledbackground",
              C.at("podl"),
              "-disabledforeground",
              C.at("vykl"),
              "-readonlybackground",
              C.at("bel"),
              "-relief",
              "flat",
              "-bd",
              "0",
              "-highlightthickness",
              "0"});
    okno_ = tk_.call({put_, "create", "window", chislo(p(10)), chislo(p(o_.vysota) / 2.0), "-anchor", "w",
                      "-window", entry_});
    auto sam = [](Vidzhet& v) -> Pole& { return static_cast<Pole&>(v); };
    privyazat(entry_, "<FocusIn>", [sam](Vidzhet& v, auto&) {
        sam(v).fokus_ = true;
        sam(v).narisovat();
    });
    privyazat(entry_, "<FocusOut>", [sam](Vidzhet& v, auto&) {
        sam(v).fokus_ = false;
        sam(v).narisovat();
    });
    privyazat(put_, "<Button-1>", [sam](Vidzhet& v, auto&) { sam(v).focus_set(); });
    privyazat(put_, "<Configure>", [sam](Vidzhet& v, auto&) { sam(v).narisovat(); });
    sled(o_.textvariable, [sam](Vidzhet& v) { sam(v).narisovat(); });
    narisovat();
}

void Pole::narisovat() {
    if (!zhiv()) return;
    const int cw = shirina_v(tk_, put_);
    const int w = std::max(p(40), cw > 1 ? cw : p(o_.shirina));
    const int h = p(o_.vysota);
    std::string zal = C.at("bel"), ram = C.at("ramka");
    double t = 1;
    if (!vkl_) {
        zal = C.at("podl"), ram = C.at("dorozhka");
    } else if (fokus_) {
        ram = C.at("zel"), t = 2;
    }
    plita_ = pryam(w, h, p(6), zal, ram, std::max(1, p(t)), o_.fon);
    tk_.call({put_, "delete", "plita"});
    tk_.call(
        {put_, "create", "image", "0", "0", "-anchor", "nw", "-image", plita_->imya(), "-tags", "plita"});
    tk_.call({put_, "lower", "plita"});
    tk_.call({entry_, "configure", "-bg", zal});
    const bool podskazka = !o_.podskazka.empty() && get().empty() && !fokus_ && vkl_;
    if (podskazka) {
        tk_.call({put_, "create", "text", chislo(p(12)), chislo(h / 2.0), "-anchor", "w", "-text",
                  o_.podskazka, "-fill", C.at("vykl"), "-font", shrift(o_.mono ? "mono" : "tekst"), "-tags",
                  "plita"});
        tk_.call({put_, "itemconfigure", okno_, "-state", "hidden"});
    } else {
        tk_.call({put_, "coords", okno_, chislo(p(10)), chislo(h / 2.0)});
        tk_.call({put_, "itemconfigure", okno_, "-state", "normal", "-width",
                  std::to_string(std::max(1, w - p(20))), "-height", std::to_string(std::max(1, h - p(8)))});
    }
}

void Pole::vklyuchit(bool da) {
    vkl_ = da;
    fokus_ = false;
    tk_.call({entry_, "configure", "-state", da ? "normal" : "disabled"});
    narisovat();
}

std::string Pole::get() {
    return prochitat(tk_, o_.textvariable).value_or("");
}

void Pole::focus_set() {
    if (!vkl_) return;
    fokus_ = true;
    narisovat();
    tk_.call({"focus", entry_});
}

// ——— Карточка ———

Kartochka::Kartochka(ui::Tk& tk, std::string put, Opcii o) : Vidzhet(tk, std::move(put)), o_(std::move(o)) {}

std::shared_ptr<Kartochka> Kartochka::sozdat(ui::Tk& tk, const std::string& rod, Opcii o) {
    o.fon = zachem_fon(tk, rod, o.fon);
    if (!o.ramka) o.ramka = C.at("ramka_k");
    if (o.zalivka.empty()) o.zalivka = C.at("bel");
    if (!o.otstup_y) o.otstup_y = o.otstup;
    auto k = std::make_shared<Kartochka>(tk, imya_rebenka(rod, "kartochka"), std::move(o));
    k->postroit();
    return k;
}

void Kartochka::postroit() {
    // Начальный размер холста — свой у Tk: тело должно попасть в видимую
    // часть, иначе холст его не покажет и размеров тела не узнать.
    tk_.call({"canvas", put_, "-highlightthickness", "0", "-bd", "0", "-bg", o_.fon});
    privyazat_zhizn();
    telo_ = put_ + ".telo";
    tk_.call({"frame", telo_, "-bg", o_.zalivka, "-bd", "0", "-highlightthickness", "0"});
    okno_ = tk_.call({put_, "create", "window", std::to_string(p(o_.otstup)), std::to_string(p(*o_.otstup_y)),
                      "-anchor", "nw", "-window", telo_});
    auto sam = [](Vidzhet& v) -> Kartochka& { return static_cast<Kartochka&>(v); };
    privyazat(
        put_, "<Configure>",
        [sam](Vidzhet& v, const std::vector<std::string>& a) {
            Kartochka& k = sam(v);
            const int cw = a.empty() ? 0 : std::atoi(a[0].c_str());
            k.tk_.call({k.put_, "itemconfigure", k.okno_, "-width",
                        std::to_string(std::max(1, cw - 2 * p(k.o_.otstup)))});
            const int req = std::atoi(k.tk_.call({"winfo", "reqheight", k.telo_}).c_str());
            k.plita(cw, req + 2 * p(*k.o_.otstup_y));
        },
        "%w");
    privyazat(
        telo_, "<Configure>",
        [sam](Vidzhet& v, const std::vector<std::string>& a) {
            Kartochka& k = sam(v);
            if (a.size() < 2) return;
            const int bw = std::atoi(a[0].c_str()), bh = std::atoi(a[1].c_str());
            const int h = bh + 2 * p(*k.o_.otstup_y);
            const int cw = shirina_v(k.tk_, k.put_);
            const bool razlozhena = cw > 1;
            const int w = razlozhena ? cw : bw + 2 * p(k.o_.otstup);
            if (razlozhena)
                k.tk_.call({k.put_, "configure", "-height", std::to_string(h)});
            else
                k.tk_.call({k.put_, "configure", "-height", std::to_string(h), "-width", std::to_string(w)});
            k.plita(w, h);
        },
        "%w %h");
}

void Kartochka::plita(int w, int h) {
    if ((w == last_w_ && h == last_h_) || w < 4 || h < 4) return;
    last_w_ = w, last_h_ = h;
    ++risovanok_;
    plita_ = pryam(w, h, p(o_.radius), o_.zalivka, *o_.ramka, std::max(1, p(o_.tolshchina)), o_.fon);
    tk_.call({put_, "delete", "plita"});
    tk_.call(
        {put_, "create", "image", "0", "0", "-anchor", "nw", "-image", plita_->imya(), "-tags", "plita"});
    tk_.call({put_, "lower", "plita"});
}

// ——— Галочка ———

Galochka::Galochka(ui::Tk& tk, std::string put, Opcii o) : Vidzhet(tk, std::move(put)), o_(std::move(o)) {}

std::shared_ptr<Galochka> Galochka::sozdat(ui::Tk& tk, const std::string& rod, Opcii o) {
    o.fon = zachem_fon(tk, rod, o.fon);
    o.variable = peremennaya(tk, o.variable, "galochka", "0");
    auto g = std::make_shared<Galochka>(tk, imya_rebenka(rod, "galochka"), std::move(o));
    g->postroit();
    return g;
}

void Galochka::postroit() {
    tk_.call({"frame", put_, "-bg", o_.fon, "-bd", "0", "-highlightthickness", "0"});
    privyazat_zhizn();
    const int n = p(18);
    korobka_ = put_ + ".k";
    nadpis_ = put_ + ".t";
    tk_.call({"canvas", korobka_, "-width", std::to_string(n), "-height", std::to_string(n),
              "-highlightthickness", "0", "-bd", "0", "-bg", o_.fon, "-cursor", "hand2"});
    tk_.call({"label", nadpis_, "-text", o_.text, "-font", shrift("tekst"), "-bg", o_.fon, "-fg",
              C.at("tekst"), "-bd", "0", "-padx", "0", "-pady", "0"});
    tk_.call({"pack", korobka_, "-side", "left", "-padx", "0 " + std::to_string(p(8))});
    tk_.call({"pack", nadpis_, "-side", "left"});
    if (!o_.poyasnenie.empty()) {
        poyasnenie_ = put_ + ".p";
        tk_.call({"label", poyasnenie_, "-text", o_.poyasnenie, "-font", shrift("tekst"), "-bg", o_.fon,
                  "-fg", C.at("seryi"), "-bd", "0", "-padx", "0", "-pady", "0"});
        tk_.call({"pack", poyasnenie_, "-side", "left"});
    }
    auto sam = [](Vidzhet& v) -> Galochka& { return static_cast<Galochka&>(v); };
    for (const auto& w : {korobka_, nadpis_})
        privyazat(w, "<Button-1>", [sam](Vidzhet& v, auto&) { sam(v).shchelchok(); });
    sled(o_.variable, [sam](Vidzhet& v) { sam(v).narisovat(); });
    narisovat();
}

bool Galochka::otmechena() {
    auto v = prochitat(tk_, o_.variable);
    if (!v) return false;
    std::string r;
    return tk_.try_call({"string", "is", "true", "-strict", *v}, &r) && r == "1";
}

void Galochka::shchelchok() {
    if (!vkl_) return;
    tk_.try_call({"set", o_.variable, otmechena() ? "0" : "1"});
    if (o_.command) {
        auto cmd = o_.command;
        cmd();
    }
}

void Galochka::vkl(bool da) {
    vkl_ = da;
    narisovat();
}

void Galochka::narisovat() {
    if (!zhiv()) return;
    const int n = p(18);
    tk_.call({korobka_, "delete", "all"});
    if (otmechena()) {
        plita_ = pryam(n, n, p(4), C.at(vkl_ ? "zel" : "vykl"), "", 1, o_.fon);
        kartinka_na_holst(tk_, korobka_, plita_, 0, 0);
        tk_.call({korobka_, "create", "line", chislo(0.26 * n), chislo(0.52 * n), chislo(0.43 * n),
                  chislo(0.68 * n), chislo(0.75 * n), chislo(0.33 * n), "-fill", C.at("bel"), "-width",
                  std::to_string(std::max(2, p(2))), "-capstyle", "round", "-joinstyle", "round"});
    } else {
        plita_ = pryam(n, n, p(4), C.at(vkl_ ? "bel" : "podl"), C.at("ramka"), std::max(1, p(1.5)), o_.fon);
        kartinka_na_holst(tk_, korobka_, plita_, 0, 0);
    }
    tk_.call({nadpis_, "configure", "-fg", C.at(vkl_ ? "tekst" : "vykl")});
}

// ——— Полоса хода ———

Polosa::Polosa(ui::Tk& tk, std::string put, Opcii o)
    : Vidzhet(tk, std::move(put)), o_(std::move(o)), cvet_(C.at("zel")) {}

std::shared_ptr<Polosa> Polosa::sozdat(ui::Tk& tk, const std::string& rod, Opcii o) {
    o.fon = zachem_fon(tk, rod, o.fon);
    auto p = std::make_shared<Polosa>(tk, imya_rebenka(rod, "polosa"), std::move(o));
    p->postroit();
    return p;
}

void Polosa::postroit() {
    tk_.call({"canvas", put_, "-highlightthickness", "0", "-bd", "0", "-bg", o_.fon, "-height",
              std::to_string(p(o_.vysota)), "-width", std::to_string(p(200))});
    privyazat_zhizn();
    privyazat(put_, "<Configure>", [](Vidzhet& v, auto&) { static_cast<Polosa&>(v).narisovat(); });
}

void Polosa::postavit(double dolya, const std::string& cvet) {
    dolya_ = std::isfinite(dolya) ? std::clamp(dolya, 0.0, 1.0) : 0.0;
    if (!cvet.empty()) cvet_ = v_hex(tk_, cvet);
    narisovat();
}

void Polosa::narisovat() {
    if (!zhiv()) return;
    const int w = shirina_v(tk_, put_);
    if (w < 4) return;
    const int h = p(o_.vysota);
    tk_.call({put_, "delete", "all"});
    dorozhka_ = pryam(w, h, h / 2.0, C.at("dorozhka"), "", 1, o_.fon);
    kartinka_na_holst(tk_, put_, dorozhka_, 0, 0);
    const int x = static_cast<int>(w * dolya_);
    if (x >= h) {
        zalivka_ = pryam(x, h, h / 2.0, cvet_, "", 1, C.at("dorozhka"));
        kartinka_na_holst(tk_, put_, zalivka_, 0, 0);
    } else {
        zalivka_.reset();
    }
}

// ——— Ползунок ———

Polzunok::Polzunok(ui::Tk& tk, std::string put, Opcii o) : Vidzhet(tk, std::move(put)), o_(std::move(o)) {}

std::shared_ptr<Polzunok> Polzunok::sozdat(ui::Tk& tk, const std::string& rod, Opcii o) {
    o.fon = zachem_fon(tk, rod, o.fon);
    if (!(o.shag >= 1)) o.shag = 1;
    o.variable = peremennaya(tk, o.variable, "polzunok", chislo(o.ot));
    auto p = std::make_shared<Polzunok>(tk, imya_rebenka(rod, "polzunok"), std::move(o));
    p->postroit();
    return p;
}

void Polzunok::postroit() {
    tk_.call({"canvas", put_, "-highlightthickness", "0", "-bd", "0", "-bg", o_.fon, "-width",
              std::to_string(p(o_.shirina)), "-height", std::to_string(p(20)), "-cursor", "hand2"});
    privyazat_zhizn();
    auto sam = [](Vidzhet& v) -> Polzunok& { return static_cast<Polzunok&>(v); };
    for (const char* ev : {"<ButtonPress-1>", "<B1-Motion>"})
        privyazat(
            put_, ev,
            [sam](Vidzhet& v, const std::vector<std::string>& a) {
                if (!a.empty()) sam(v).shchelchok(std::atof(a[0].c_str()));
            },
            "%x");
    privyazat(put_, "<Configure>", [sam](Vidzhet& v, auto&) { sam(v).narisovat(); });
    sled(o_.variable, [sam](Vidzhet& v) { sam(v).narisovat(); });
}

double Polzunok::znachenie_v(double x) {
    const int w = shirina_v(tk_, put_);
    const double f = std::clamp((x - p(8)) / std::max(1, w - p(16)), 0.0, 1.0);
    double v = o_.ot + f * (o_.do_ - o_.ot);
    v = std::nearbyint(v / o_.shag) * o_.shag;  // половина — к чётному кратному
    return std::clamp(v, std::min(o_.ot, o_.do_), std::max(o_.ot, o_.do_));
}

void Polzunok::shchelchok(double x) {
    const double v = znachenie_v(x);
    char b[32];
    if (o_.celoe)
        std::snprintf(b, sizeof b, "%lld", static_cast<long long>(std::llround(v)));
    else
        std::snprintf(b, sizeof b, "%.10g", v);
    if (!tk_.try_call({"set", o_.variable, b})) return;
    if (o_.izmenil) {
        auto cmd = o_.izmenil;
        cmd();
    }
}

void Polzunok::narisovat() {
    if (!zhiv()) return;
    const int w = shirina_v(tk_, put_);
    if (w < 10) return;
    double v = o_.ot;
    if (auto s = prochitat(tk_, o_.variable)) {
        char* end = nullptr;
        double d = std::strtod(s->c_str(), &end);
        if (end && end != s->c_str() && *end == '\0' && std::isfinite(d)) v = d;
    }
    const double f = o_.do_ == o_.ot ? 0.0 : std::clamp((v - o_.ot) / (o_.do_ - o_.ot), 0.0, 1.0);
    const double x0 = p(8), x1 = w - p(8), y = vysota_v(tk_, put_) / 2.0;
    const int t = std::max(2, p(4));
    const double x = x0 + f * (x1 - x0);
    ruchka_x_ = x;
    tk_.call({put_, "delete", "all"});
    tk_.call({put_, "create", "line", chislo(x0), chislo(y), chislo(x1), chislo(y), "-fill", C.at("dorozhka"),
              "-width", std::to_string(t), "-capstyle", "round"});
    if (x > x0 + 1)
        tk_.call({put_, "create", "line", chislo(x0), chislo(y), chislo(x), chislo(y), "-fill", C.at("zel"),
                  "-width", std::to_string(t), "-capstyle", "round"});
    const double r = std::max(5, p(8));
    tk_.call({put_, "create", "oval", chislo(x - r), chislo(y - r), chislo(x + r), chislo(y + r), "-fill",
              C.at("bel"), "-outline", C.at("zel"), "-width", std::to_string(std::max(2, p(2)))});
}

}  // namespace lad::vid
