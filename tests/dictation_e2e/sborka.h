// Части стенда собираются сборкой диктовки программы (app/chasti/diktovka.h)
// в своём файле: её заголовки и заголовки X11 в одном файле не уживаются.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/services.h"
#include "dictation/delivery_klaviatura.h"
#include "dictation/recognition.h"
#include "dictation/recording.h"

namespace lad::test {

struct ChastiStenda;

// Распознаватель стенда: видит каждую запись (кроме прогрева) и отвечает
// настоящей моделью (nastoyashchiy) или по сценарию (otvet).
struct RaspoznavatelStenda {
    RecognizerLoader nastoyashchiy;
    std::function<void(const std::vector<float>&, const std::optional<std::string>& prompt)> uslyshal;
    std::function<std::string(const std::vector<float>&, const std::optional<std::string>& prompt)> otvet;
};

// Система и диктовка так же, как в программе; модель распознавания
// загружается сразу. models_dir — модели (определитель речи, распознавание).
std::shared_ptr<ChastiStenda> sobrat_chasti(AppServices& app, RaspoznavatelStenda rasp,
                                            const std::filesystem::path& models_dir,
                                            const std::filesystem::path& userdict);
bool model_zagruzhena(ChastiStenda& s);
// Открывает поток предзаписи (в программе — через 1200 мс после старта).
bool otkryt_predzapis(ChastiStenda& s);
// Сколько секунд звука уже в кольце.
double v_kolce(ChastiStenda& s);
// Звук кольца предзаписи. Оно пополняется и во время записи: каждый блок
// микрофона ложится в кольцо до того, как уходит записи.
std::vector<float> kolco(ChastiStenda& s);
Diktovka& diktovka(ChastiStenda& s);
Klaviatura& klaviatura(ChastiStenda& s);

}  // namespace lad::test
