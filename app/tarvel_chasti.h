// Части программы, которыми владеет контроллер (только для tarvel*.cpp).
// Каждая часть собирается своим файлом app/chasti/<часть>.*: функция над
// маленькой структурой входа возвращает объект, который владеет частями;
// его деструктор — порядок остановки. Поля уходят снизу вверх.
#pragma once

#include <memory>

#include "app/chasti/chtenie.h"
#include "app/chasti/diktovka.h"
#include "app/chasti/ekran.h"
#include "app/chasti/golos.h"
#include "app/chasti/panel.h"
#include "app/chasti/perevod.h"
#include "app/chasti/sistema.h"
#include "app/chasti/telegram.h"
#include "app/chasti/vydelenie.h"
#include "app/chasti/zagruzka.h"
#include "app/panel_deystviya.h"
#include "app/tarvel.h"
#include "hotkeys/hotkeys.h"

namespace lad {

struct Tarvel::Chasti {
    explicit Chasti(Tarvel& t);
    ~Chasti();

    std::unique_ptr<SistemaChasti> sistema;
    // Панель — раньше диктовки: её связи заполняет панель.
    std::unique_ptr<TarvelPanelDeystviya> deystviya_paneli;
    std::unique_ptr<PanelChasti> panel;
    std::unique_ptr<DiktovkaChasti> diktovka;
    std::unique_ptr<PerevodChasti> perevod;
    std::unique_ptr<GolosChasti> golos;
    // Чтение вслух — после диктовки (ему нужны словарь и ожидание команд),
    // уходит раньше неё.
    std::unique_ptr<ChtenieChasti> chtenie;
    std::unique_ptr<TelegramChasti> telegram;
    std::unique_ptr<ZagruzkaChasti> zagruzka;
    std::unique_ptr<VydelenieChasti> vydelenie;
    std::unique_ptr<EkranChasti> ekran;
    // Горячие клавиши — последними: уходят первыми, их действия зовут части.
    std::unique_ptr<HotkeyManager> hotkeys;
};

}  // namespace lad
