#include "app/hotkey_actions.h"

#include "core/log.h"
#include "hotkeys/klavishi.h"

namespace lad {

using namespace klavishi;

std::vector<std::string> register_hotkeys(HotkeyManager& hotkeys, const Config& cfg, AppServices& app,
                                          const HotkeyActions& a) {
    unregister_hotkeys(hotkeys);

    struct Row {
        const char* key;
        bool required;
        const HotkeyAction& press;
        const HotkeyAction& release;
        const char* label;  // в тексте ошибки
    };
    static const HotkeyAction none;
    const Row rows[] = {
        {"hotkey_record", true, a.on_rec_press, a.on_rec_release, "запись"},
        {"hotkey_speak", true, none, a.speak_selection, "озвучка"},
        {"hotkey_screenshot", false, none, a.screenshot_read, "чтение с экрана"},
        {"hotkey_screentranslate", false, none, a.screenshot_translate, "перевод с экрана"},
        {"hotkey_translate", false, none, a.translate_selection, "перевод"},
        {"hotkey_window", true, a.open_text_window, none, "окно"},
    };

    std::vector<std::string> errors;
    std::vector<std::string> shown;
    // Уже назначенные: два текста одних и тех же клавиш сработали бы разом.
    std::vector<std::pair<std::vector<ParsedKey>, const char*>> naznacheny;
    for (const auto& r : rows) {
        std::string combo = utf8_lower(trim(cfg.get_str(r.key)));
        shown.push_back(combo.empty() && !r.required ? "—" : utf8_upper(combo));
        if (combo.empty() && !r.required) continue;
        try {
            std::vector<ParsedKey> keys = hotkeys.parse(combo);
            std::string lone = oshibka_odinokogo_modifikatora(keys);
            if (!lone.empty()) throw HotkeyError(lone);
            for (const auto& [drugie, label] : naznacheny)
                if (odno_sochetanie(keys, drugie))
                    throw HotkeyError(std::string("то же сочетание, что у «") + label + "»");
            hotkeys.bind(combo, r.press, r.release);
            naznacheny.emplace_back(std::move(keys), r.label);
        } catch (const std::exception& e) {
            errors.push_back(std::string(r.label) + " «" + combo + "»: " + e.what());
        }
    }

    // Перехват ставится, даже если часть сочетаний не назначилась. Если он
    // не встал, не работает ни одно сочетание — это тоже ошибка назначения.
    std::string err = hotkeys.start();
    if (!err.empty()) errors.push_back("перехват клавиатуры: " + err);

    log("Горячие клавиши: " + shown[0] + " запись, " + shown[1] + " озвучка, " + shown[2] + " экран, " +
        shown[3] + " перевод-экран, " + shown[4] + " перевод, " + shown[5] + " окно");

    if (!errors.empty()) {
        std::string text = "Не удалось назначить: ";
        for (std::size_t i = 0; i < errors.size(); ++i) text += (i ? "; " : "") + errors[i];
        app.notify(text);
    }
    return errors;
}

}  // namespace lad
