// Поля ввода программы: клавиши буфера обмена при любой раскладке,
// «выделить всё» и меню правой кнопки.
#pragma once

#include <string>

#include "ui/tk.h"

namespace lad::ui {

// При русской раскладке Tk называет клавишу V кириллической буквой, и его
// Ctrl+V не срабатывает: решает физический код клавиши.
void pochinit_vstavku(Tk& tk);

// Выделяет всё: в многострочном поле — без последнего перевода строки.
void vydelit_vse(Tk& tk, const std::string& widget);

}  // namespace lad::ui
