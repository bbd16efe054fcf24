// Картинки состояний для значка в трее: мультяшное облачко реплики с глазами
// и улыбкой; меняется только цвет точки рядом. Без окон и без Tk.
#pragma once

#include <filesystem>
#include <string>

#include "core/services.h"
#include "ui/vid/risunok.h"

namespace lad {

// Цвет точки и имя файла картинки состояния.
vid::Cvet cvet_sostoyaniya(Icon i);
std::string imya_kartinki(Icon i);

// Картинка size × size. Есть файл «{imya}-48.png» в папке znachki (пусто —
// _papka_ryadom("znachki")) — берётся он, приведённый к размеру; иначе
// рисуется лицо. Любая ошибка файла молча ведёт к рисунку.
vid::Izobrazhenie make_icon(vid::Cvet color, int size = 64, const std::string& imya = "",
                            const std::filesystem::path& papka = {});

}  // namespace lad
