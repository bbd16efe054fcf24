// Чтение вслух по кускам: первый кусок делается один, чтобы звук пошёл
// быстрее, остальные — параллельно, пока играют прежние; играются строго по
// порядку; медленное облако сменяется местным голосом посреди текста. Новое
// чтение или stop_speaking прерывают текущее сразу.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "core/services.h"
#include "dictation/panel_link.h"
#include "speech/muzyka_link.h"
#include "speech/ozvuchka.h"

namespace lad {

// Сроки ожидания кусков, секунды; проверки их сжимают.
struct ChtenieSroki {
    double pervyi = 25;  // кусок 0, облако, местный голос может спасти
    double dalee = 12;   // остальные куски так же
    double bez_spaseniya = 60;  // когда спасать нечем
    double oblako_dolshe = 30;  // режим «только облако»: ждать ещё столько
    double shag = 0.05;         // шаг ожидания куска
    double opros = 0.03;        // опрос воспроизведения
    double podskazka_cherez = 2;  // «Жду голос из интернета…» после стольких секунд
    double podskazka_na = 8;
    double povtor = 0.4;  // пауза перед повтором облака
    double uvedomlyat_raz_v = 600;
};

// Что чтению нужно от соседей; пустое — ничего не делает.
struct ChtenieSvyazi {
    PanelLink* panel = &no_panel();
    MuzykaLink* muzyka = &no_muzyka();
    // Словарь произношения (apply_say).
    std::function<std::string(const std::string&)> apply_say;
    // Ждёт ли цикл слушания команд.
    std::function<bool()> zhdyot_komandu;
    // Снять флаг занятости контроллера.
    std::function<void()> snyat_zanyatost;
};

// Шаг подготовки куска (перевод): текст куска → текст для голоса.
using Podgotovka = std::function<std::string(const std::string&)>;

class Chtenie {
  public:
    Chtenie(AppServices& app, Ozvuchka& golosa, ChtenieSvyazi svyazi, ChtenieSroki sroki = {});
    ~Chtenie();
    Chtenie(const Chtenie&) = delete;
    Chtenie& operator=(const Chtenie&) = delete;

    // Читает text; возвращается сразу. lang — код NLLB; on_end — в новом
    // потоке, когда чтение кончилось как угодно после передачи кусков в синтез.
    void speak(const std::string& text, const std::string& lang = "", Podgotovka prepare = {},
               std::function<void()> on_end = {});
    void stop_speaking(bool quiet = false);
    // Пауза и продолжение с панели.
    void pauza();
    void prodolzhit();

    void _reinit_mixer();
    void _cleanup_tts_files();
    std::filesystem::path _tts_dir();

    // Прежнее чтение (текст, язык) для «прочитать ещё раз».
    std::pair<std::string, std::string> proshloe_chtenie();
    // Прежнее чтение заменяется: после перевода вслух «прочитать ещё раз» —
    // это полный перевод на языке цели, а не исходный текст.
    void zapomnit_prochitannoe(const std::string& text, const std::string& lang);

    std::atomic<long> _speak_gen{0};
    // Сколько чтений начато (остановка нового не начинает); растёт в потоке
    // вызывающего speak.
    std::atomic<long> _speak_nachato{0};
    std::atomic<bool> _na_pauze{false};
    std::atomic<int> _speak_igral{-1};
    std::atomic<double> _cloud_warned;

  private:
    struct Seans;
    struct Kusok;
    class Pul;

    void worker(long gen, std::string text, std::string lang, Podgotovka prepare,
                std::function<void()> on_end);
    void sdelat_kusok(Seans& s, std::size_t i);
    bool mestno(Seans& s, std::size_t i, const std::filesystem::path& file, std::string& err);
    void peredelat_oblachnye(Seans& s, std::size_t from, const std::string& suffix);
    void ostanovit(bool quiet);
    void uvedomit_redko(const std::string& text);
    void zapustit(std::function<void()> f);

    AppServices& app_;
    Ozvuchka& golosa_;
    ChtenieSvyazi s_;
    ChtenieSroki sroki_;
    std::mutex proshloe_mu_;
    std::pair<std::string, std::string> proshloe_;
    // Короткие потоки чтения; деструктор ждёт их всех.
    std::mutex potoki_mu_;
    std::condition_variable potoki_cv_;
    int potokov_ = 0;
};

}  // namespace lad
