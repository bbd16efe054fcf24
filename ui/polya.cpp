#include "ui/polya.h"

#include <cstdlib>

#include "core/log.h"

namespace lad::ui {

void vydelit_vse(Tk& tk, const std::string& w) {
    std::string cls = tk.call({"winfo", "class", w});
    if (cls == "Text") {
        tk.call({w, "tag", "remove", "sel", "1.0", "end"});
        tk.call({w, "tag", "add", "sel", "1.0", "end - 1 chars"});
    } else {
        tk.call({w, "selection", "range", "0", "end"});
        tk.call({w, "icursor", "end"});
    }
}

void pochinit_vstavku(Tk& tk) {
    // Физические коды клавиш V, C, X, A.
#ifdef _WIN32
    const int KV = 86, KC = 67, KX = 88, KA = 65;
#else
    const int KV = 55, KC = 54, KX = 53, KA = 38;
#endif
    std::string on_key = tk.command(
        [&tk, KV, KC, KX, KA](const std::vector<std::string>& a) -> std::string {
            if (a.size() < 3) return "0";
            const std::string& w = a[0];
            const std::string& sym = a[1];
            if (sym == "v" || sym == "V" || sym == "c" || sym == "C" || sym == "x" || sym == "X") return "0";
            int code = std::atoi(a[2].c_str());
            if (code == KA) {
                vydelit_vse(tk, w);
                return "1";
            }
            const char* ev = code == KV   ? "<<Paste>>"
                             : code == KC ? "<<Copy>>"
                             : code == KX ? "<<Cut>>"
                                          : nullptr;
            if (!ev) return "0";
            tk.call({"event", "generate", w, ev});
            return "1";
        },
        "lad_vstavka");
    std::string select_all = tk.command(
        [&tk](const std::vector<std::string>& a) -> std::string {
            if (!a.empty()) vydelit_vse(tk, a[0]);
            return "";
        },
        "lad_vydelit");
    std::string menu_cmd = tk.command(
        [&tk](const std::vector<std::string>& a) -> std::string {
            if (a.size() < 3) return "";
            const std::string& w = a[0];
            try {
                std::string state;
                tk.try_call({w, "cget", "-state"}, &state);
                bool editable = state != "readonly" && state != "disabled";
                tk.call({"focus", w});
                const std::string m = ".lad_pole_menu";
                tk.try_call({"destroy", m});
                tk.call({"menu", m, "-tearoff", "0"});
                auto item = [&](const char* label, const char* event) {
                    std::string cmd = tk.command(
                        [&tk, w, event] {
                            tk.call({"event", "generate", w, event});
                        },
                        "lad_pole");
                    tk.call({m, "add", "command", "-label", label, "-command", cmd});
                };
                if (editable) item("Вырезать", "<<Cut>>");
                item("Копировать", "<<Copy>>");
                if (editable) item("Вставить", "<<Paste>>");
                tk.call({m, "add", "separator"});
                std::string sa = tk.command([&tk, w] { vydelit_vse(tk, w); }, "lad_pole");
                tk.call({m, "add", "command", "-label", "Выделить всё", "-command", sa});
                tk.call({"tk_popup", m, a[1], a[2]});
            } catch (const std::exception& e) {
                log_error("меню поля ввода:", e.what());
            }
            return "";
        },
        "lad_pole_menu");
    // Сценарии привязок — постоянный текст программы; подставляемые Tk поля
    // (%W, %K, %k, %X, %Y) он сам заключает в кавычки как слова.
    for (const char* cls : {"Entry", "TEntry", "Spinbox", "TSpinbox", "TCombobox", "Text"}) {
        tk.call({"bind", cls, "<Control-KeyPress>", "if {[" + on_key + " %W %K %k]} break"});
        tk.call({"bind", cls, "<Control-a>", select_all + " %W; break"});
        tk.call({"bind", cls, "<Control-A>", select_all + " %W; break"});
        tk.call({"bind", cls, "<Button-3>", menu_cmd + " %W %X %Y"});
    }
}

}  // namespace lad::ui
