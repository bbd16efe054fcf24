// Чтение с экрана: выделить область, распознать её текст и прочесть вслух
// (или перевести и прочесть). Кнопка или клавиша во время чтения только
// останавливает чтение.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/kartinka.h"
#include "core/services.h"
#include "platform/ekran.h"
#include "screen/ocr.h"

namespace lad::platform {
class OknaSistemy;
class Pointer;
}  // namespace lad::platform
namespace lad::ui {
class Tk;
}

namespace lad::screen {

// Что чтению с экрана нужно от остальной программы; пустое — нет.
struct EkranSvyazi {
    std::function<ui::Tk*()> tk;      // мост окон (поток окон)
    std::function<bool()> chitaet;    // идёт чтение вслух
    std::function<void()> ostanovit;  // остановить чтение
    // Прочесть текст голосом языка (пусто — голос из настроек).
    std::function<void(const std::string& text, const std::optional<std::string>& lang)> speak;
    std::function<std::optional<std::string>(const std::string&)> detect_lang;
    // Направление перевода (источник, цель) для текста не с голоса.
    std::function<std::pair<std::string, std::string>(const std::string&)> pick_dir;
    std::function<bool()> est_perevodchik;
    // Перевести по кускам и читать, весь перевод — в буфер обмена.
    std::function<void(const std::string& text, const std::string& src, const std::string& dst,
                       const std::string& label)>
        speak_translated;
    std::function<void()> busy_off;
};

// Последнее предложение уведомления «текст не найден»: где взять другие языки.
std::string gde_drugie_yazyki();

class ChtenieSEkrana {
  public:
    // pointer и okna — для окна выделения (см. RegionSelector); пусто — без них.
    ChtenieSEkrana(AppServices& app, platform::Ekran& ekran, platform::Pointer* pointer,
                   platform::OknaSistemy* okna, OcrDvizhki& dvizhki, EkranSvyazi svyazi);
    ~ChtenieSEkrana();

    void screenshot_read() { _screenshot(false); }
    void screenshot_translate() { _screenshot(true); }
    // Плитка «С экрана» панели (открывается по нажатию).
    void plitka(bool perevod) { _screenshot(perevod); }
    // Открыто ли окно выделения (или его открытие в очереди окон).
    bool okno_otkryto() const { return zapros_.load(); }

    void _screenshot(bool perevod);
    void _start_screenshot_read(Kartinka k, bool perevod);
    void _ocr_and_speak(const Kartinka& k, bool perevod);

    // Для разговора: строки текста области; ошибка — пусто и строка журнала.
    std::string ocr_for_conversation(const Kartinka& k);

  private:
    void _vybor(bool perevod);

    AppServices& app_;
    platform::Ekran& ekran_;
    platform::Pointer* pointer_;
    platform::OknaSistemy* okna_;
    OcrDvizhki& dvizhki_;
    EkranSvyazi sv_;
    std::atomic<bool> zapros_{false};
    std::shared_ptr<int> zhizn_ = std::make_shared<int>(0);
    // Фоновые потоки; закончившие присоединяются при запуске следующего.
    void zapustit(std::function<void()> f);
    struct Potok {
        std::thread t;
        std::shared_ptr<std::atomic<bool>> gotov;
    };
    std::mutex potoki_mu_;
    std::vector<Potok> potoki_;
};

}  // namespace lad::screen
