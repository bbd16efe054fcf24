// Выделенный текст любой программы: взять его, не испортив буфер обмена;
// помнить, когда пользователь сам что-то скопировал; читать выделенное
// вслух.
//
// На X11 выделение читается из PRIMARY: синтетический Ctrl+C там вреден
// (терминал примет его за прерывание). Путь Ctrl+C с маркером, попытками и
// возвратом буфера — путь Win32, где общего способа прочесть чужое
// выделение нет; он написан на интерфейсах платформы один раз.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/services.h"
#include "dictation/delivery_bufer.h"
#include "dictation/delivery_klaviatura.h"
#include "dictation/recording_threads.h"
#include "platform/input.h"

namespace lad {

// Кладётся в буфер перед синтетическим Ctrl+C: если после него в буфере
// ровно это, ничего не скопировалось.
inline const std::string MARKER = std::string("\0__ladoslov_copy__\0", 19);

// Модификаторы, которые проверяются как физически зажатые: Ctrl, Shift, Alt, Win.
inline constexpr std::array<int, 8> MODIFIKATORY = platform::PHYSICAL_MODIFIERS;

// Сколько секунд копия пользователя считается свежей (настройка clip_read_fresh_sec).
inline constexpr double CLIP_READ_FRESH_SEC = 120.0;

// Что чтению выделенного нужно от соседей; пустое — ничего не делает.
struct VydelenieSvyazi {
    // Горячие клавиши снимаются на время синтетических клавиш.
    std::function<void()> suspend_hotkeys;
    std::function<void()> resume_hotkeys;
    // Чтение вслух: прочитать на языке (код NLLB; пусто — голос настроек), остановить.
    std::function<void(const std::string& text, const std::string& lang)> speak;
    std::function<void()> stop_speaking;
    // Прежнее чтение (текст, язык) для «прочитать ещё раз».
    std::function<std::pair<std::string, std::string>()> proshloe_chtenie;
    // Язык текста для голоса.
    std::function<std::optional<std::string>(const std::string&)> detect_lang;
    // Снять флаг занятости контроллера.
    std::function<void()> snyat_zanyatost;
    // Повторить через ms миллисекунд на потоке окон (слежение за буфером).
    std::function<void(int ms, std::function<void()>)> after;
    // Выделение из PRIMARY (X11); false — путь Ctrl+C (Win32 и проверки).
    bool primary = true;
};

class Vydelenie {
  public:
    Vydelenie(AppServices& app, Bufer_& bufer, Klaviatura& klav, platform::Input& input, VydelenieSvyazi s);
    ~Vydelenie();
    Vydelenie(const Vydelenie&) = delete;
    Vydelenie& operator=(const Vydelenie&) = delete;

    struct Kopiya {
        std::string text;  // обрезанный
        bool got = false;  // получена свежая копия выделения
    };
    // Выделенный текст. got false — старым содержимым буфера пользоваться
    // нельзя. С рабочих потоков (спит и ждёт клавиши); по одной копии за раз.
    Kopiya copy_selection();
    // Текст буфера, если пользователь скопировал его не раньше
    // clip_read_fresh_sec назад; иначе пусто.
    std::string _fresh_clipboard_text();
    // Слежение за номером изменения буфера; поток окон, каждые 1000 мс.
    void _watch_clipboard();
    // Номер изменения буфера; 0 — не читается.
    std::uint64_t _clip_seq();
    // Прочитать выделенное вслух (та же клавиша останавливает чтение).
    void speak_selection();

    // Свои записи в буфер (перевод): флаг своей копии на время записи, номер
    // после неё — как виденный.
    void svoya_zapis_nachalo();
    void svoya_zapis_konets();

    // Дождаться фоновых потоков (проверки).
    void wait_idle() { potoki_.wait_idle(); }

    // Поля контроллера.
    std::atomic<bool> _clip_busy{false};
    std::atomic<double> _clip_busy_at{0.0};
    std::atomic<double> _clip_user_at{0.0};  // 0 — копий пользователя не видели

  private:
    Kopiya _copy_primary();
    Kopiya _copy_ctrl_c();
    void _speak_selection_worker();
    void _zapomnit_vidennoe();

    AppServices& app_;
    Bufer_& bufer_;
    Klaviatura& klav_;
    platform::Input& input_;
    VydelenieSvyazi s_;
    std::mutex copy_mu_;  // одна копия за раз: иначе каждая сочтёт чужой MARKER прежним буфером
    std::mutex seen_mu_;
    std::optional<std::uint64_t> _clip_seen;  // нет — ещё не смотрели
    Potoki potoki_;                           // последним: уходит первым
};

// Текст без пробельных символов по краям.
std::string obrezat_tekst(std::string_view s);

}  // namespace lad
