// Что плитки панели зовут у программы. Контроллер даёт свою реализацию;
// по умолчанию (части ещё нет) действия ничего не делают, а вопросы
// отвечают «нет» или «пусто».
#pragma once

#include <string>
#include <utility>
#include <vector>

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
    // Чтение вслух: идёт ли, стоит ли на паузе; пауза и продолжение с того
    // же места (ошибка — исключение).
    virtual bool speaking() { return false; }
    virtual bool na_pauze() { return false; }
    virtual void pauza_chteniya() {}
    virtual void prodolzhit_chtenie() {}
    // Скорость чтения на step процентов; новая скорость после прижима и
    // сохранения (прежняя, если шаг ничего не меняет).
    virtual int change_rate(int step) { return 0; }
    // Микрофон выключен человеком: не ждать голосовой команды и отменить
    // отложенную автоотправку с этой причиной.
    virtual void ne_slushat(const std::string& pochemu) {}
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
    // Таблица языков переводчика (код, название) по порядку; пусто — не
    // загрузилась (меню языков не открывается).
    virtual std::vector<std::pair<std::string, std::string>> yazyki() { return {}; }
};

inline PanelDeystviya& net_deystviy() {
    static PanelDeystviya d;
    return d;
}

}  // namespace lad
