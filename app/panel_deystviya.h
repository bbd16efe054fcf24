// Что плитки панели зовут у контроллера. Операции, чьи части ещё не
// встроены, отвечают из общей с горячими клавишами таблицы «не встроено»;
// вопросы о Телеграме и разговоре отвечают «нет», пока тех частей нет.
#pragma once

#include "panel/deystviya.h"

namespace lad {

class Tarvel;

class TarvelPanelDeystviya final : public PanelDeystviya {
  public:
    explicit TarvelPanelDeystviya(Tarvel& t) : t_(t) {}

    void panel_dictate(bool translate, bool hold) override;
    void stop_recording() override;
    bool recording() override;
    void speak_selection() override;
    void translate_selection() override;
    void screenshot_read() override;
    void screenshot_translate() override;
    bool speaking() override;
    bool na_pauze() override;
    void pauza_chteniya() override;
    void prodolzhit_chtenie() override;
    int change_rate(int step) override;
    void ne_slushat(const std::string& pochemu) override;
    void conversation_toggle() override;
    void tg_svyazatsya_zanovo() override;
    void tg_prochitat_nakopivsheesya() override;
    void tg_pereklyuchit_chtenie() override;
    void dict_click() override;
    void dict_window() override;
    void show_settings(const std::string& tab) override;
    void show_feedback_window() override;
    // Меню значка у часов: подписи «показать/спрятать панель» и прочее.
    void tray_menu_refresh() override;
    bool overlay_open() override;
    std::string lang_mine() override;
    std::string lang_theirs() override;
    std::vector<std::pair<std::string, std::string>> yazyki() override;

  private:
    Tarvel& t_;
};

}  // namespace lad
