#include "app/ne_vstroeno.h"

#include <map>
#include <string>

namespace lad {

std::function<void()> ne_vstroeno(AppServices& app, std::string_view deystvie) {
    static const std::map<std::string, std::string, std::less<>> CHTO = {
        {"speak_selection", "Чтение выделенного вслух"},
        {"translate_selection", "Перевод выделенного"},
        {"screenshot_read", "Чтение с экрана"},
        {"screenshot_translate", "Перевод с экрана"},
        {"open_text_window", "Окно «Текст в голос»"},
        {"conversation_toggle", "Разговор без рук"},
        {"tg", "Чтение Телеграма с панели"},
        {"dict_click", "Своё слово в словарь"},
        {"dict_window", "Окно словаря"},
        {"show_settings", "Окно настроек"},
        {"show_feedback_window", "Окно помощи и отзыва"},
    };
    auto it = CHTO.find(deystvie);
    std::string chto = it != CHTO.end() ? it->second : std::string(deystvie);
    return [&app, chto] { app.notify(chto + " пока не встроено в эту сборку"); };
}

}  // namespace lad
