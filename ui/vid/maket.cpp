#include "ui/vid/maket.h"

#include <algorithm>
#include <cstdlib>

#include "ui/vid/vid.h"

namespace lad::vid {

NizOkna niz_okna(ui::Tk& tk, const std::string& okno) {
    NizOkna n;
    n.obertka = imya_rebenka(okno, "niz");
    tk.call({"frame", n.obertka, "-bg", C.at("bel"), "-bd", "0", "-highlightthickness", "0"});
    const std::string liniya = n.obertka + ".l";
    tk.call({"frame", liniya, "-bg", C.at("ramka_k"), "-height", std::to_string(std::max(1, p(1))), "-bd",
             "0", "-highlightthickness", "0"});
    tk.call({"pack", liniya, "-side", "top", "-fill", "x"});
    n.vnutri = n.obertka + ".v";
    tk.call({"frame", n.vnutri, "-bg", C.at("bel"), "-height", std::to_string(p(59)), "-bd", "0",
             "-highlightthickness", "0"});
    // Высота постоянная: кнопки внутри её не меняют.
    tk.call({"pack", "propagate", n.vnutri, "0"});
    tk.call({"grid", "propagate", n.vnutri, "0"});
    tk.call({"pack", n.vnutri, "-side", "top", "-fill", "x"});
    return n;
}

std::string razdelitel(ui::Tk& tk, const std::string& rod, const std::string& fon) {
    std::string w = imya_rebenka(rod, "razd");
    tk.call({"frame", w, "-bg", fon.empty() ? C.at("razd") : fon, "-height",
             std::to_string(std::max(1, p(1))), "-bd", "0", "-highlightthickness", "0"});
    return w;
}

std::string nadpis(ui::Tk& tk, const std::string& rod, const std::string& text, const std::string& rol,
                   const std::string& cvet, const std::string& fon,
                   const std::vector<std::pair<std::string, std::string>>& dop) {
    std::string w = imya_rebenka(rod, "nadpis");
    std::vector<std::string> slova = {"label",    w,
                                      "-text",    text,
                                      "-font",    shrift(rol),
                                      "-fg",      cvet.empty() ? C.at("tekst") : cvet,
                                      "-bg",      fon.empty() ? fon_rodya(tk, rod) : fon,
                                      "-anchor",  "w",
                                      "-justify", "left",
                                      "-bd",      "0"};
    for (const auto& [k, v] : dop) {
        slova.push_back(!k.empty() && k[0] == '-' ? k : "-" + k);
        slova.push_back(v);
    }
    tk.call(slova);
    return w;
}

void privyazat_koleso(ui::Tk& tk, const std::string& kuda, const std::string& komanda, bool break_) {
    const std::string b = break_ ? "]} break" : "]} {}";
    // Команда возвращает 1, если прокрутила: тогда событие дальше не идёт.
    tk.call({"bind", kuda, "<MouseWheel>", "if {[" + komanda + " %D" + b});
    tk.call({"bind", kuda, "<Button-4>", "if {[" + komanda + " 120" + b});
    tk.call({"bind", kuda, "<Button-5>", "if {[" + komanda + " -120" + b});
}

TeloSProkrutkoy telo_s_prokrutkoy(ui::Tk& tk, const std::string& okno, int shirina, double zapas) {
    TeloSProkrutkoy t;
    t.obertka = imya_rebenka(okno, "prokrutka");
    tk.call({"frame", t.obertka, "-bg", C.at("fon"), "-bd", "0", "-highlightthickness", "0"});
    t.holst = t.obertka + ".c";
    t.polzunok = t.obertka + ".s";
    tk.call({"canvas", t.holst, "-bg", C.at("fon"), "-width", std::to_string(shirina), "-highlightthickness",
             "0", "-bd", "0", "-yscrollincrement", "0"});
    tk.call({"scrollbar", t.polzunok, "-orient", "vertical", "-command", t.holst + " yview"});
    tk.call({t.holst, "configure", "-yscrollcommand", t.polzunok + " set"});
    tk.call({"pack", t.holst, "-side", "left", "-fill", "both", "-expand", "1"});
    t.telo = t.holst + ".telo";
    tk.call({"frame", t.telo, "-bg", C.at("fon"), "-bd", "0", "-highlightthickness", "0"});
    const std::string item = tk.call({t.holst, "create", "window", "0", "0", "-anchor", "nw", "-window",
                                      t.telo, "-width", std::to_string(shirina)});
    ui::Tk* ptk = &tk;
    const std::string holst = t.holst, telo = t.telo, polz = t.polzunok;
    std::weak_ptr<void> zhizn = tk.zhizn();
    auto vyshe = [ptk, holst, telo] {
        std::string h;
        if (!ptk->try_call({"winfo", "height", holst}, &h)) return false;
        return std::atoi(ptk->call({"winfo", "reqheight", telo}).c_str()) > std::atoi(h.c_str());
    };
    // Колесо — на метке окна верхнего уровня: оно крутит только это окно.
    std::string koleso = tk.command(
        [ptk, holst, vyshe](const std::vector<std::string>& a) -> std::string {
            std::string e;
            if (a.empty() || !ptk->try_call({"winfo", "exists", holst}, &e) || e != "1" || !vyshe())
                return "0";
            const int d = std::atoi(a[0].c_str());
            ptk->call({holst, "yview", "scroll", d > 0 ? "-1" : "1", "units"});
            return "1";
        },
        "lad_vid_koleso");
    std::string top = tk.call({"winfo", "toplevel", okno});
    privyazat_koleso(tk, top, koleso, false);
    t.podognat = [ptk, zhizn, holst, telo, polz, shirina, zapas] {
        if (zhizn.expired()) return;
        std::string e;
        if (!ptk->try_call({"winfo", "exists", holst}, &e) || e != "1") return;
        ptk->call({"update", "idletasks"});
        const int nuzhno = std::atoi(ptk->call({"winfo", "reqheight", telo}).c_str());
        const int ekran = std::atoi(ptk->call({"winfo", "screenheight", holst}).c_str());
        const int mozhno = std::max(p(240), ekran - p(zapas) - p(60));
        ptk->call({holst, "configure", "-height", std::to_string(std::min(nuzhno, mozhno)), "-scrollregion",
                   "0 0 " + std::to_string(shirina) + " " + std::to_string(nuzhno)});
        if (nuzhno > mozhno) {
            ptk->call({"pack", polz, "-side", "right", "-fill", "y", "-before", holst});
        } else {
            ptk->call({"pack", "forget", polz});
            ptk->call({holst, "yview", "moveto", "0"});
        }
    };
    (void)item;
    return t;
}

}  // namespace lad::vid
