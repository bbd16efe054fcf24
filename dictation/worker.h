// Разбор записи: распознать звук и решить, что это — голосовая команда,
// ответ в Телеграм, ответ в разговоре, диктовка с переводом или простая
// диктовка, — и доставить текст в окно с фокусом.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/services.h"
#include "dictation/panel_link.h"
#include "dictation/recording.h"

namespace lad {

// Начало уведомления о сбое распознавания; за ним — путь к журналу (консоли у
// программы нет).
inline constexpr const char* OSHIBKA_RASPOZNAVANIYA = "Ошибка распознавания. Подробности — в журнале ";

// Что разбору нужно от ожидания команд (commands/listening.h).
class CommandLink {
  public:
    virtual ~CommandLink() = default;
    // Круг ожидания команды; secs нет — длина из настроек.
    virtual void _listen_for_command(std::optional<double> secs = std::nullopt) = 0;
    // Команда, которую называет сказанное, или ничего.
    virtual std::optional<std::string> _voice_command(const std::string& text) = 0;
    // Выполнить команду; skazano — вся фраза, если команда пришла диктовкой.
    virtual void _run_voice_command(const std::string& cmd, const std::string& skazano) = 0;
    // Чат, которому ждём ответ в Телеграм; забирается (после — нет).
    virtual std::optional<std::string> _take_tg_otvechaem() = 0;
};

// Перевод диктовки: текст перевода и язык, на который переведено.
struct Perevod {
    std::string text;
    std::string lang;
};

// Что распознано в одной записи: текст и язык, который услышан именно в ней
// (поля последнего распознавания перезапишет следующая запись).
struct Uslyshano {
    Uslyshano(std::string t = {}, std::string lang = {}, double prob = 0)
        : text(std::move(t)), language(std::move(lang)), probability(prob) {}
    std::string text;
    std::string language;  // «ru», «en», …; пусто — не определялся
    double probability = 0;
};

struct RazborSeams {
    PanelLink* panel = nullptr;
    // Распознавание: звук, подсказка (нет — из настроек), любой язык.
    std::function<Uslyshano(const std::vector<float>&, std::optional<std::string>, bool)> transcribe;
    // "cuda" или "cpu".
    std::function<std::string()> model_device;
    // Почему распознавание медленное; нет — причина не видна.
    std::function<std::optional<std::string>()> pochemu_medlenno;
    // Доставка текста в окно с фокусом (period — закрывающая точка).
    std::function<void(const std::string&, bool)> output_text;

    // Места, куда подключаются Телеграм, разговор и перевод. Пусто — ветки нет.
    // Отправить ответ в чат Телеграма.
    std::function<void(const std::string& chat, const std::string& text)> tg_otpravit_otvet;
    // Режим разговора включён.
    std::function<bool()> conversation_active;
    std::function<void(const std::string&)> conversation_send_reply;
    // Перевести диктовку (выбор направления, словарь, журнал — там же) с
    // языком, услышанным в этой записи; нет — переводчика нет.
    std::function<std::optional<Perevod>(const Uslyshano&)> perevesti_diktovku;
    // Прочитать перевод вслух на его языке.
    std::function<void(const std::string& text, const std::string& lang)> speak;
    // Обратный отсчёт автоотправки после вставки.
    std::function<void()> avto_otpravka;
};

class Razbor {
  public:
    Razbor(AppServices& app, Diktovka& diktovka, RazborSeams seams);

    void set_commands(CommandLink* commands) { commands_ = commands; }

    // Работник распознавания и доставки; свой поток на каждую запись.
    void _transcribe_and_paste(std::vector<float> audio);

  private:
    void _hint(const std::string& text, double secs);
    void _dispatch(const Uslyshano& u);
    PanelLink& panel() { return seams_.panel ? *seams_.panel : no_panel(); }

    AppServices& app_;
    Diktovka& dikt_;
    RazborSeams seams_;
    CommandLink* commands_ = nullptr;
};

}  // namespace lad
