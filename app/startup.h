// Запуск программы: папки, журнал, передача новым файлам программы, один
// экземпляр, настройки, первая строка журнала, контроллер.
#pragma once

#include <filesystem>
#include <string>

#include "core/paths.h"

namespace lad {

// Имя более новой главной части программы в папке программы и её вход.
#ifdef _WIN32
inline constexpr const char* TARVEL_LIBRARY = "tarvel.dll";
#else
inline constexpr const char* TARVEL_LIBRARY = "libtarvel.so";
#endif
// extern "C" int ladoslov_tarvel_main(void): 0 — отработала и закончила;
// другое значение — не смогла, работает встроенная версия.
inline constexpr const char* TARVEL_ENTRY = "ladoslov_tarvel_main";

enum class Peredacha {
    NE_NUZHNA,  // передавать некому или незачем
    OTRABOTALA,  // новая часть отработала: процесс кончается с кодом 0
    NE_ZAPUSTILAS  // сбой: переменная снята, работает встроенная версия
};

// Передача управления более новой части из папки программы.
Peredacha _peredat_novoy(const Paths& p, long own_pid);

// Вся последовательность запуска; возвращает код выхода. «--quit» — попросить
// запущенный экземпляр закрыться: 0 — он закрывается, 1 — не запущен.
int ladoslov_main(int argc = 0, char** argv = nullptr);

// «ladoslov --quit».
int _poprosit_vyyti();

}  // namespace lad
