// Проверка имён, пришедших извне (члены архива, файл и имя пакета в
// манифесте): только относительный путь внутрь папки программы, по правилам
// Windows на любой системе.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace lad {

// Имя годится: относительное, «\» считается «/», компоненты не пусты, не «.»
// и «..», не кончаются точкой или пробелом, без управляющих символов и
// <>:"|?*, не имена устройств (con, nul, aux, prn, com1–com9, lpt1–lpt9 в
// любом регистре и с любым расширением). Одна «/» в конце (папка) допустима.
bool bezopasnyy_put(std::string_view name);

// То же для одного компонента (без «/» и «\»).
bool bezopasnyy_komponent(std::string_view name);

// Путь base / rel после нормализации остаётся внутри base (ссылки в уже
// существующих папках раскрываются). rel — с «/».
bool vnutri_papki(const std::filesystem::path& base, std::string_view rel);

}  // namespace lad
