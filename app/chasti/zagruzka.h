// Сборка загрузчика частей: адрес службы (настройка service_url, иначе
// адрес сборки) и окно первой настройки для шага первого запуска.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/services.h"
#include "zagruzka/okno.h"

namespace lad::ui {
class Tk;
}

namespace lad {

// Адрес службы, заданный при сборке (LAD_SERVICE_URL); пусто — не задан.
std::string adres_sluzhby_sborki();
// Адрес службы: настройка service_url, иначе адрес сборки; без «/» в конце.
std::string adres_sluzhby(const Config& cfg);
// Место пакетов этой системы: служба + «/files/packs/» (Windows) или
// + «/files/packs/linux-x86_64/» (Linux): в манифесте поля системы нет.
std::string adres_paketov(const std::string& sluzhba);

struct ZagruzkaVhod {
    AppServices& app;
    std::filesystem::path app_dir;  // пусто — папка программы
    // Окно отзыва с «Не получается докачать программу: »; пусто, пока окна помощи нет.
    std::function<void()> pomoshch;
    OknoSvyazi svyazi;  // швы окна для проверок
};

struct ZagruzkaChasti {
    explicit ZagruzkaChasti(ZagruzkaVhod v) : vhod(std::move(v)) {}
    // Шаг первого запуска: окно первой настройки; true — обязательные части на месте.
    bool pervyy_zapusk(ui::Tk& root);
    ZagruzkaVhod vhod;
};

std::unique_ptr<ZagruzkaChasti> sobrat_zagruzku(ZagruzkaVhod vhod);

}  // namespace lad
