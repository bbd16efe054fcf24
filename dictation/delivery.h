// Доставка текста в окно с фокусом: текст кладётся в буфер обмена и
// вставляется синтетическим Ctrl+V. Текст остаётся в буфере и после вставки:
// попала ли вставка в поле ввода, система сказать не может, поэтому человеку
// напоминают, где текст. Здесь же — ранняя подсказка «писать некуда» и
// память о месте последней вставки, куда возвращает команда «слушай».
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/services.h"
#include "dictation/delivery_bufer.h"
#include "dictation/delivery_klaviatura.h"
#include "dictation/panel_link.h"
#include "dictation/recording_threads.h"
#include "platform/okna_sistemy.h"

namespace lad {

// Место последней вставки: окно, точка чуть внутри текстового курсора (нет —
// окно курсор не сообщает) и время.
struct MestoVstavki {
    platform::WindowId window = 0;
    std::optional<platform::Point> point;
    double at = 0;
};

// Что доставке нужно от других частей программы. Пустое — этой части нет.
struct DostavkaSeams {
    PanelLink* panel = nullptr;  // нет — пустая панель
    // Окно панели и окно, бывшее впереди до неё (его помнит панель).
    std::function<platform::WindowId()> panel_window;
    std::function<platform::WindowId()> panel_prev_foreground;
    // Время последнего щелчка человека мимо панели по часам программы
    // (сторож щелчков предзаписи); нет — ещё не щёлкал.
    std::function<std::optional<double>()> last_click_at;
    // Предупредительный щебет записи.
    std::function<void()> warn_chirp;
};

class Dostavka {
  public:
    Dostavka(AppServices& app, Klaviatura& klaviatura, Bufer_& bufer, platform::OknaSistemy& okna,
             DostavkaSeams seams);
    ~Dostavka();
    Dostavka(const Dostavka&) = delete;
    Dostavka& operator=(const Dostavka&) = delete;

    // Доставляет текст в окно с фокусом (period — закрывающая точка).
    // Ошибка буфера — исключение для вызывающего.
    void output_text(const std::string& text, bool period = true);
    // Запись началась: нет ли явной причины, что писать некуда (свой поток).
    void _warn_nowhere_to_type();
    // Запомнить место вставки (после каждой вставки).
    void remember_spot();
    // Вернуться к месту последней вставки; true — можно начинать печатать.
    bool return_to_spot();
    // Напоминание после вставки: «Не туда попало?..» (не больше 60 раз).
    void _check_paste_landed(const std::string& text);
    // Разовое уведомление о том, что надиктованное остаётся в буфере.
    void _clipboard_hint_once();

    // Время последней вставки (_last_paste_at); нет — ещё не вставляли.
    std::optional<double> last_paste_at() const;
    // Место последней вставки (_spot); нет — ещё не вставляли.
    std::optional<MestoVstavki> spot() const;

    // Дождаться фоновых потоков доставки (проверка «куда писать», отложенная
    // подсказка). Деструктор тоже ждёт.
    void dozhdatsya_fona();

  private:
    PanelLink& panel() { return seams_.panel ? *seams_.panel : no_panel(); }
    void _podskazka(const std::string& text, double secs);
    void _v_fone(std::function<void()> fn);

    AppServices& app_;
    Klaviatura& klav_;
    Bufer_& bufer_;
    platform::OknaSistemy& okna_;
    DostavkaSeams seams_;

    mutable std::mutex mu_;
    std::optional<MestoVstavki> spot_;
    std::optional<double> last_paste_at_;

    Potoki fon_;  // последним: уходит первым, дождавшись своих потоков
};

}  // namespace lad
