#include "okna/sreda.h"

#include "core/log.h"

namespace lad::okna {

Sreda sreda_tk(ui::Tk& tk) {
    Sreda s;
    ui::Tk* t = &tk;
    auto soobshchenie = [t](const char* ikonka) {
        return [t, ikonka](const std::string& zagolovok, const std::string& tekst) {
            t->try_call(
                {"tk_messageBox", "-title", zagolovok, "-message", tekst, "-icon", ikonka, "-type", "ok"});
        };
    };
    s.showinfo = soobshchenie("info");
    s.showwarning = soobshchenie("warning");
    s.showerror = soobshchenie("error");
    s.askyesno = [t](const std::string& zagolovok, const std::string& tekst) {
        std::string r;
        t->try_call(
            {"tk_messageBox", "-title", zagolovok, "-message", tekst, "-icon", "question", "-type", "yesno"},
            &r);
        return r == "yes";
    };
    auto fayl = [t](const char* komanda) {
        return [t, komanda](const std::string& zagolovok, const std::string& maska) {
            std::string r;
            std::vector<std::string> slova = {komanda, "-title", zagolovok};
            if (!maska.empty()) {
                slova.push_back("-filetypes");
                // Список типов — список Tcl: собирается через list, не из текста.
                std::string tip, vse;
                t->try_call({"list", maska, maska}, &tip);
                t->try_call({"list", tip}, &vse);
                slova.push_back(vse);
            }
            t->try_call(slova, &r);
            return r;
        };
    };
    s.askopenfilename = fayl("tk_getOpenFile");
    s.asksaveasfilename = fayl("tk_getSaveFile");
    s.clipboard_get = [t] {
        std::string r;
        t->try_call({"clipboard", "get"}, &r);
        return r;
    };
    s.clipboard_set = [t](const std::string& tekst) {
        t->try_call({"clipboard", "clear"});
        t->try_call({"clipboard", "append", "--", tekst});
    };
    s.log = [](const std::string& stroka) { lad::log_line(stroka); };
    return s;
}

}  // namespace lad::okna
