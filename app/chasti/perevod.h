// Сборка перевода: один переводчик на программу, создаётся при первом обращении.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "translator/napravlenie.h"

namespace lad {

struct PerevodVhod {
    std::filesystem::path models_dir;     // пусто — папка моделей программы
    std::function<std::string()> device;  // настройка device в момент создания
};

struct PerevodChasti {
    std::unique_ptr<OdinPerevodchik> perevodchik;
};

std::unique_ptr<PerevodChasti> sobrat_perevod(PerevodVhod vhod);

}  // namespace lad
