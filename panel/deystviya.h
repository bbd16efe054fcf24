// Что плитки панели зовут у программы. Контроллер даёт свою реализацию;
// по умолчанию (части ещё нет) действия ничего не делают, а вопросы
// отвечают «нет» или «пусто».
#pragma once

#include <string>

namespace lad {

class PanelDeystviya {
  public:
    virtual ~PanelDeystviya() = default;

    // Диктовка.
    virtual void panel_dictate(bool translate, bool hold) {}
    virtual void stop_recording() {}
    virtual bool recording() { return false; }
    // Чтение и перевод выделенного, чтение с экрана.
    virtual void speak_selection() {}
    virtual void translate_selection() {}
    virtual void screenshot_read() {}
    virtual void screenshot_translate() {}
    // Пауза или продолжение чтения вслух (правый щелчок по «прочитать»).
    virtual void speak_pause_toggle() {}
    // Разговор без рук.
    virtual void conversation_toggle() {}
    virtual bool conv_active() { return false; }
    virtual bool conv_unread() { return false; }
    // Следующий режим микрофона; его название для уведомления.
    virtual std::string conv_next_mic_mode() { return {}; }
    // Телеграм.
    virtual bool tg_na_svyazi() { return false; }
    virtual bool tg_chitaem_vsluh() { return false; }
    virtual int tg_nakopilos() { return 0; }
    virtual void tg_svyazatsya_zanovo() {}
    virtual void tg_prochitat_nakopivsheesya() {}
    virtual void tg_pereklyuchit_chtenie() {}
    // Словарь, настройки, отзыв.
    virtual void dict_click() {}
    virtual void dict_window() {}
    virtual void show_settings(const std::string& tab) {}
    virtual void show_feedback_window() {}
    // Меню значка у часов: обновить отметку «панель показана».
    virtual void tray_menu_refresh() {}
    // Открыто своё окно выбора области экрана (панель над ним не поднимается).
    virtual bool overlay_open() { return false; }
    // Язык: короткие коды пары (мой, собеседника) — коды NLLB.
    virtual std::string lang_mine() { return "rus_Cyrl"; }
    virtual std::string lang_theirs() { return "eng_Latn"; }
};

inline PanelDeystviya& net_deystviy() {
    static PanelDeystviya d;
    return d;
}

}  // namespace lad
