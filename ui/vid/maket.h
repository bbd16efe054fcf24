// Раскладка окон нового вида: низ окна с кнопками, разделитель, надпись и
// тело с прокруткой для высоких окон.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ui/tk.h"

namespace lad::vid {

// Низ окна: обёртка (её — вниз окна) и внутренняя рамка для кнопок; 60 точек замысла.
struct NizOkna {
    std::string obertka, vnutri;
};
NizOkna niz_okna(ui::Tk& tk, const std::string& okno);

// Линия-разделитель высотой в точку замысла.
std::string razdelitel(ui::Tk& tk, const std::string& rod, const std::string& fon = "");

// Надпись слева в шрифте роли; dop — прочие параметры label («-wraplength», …).
std::string nadpis(ui::Tk& tk, const std::string& rod, const std::string& text,
                   const std::string& rol = "tekst", const std::string& cvet = "",
                   const std::string& fon = "",
                   const std::vector<std::pair<std::string, std::string>>& dop = {});

// Тело с прокруткой: обёртка, рамка тела и функция подгонки, которую окно
// зовёт, когда содержимое собрано. Колесо мыши — на метке самого окна.
struct TeloSProkrutkoy {
    std::string obertka, telo, holst, polzunok;
    std::function<void()> podognat;
};
TeloSProkrutkoy telo_s_prokrutkoy(ui::Tk& tk, const std::string& okno, int shirina, double zapas = 110);

// Сценарий колеса: «команда %D» для <MouseWheel> и ±120 для <Button-4/5> X11.
void privyazat_koleso(ui::Tk& tk, const std::string& kuda, const std::string& komanda, bool break_);

}  // namespace lad::vid
