// Сборка чтения вслух: голоса (облако по WebSocket, местный голос), чтение
// по кускам и музыкальный канал вывода звука. Деструктор — порядок остановки.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/services.h"
#include "platform/sound_output.h"
#include "platform/websocket.h"
#include "speech/chtenie.h"
#include "speech/muzyka_vyvoda.h"
#include "speech/ozvuchka.h"

namespace lad {

struct ChtenieVhod {
    AppServices& app;
    platform::SoundOutput& zvuk;
    // Словарь произношения (apply_say словаря пользователя).
    std::function<std::string(const std::string&)> apply_say;
    // Ждёт ли цикл слушания команд; снять флаг занятости контроллера.
    std::function<bool()> zhdyot_komandu;
    std::function<void()> snyat_zanyatost;
    // Клиент WebSocket; пусто — системный.
    std::shared_ptr<platform::WebSocketClient> ws;
    // Местный голос (есть ли, записать WAV); пусто — голоса нет.
    std::function<bool()> golos_dostupen;
    std::function<void(const std::string&, const std::filesystem::path&, const std::string&,
                       const std::string&)>
        golos_ozvuchit;
    // Плавающая панель; нет — пустая.
    PanelLink* panel = nullptr;
};

struct ChtenieChasti {
    ChtenieChasti() = default;
    ChtenieChasti(const ChtenieChasti&) = delete;
    ChtenieChasti& operator=(const ChtenieChasti&) = delete;
    ~ChtenieChasti();

    std::unique_ptr<MuzykaVyvoda> muzyka;
    std::unique_ptr<Ozvuchka> golosa;
    std::unique_ptr<Chtenie> chtenie;
};

std::unique_ptr<ChtenieChasti> sobrat_chtenie(ChtenieVhod vhod);

}  // namespace lad
