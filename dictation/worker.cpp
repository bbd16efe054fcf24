#include "dictation/worker.h"

#include <exception>

#include "core/log.h"
#include "core/paths.h"

namespace lad {

using dikt::fixed;

Razbor::Razbor(AppServices& app, Diktovka& diktovka, RazborSeams seams)
    : app_(app), dikt_(diktovka), seams_(std::move(seams)) {}

void Razbor::_hint(const std::string& text, double secs) {
    PanelLink* p = &panel();
    app_.post_ui([p, text, secs] { p->show_hint(text, secs); });
}

void Razbor::_transcribe_and_paste(std::vector<float> audio) {
    try {
        _hint("Разбираю " + fixed(audio.size() / 16000.0, 0) + " с речи…", 8.0);
        bool lyuboy =
            dikt_._dictate_translate || (seams_.conversation_active && seams_.conversation_active());
        Clock& clock = app_.clock();
        double t0 = clock.now();
        if (!seams_.transcribe) throw std::runtime_error("распознаватель не подключён");
        Uslyshano u = seams_.transcribe(audio, std::nullopt, lyuboy);
        const std::string& text = u.text;
        double dt = clock.now() - t0;
        log("Распознано за " + fixed(dt, 1) + " с:", lad::quoted(text));

        if (!text.empty()) {
            bool slow_shown = false;
            if (dt > 5 && seams_.model_device && seams_.model_device() == "cuda" && seams_.pochemu_medlenno) {
                if (auto why = seams_.pochemu_medlenno()) {
                    log("Медленно, потому что:", *why);
                    _hint(*why, 6.0);
                    app_.notify(*why, std::string(APP_NAME) + " — работаю медленно");
                    slow_shown = true;
                }
            }
            if (!slow_shown) _hint("Готово за " + fixed(dt, 1) + " с", 1.5);
        }
        _dispatch(u);
    } catch (const std::exception& e) {
        log_error("Ошибка распознавания:", e.what());
        app_.notify(OSHIBKA_RASPOZNAVANIYA + put_zhurnala());
        app_.set_status("ошибка");
    } catch (...) {
        log("Ошибка распознавания: неизвестная ошибка");
        app_.notify(OSHIBKA_RASPOZNAVANIYA + put_zhurnala());
        app_.set_status("ошибка");
    }
    app_.set_icon(Icon::IDLE, true);
}

void Razbor::_dispatch(const Uslyshano& u) {
    const std::string& text = u.text;
    if (text.empty()) {
        app_.set_status("ничего не услышал");
        if (commands_) commands_->_listen_for_command();
        return;
    }
    if (commands_ && app_.cfg().get_bool("voice_commands", true)) {
        if (auto cmd = commands_->_voice_command(text)) {
            commands_->_run_voice_command(*cmd, text);
            return;
        }
    }
    if (commands_) {
        if (auto chat = commands_->_take_tg_otvechaem()) {
            if (seams_.tg_otpravit_otvet) {
                seams_.tg_otpravit_otvet(*chat, text);
                return;
            }
        }
    }
    if (seams_.conversation_active && seams_.conversation_active() && seams_.conversation_send_reply) {
        seams_.conversation_send_reply(text);
        return;
    }

    std::string deliver = text;
    if (dikt_._dictate_translate) {
        std::optional<Perevod> p;
        if (seams_.perevesti_diktovku) p = seams_.perevesti_diktovku(u);
        if (!p) {
            app_.notify("Перевод недоступен: модель не установлена");
        } else if (!p->text.empty()) {
            deliver = p->text;
            if (!seams_.output_text) throw std::runtime_error("доставка текста не подключена");
            seams_.output_text(deliver, true);
            if (app_.cfg().get_bool("speak_translation", true) && seams_.speak)
                seams_.speak(p->text, p->lang);
            deliver.clear();
        }
    }
    if (!deliver.empty()) {
        if (!seams_.output_text) throw std::runtime_error("доставка текста не подключена");
        seams_.output_text(deliver, true);
    }
    if (seams_.avto_otpravka) seams_.avto_otpravka();
    if (commands_) commands_->_listen_for_command();
    app_.set_status("готов");
}

}  // namespace lad
