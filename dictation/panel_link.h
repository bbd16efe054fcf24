// Связь диктовки с плавающей панелью. Панель реализует этот интерфейс;
// пока её нет (или она не показана), вызовы ничего не делают. set_state и
// show_hint вызываются только из потока окон (диктовка ставит их в очередь
// post_ui); visible и translate_on читаются из любого потока, поэтому панель
// держит их ответы в атомарных флагах.
#pragma once

#include <string>

namespace lad {

class PanelLink {
  public:
    virtual ~PanelLink() = default;

    // Панель показана на экране.
    virtual bool visible() { return false; }
    // Состояние панели: "idle", "rec", "wait_cmd", "busy_mic" ...
    virtual void set_state(const std::string& state) {}
    // Подсказка над панелью (side "top") или слева от неё (side "left"),
    // сама прячется через secs секунд.
    virtual void show_hint(const std::string& text, double secs = 3.5, const std::string& side = "top") {}
    // Защёлкнута ли плитка «перевод».
    virtual bool translate_on() { return false; }
    // Чтение вслух на паузе: плитка «говорю» показывает значок паузы вместо
    // динамика (из потока окон). Состояние чтения — set_state("speak").
    virtual void speak_pauza(bool na_pauze) {}
};

// Пустая панель: ничего не показывает, ничего не помнит.
inline PanelLink& no_panel() {
    static PanelLink p;
    return p;
}

}  // namespace lad
