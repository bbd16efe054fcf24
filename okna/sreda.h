// Службы, которые получает каждое окно нового вида помимо контроллера.
// Пустая функция — службы пока нет (её часть программы ещё не собрана).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/okna_sistemy.h"
#include "ui/tk.h"

namespace lad::okna {

struct Sreda {
    std::function<void()> save_config;
    std::function<void(const std::string&)> log;
    // Окна сообщений: заголовок, текст.
    std::function<void(const std::string&, const std::string&)> showinfo, showwarning, showerror;
    std::function<bool(const std::string&, const std::string&)> askyesno;
    // Выбор файла: заголовок, маска («*.txt»); пусто — отказались.
    std::function<std::string(const std::string&, const std::string&)> askopenfilename, asksaveasfilename;
    std::function<std::string()> clipboard_get;
    std::function<void(const std::string&)> clipboard_set;
    // Окна системы (передний план, подъём, указатель).
    platform::OknaSistemy* okna_sistemy = nullptr;
    std::string APP_NAME, APP_VERSION;
    std::vector<std::string> VOICES;
    std::function<int(const std::string&)> rate_to_int;
    std::function<std::string(double)> int_to_rate;
};

// Окна сообщений, выбор файла и буфер обмена — стандартными средствами Tk.
// Остальное заполняет тот, кто открывает окна.
Sreda sreda_tk(ui::Tk& tk);

}  // namespace lad::okna
