// Ожидание голосовой команды после диктовки: несколько секунд программа
// слушает предзапись, ищет короткую команду («отправь сообщение», «отмени
// ввод», «новая строка», «слушай меня»…) и выполняет её; речь, которая не
// команда, продолжает диктовку. Здесь же — действие каждой команды и тихая
// смена скорости чтения.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/services.h"
#include "dictation/panel_link.h"
#include "dictation/recording.h"
#include "dictation/recording_threads.h"
#include "dictation/worker.h"

namespace lad {

// Длина окна ожидания, с которой слушаются только команды — без конца.
inline constexpr double WAIT_MAX = 61;
inline constexpr int RATE_MIN = -50;
inline constexpr int RATE_MAX = 100;
// Подсказка распознавателю вместо настроенной: фразы команд.
inline constexpr const char* KOMANDNY_PROMPT =
    "Слушай меня. Отправить. Отмена. Говори быстрее. Говори медленнее. На двадцать процентов быстрее. "
    "Обычная скорость.";

struct SlushanieSeams {
    PanelLink* panel = nullptr;

    // Предзапись: работает ли её поток, забрать и выбросить, снимок целиком.
    std::function<bool()> prebuffer_running;
    std::function<void()> discard_prebuffer;
    std::function<std::vector<float>()> snapshot;

    // Распознавание с подсказкой вместо настроенной.
    std::function<std::string(const std::vector<float>&, const std::string& prompt)> transcribe;
    // Клавиатура и место вставки.
    std::function<void()> force_release_modifiers;
    std::function<void()> send_enter;
    std::function<void(int vk)> send_ctrl_key;
    std::function<bool()> return_to_spot;
    std::function<std::optional<double>()> last_paste_at;

    // Занята ли плитка, кроме микрофона (флаг и срок busy_on контроллера).
    std::function<bool()> zanyata;

    // Разговор и Телеграм подключаются сюда; пусто — их нет.
    // Отменить отсчёт автоотправки; true — он шёл.
    std::function<bool(const std::string& pochemu)> avto_otmenit;
    std::function<bool()> conversation_waiting_to_send;
    std::function<bool()> conversation_send_now;
    // Отменить отложенную отправку разговора; true — она была.
    std::function<bool()> conversation_cancel_send;
    // Последний чат Телеграма, из которого пришло сообщение.
    std::function<std::optional<std::string>()> tg_last_chat;
    std::function<void(const std::string& chat, const std::string& text)> tg_send;
};

class Slushanie : public CommandLink {
  public:
    Slushanie(AppServices& app, Diktovka& diktovka, SlushanieSeams seams);
    ~Slushanie() override;
    Slushanie(const Slushanie&) = delete;
    Slushanie& operator=(const Slushanie&) = delete;

    void _listen_for_command(std::optional<double> secs = std::nullopt) override;
    void _listen_again();
    std::optional<std::string> _voice_command(const std::string& text) override;
    void _run_voice_command(const std::string& cmd, const std::string& skazano) override;
    std::optional<std::string> _take_tg_otvechaem() override;
    // Продолжить диктовку (поток окон).
    void _continue_recording();
    bool _translate_wanted();

    // Новая скорость чтения в процентах; step — «+/− процентов».
    int change_rate(int step);
    // "reset" — обычная скорость; другое — число процентов.
    int change_rate(std::string_view step);

    // Флаг «жду команду»: его читает предзапись (держит не меньше 4 с), его
    // снимает панель, когда человек выключает микрофон.
    const std::atomic<bool>& waiting_flag() const { return _waiting_cmd; }
    bool waiting() const { return _waiting_cmd.load(); }
    void clear_waiting() { _waiting_cmd = false; }
    double wait_peak() const { return _wait_peak.load(); }

    // Дождаться кругов и таймеров (тесты); закрытие — shutdown.
    void wait_idle() { potoki_.wait_idle(); }
    void shutdown();

  private:
    void _cycle(std::uint64_t id, double window);
    bool _active(std::uint64_t id) const { return _waiting_cmd && cycle_.load() == id; }
    void _end_cycle(std::uint64_t id);
    void _calm_panel();
    void _state(const std::string& s);
    void _hint(const std::string& text, double secs);
    void _release_modifiers();
    void _after(double secs, std::function<void()> fn);
    int _rate_to(int current, int wanted);
    PanelLink& panel() { return seams_.panel ? *seams_.panel : no_panel(); }

    AppServices& app_;
    Diktovka& dikt_;
    SlushanieSeams seams_;

    std::atomic<bool> _waiting_cmd{false};
    std::atomic<std::uint64_t> cycle_{0};
    std::atomic<double> _wait_peak{0};
    std::mutex mu_;
    std::optional<double> _last_send_at;
    std::optional<std::string> _tg_otvechaem;

    Potoki potoki_;
};

namespace slushanie {
// Слова фразы для решения «это речь»: куски русских или латинских строчных
// букв (после понижения регистра) длиннее одной буквы.
std::vector<std::u32string> slova_rechi(const std::string& said);
// Речь — хотя бы два таких слова и хотя бы 6 букв в них.
bool eto_rech(const std::string& said);
// Число слов через пробелы.
std::size_t chislo_slov(const std::string& said);
}  // namespace slushanie

}  // namespace lad
