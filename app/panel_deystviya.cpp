#include "app/panel_deystviya.h"

#include "app/chasti/tray.h"
#include "app/ne_vstroeno.h"
#include "app/tarvel_chasti.h"
#include "screen/vybor.h"
#include "translator/napravlenie.h"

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
void TarvelPanelDeystviya::speak_pause_toggle() {
    auto* ch = t_.chasti();
    if (!ch || !ch->chtenie || !t_.speaking.load()) return;
    Chtenie& c = *ch->chtenie->chtenie;
    if (c._na_pauze.load())
        c.prodolzhit();
    else
        c.pauza();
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

void TarvelPanelDeystviya::tray_menu_refresh() {
    if (TrayChasti* t = t_.tray()) t->znachok->obnovit_menyu();
}

}  // namespace lad
