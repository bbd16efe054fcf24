#include "app/panel_deystviya.h"

#include "app/chasti/tray.h"
#include "app/ne_vstroeno.h"
#include "app/tarvel_chasti.h"
#include "screen/vybor.h"
#include "translator/napravlenie.h"
#include "translator/yazyki.h"

namespace lad {

void TarvelPanelDeystviya::panel_dictate(bool translate, bool hold) {
    if (auto* ch = t_.chasti()) ch->diktovka->diktovka->panel_dictate(translate, hold);
}
void TarvelPanelDeystviya::stop_recording() {
    if (auto* ch = t_.chasti()) ch->diktovka->diktovka->stop_recording();
}
bool TarvelPanelDeystviya::recording() {
    return t_.recording.load();
}
void TarvelPanelDeystviya::speak_selection() {
    if (auto* ch = t_.chasti()) ch->vydelenie->vydelenie->speak_selection();
}
void TarvelPanelDeystviya::translate_selection() {
    if (auto* ch = t_.chasti()) ch->vydelenie->perevod->translate_selection();
}
void TarvelPanelDeystviya::screenshot_read() {
    if (auto* ch = t_.chasti()) ch->ekran->chtenie->plitka(false);
}
void TarvelPanelDeystviya::screenshot_translate() {
    if (auto* ch = t_.chasti()) ch->ekran->chtenie->plitka(true);
}
bool TarvelPanelDeystviya::overlay_open() {
    // Окно выделения открыто или его открытие ждёт в очереди окон.
    if (screen::RegionSelector::otkryto()) return true;
    auto* ch = t_.chasti();
    return ch && ch->ekran && ch->ekran->chtenie->okno_otkryto();
}
bool TarvelPanelDeystviya::speaking() {
    return t_.speaking.load();
}
bool TarvelPanelDeystviya::na_pauze() {
    auto* ch = t_.chasti();
    return ch && ch->chtenie && ch->chtenie->chtenie->_na_pauze.load();
}
void TarvelPanelDeystviya::pauza_chteniya() {
    auto* ch = t_.chasti();
    if (ch && ch->chtenie) ch->chtenie->chtenie->pauza();
}
void TarvelPanelDeystviya::prodolzhit_chtenie() {
    auto* ch = t_.chasti();
    if (ch && ch->chtenie) ch->chtenie->chtenie->prodolzhit();
}
int TarvelPanelDeystviya::change_rate(int step) {
    auto* ch = t_.chasti();
    if (ch && ch->diktovka && ch->diktovka->slushanie) return ch->diktovka->slushanie->change_rate(step);
    return rate_to_int(t_.cfg().get("rate"));
}
void TarvelPanelDeystviya::ne_slushat(const std::string&) {
    // Отложенной автоотправки в этой сборке нет: снимается ожидание команды.
    auto* ch = t_.chasti();
    if (ch && ch->diktovka && ch->diktovka->slushanie) ch->diktovka->slushanie->clear_waiting();
}
void TarvelPanelDeystviya::conversation_toggle() {
    ne_vstroeno(t_, "conversation_toggle")();
}
void TarvelPanelDeystviya::tg_svyazatsya_zanovo() {
    ne_vstroeno(t_, "tg")();
}
void TarvelPanelDeystviya::tg_prochitat_nakopivsheesya() {
    ne_vstroeno(t_, "tg")();
}
void TarvelPanelDeystviya::tg_pereklyuchit_chtenie() {
    ne_vstroeno(t_, "tg")();
}
void TarvelPanelDeystviya::dict_click() {
    ne_vstroeno(t_, "dict_click")();
}
void TarvelPanelDeystviya::dict_window() {
    ne_vstroeno(t_, "dict_window")();
}
void TarvelPanelDeystviya::show_settings(const std::string&) {
    ne_vstroeno(t_, "show_settings")();
}
void TarvelPanelDeystviya::show_feedback_window() {
    ne_vstroeno(t_, "show_feedback_window")();
}
std::string TarvelPanelDeystviya::lang_mine() {
    return lang_pair(t_.cfg()).first;
}
std::string TarvelPanelDeystviya::lang_theirs() {
    return lang_pair(t_.cfg()).second;
}

std::vector<std::pair<std::string, std::string>> TarvelPanelDeystviya::yazyki() {
    std::vector<std::pair<std::string, std::string>> v;
    for (const auto& y : LANGUAGES) v.emplace_back(std::string(y.code), std::string(y.name));
    return v;
}

void TarvelPanelDeystviya::tray_menu_refresh() {
    if (TrayChasti* t = t_.tray()) t->znachok->obnovit_menyu();
}

}  // namespace lad
