// Действия горячих клавиш: какая клавиша из настроек зовёт какую часть
// программы. Таблица одна на программу; новая часть добавляет своё поле сюда.
#pragma once

#include <string>
#include <vector>

#include "core/config.h"
#include "core/services.h"
#include "hotkeys/hotkeys.h"

namespace lad {

// Действия контроллера для горячих клавиш; пустое — нет действия.
struct HotkeyActions {
    HotkeyAction on_rec_press;          // hotkey_record, нажатие
    HotkeyAction on_rec_release;        // hotkey_record, отпускание
    HotkeyAction speak_selection;       // hotkey_speak, отпускание
    HotkeyAction screenshot_read;       // hotkey_screenshot, отпускание
    HotkeyAction screenshot_translate;  // hotkey_screentranslate, отпускание
    HotkeyAction translate_selection;   // hotkey_translate, отпускание
    HotkeyAction open_text_window;      // hotkey_window, нажатие
};

// Назначает горячие клавиши из настроек заново: снимает прежние, привязывает
// шесть сочетаний, ставит перехват, пишет строку журнала, при ошибках
// уведомляет. Возвращает тексты ошибок (пусто — всё назначено).
std::vector<std::string> register_hotkeys(HotkeyManager& hotkeys, const Config& cfg, AppServices& app,
                                          const HotkeyActions& actions);
}  // namespace lad
