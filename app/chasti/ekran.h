// Сборка чтения с экрана: экран системы, движки распознавания программы,
// окно выделения через мост окон и связи с чтением и переводом вслух.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/services.h"
#include "platform/ekran.h"
#include "screen/chtenie.h"

namespace lad {

struct SistemaChasti;
namespace ui {
class Tk;
}

struct EkranVhod {
    AppServices& app;
    SistemaChasti& sistema;
    std::function<ui::Tk*()> tk;
    std::function<void()> busy_off;
    // Есть ли переводчик (модель на диске).
    std::function<bool()> est_perevodchik;
    // Чтение вслух и перевод вслух.
    std::function<bool()> chitaet;
    std::function<void()> ostanovit;
    std::function<void(const std::string&, const std::optional<std::string>&)> speak;
    std::function<void(const std::string&, const std::string&, const std::string&, const std::string&)>
        speak_translated;
    std::unique_ptr<platform::Ekran> ekran;  // пусто — экран системы
};

struct EkranChasti {
    std::unique_ptr<platform::Ekran> ekran;
    std::unique_ptr<screen::ChtenieSEkrana> chtenie;
};

std::unique_ptr<EkranChasti> sobrat_ekran(EkranVhod vhod);

}  // namespace lad
