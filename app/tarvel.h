// Контроллер программы: владеет долгоживущими объектами, общими флагами,
// очередью окон и порядком запуска; даёт подсистемам свои услуги.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "core/config.h"
#include "core/kesh.h"
#include "core/services.h"
#include "dictation/recognition.h"
#include "okna/sreda.h"
#include "platform/audio_input.h"
#include "platform/sound_output.h"
#include "platform/system.h"
#include "platform/tray.h"
#include "zagruzka/okno.h"

namespace lad {
namespace ui {
class Tk;
class Budilnik;
}  // namespace ui
struct VidChasti;
struct TrayChasti;
class TrayPanelLink;
class FloatPanel;

class Tarvel final : public AppServices {
  public:
    // Места, которые тесты подменяют.
    struct Seams {
        std::shared_ptr<Clock> clock;
        std::function<platform::ScreenSize()> screen;
        // Конец процесса после quit; по умолчанию — немедленный _exit(code).
        std::function<void(int)> exit_process;
        std::filesystem::path kesh_path;  // пусто — kesh.json в папке данных
        // Без частей диктовки (проверки самого контроллера).
        bool bez_chastey = false;
        // Вход звука; пусто — PortAudio.
        std::shared_ptr<platform::AudioInput> audio;
        // Загрузчик распознавателя; пусто — Whisper из папки моделей.
        RecognizerLoader recognizer_loader;
        // Вывод звука; пусто — SDL.
        std::shared_ptr<platform::SoundOutput> zvuk;
        // Швы окна первой настройки (HTTP с корнем проверок и т. п.).
        OknoSvyazi zagruzka;
        // Значок в трее; пусто — XEmbed в потоке окон.
        std::function<std::unique_ptr<platform::Tray>()> tray;
    };
    struct Chasti;

    explicit Tarvel(std::shared_ptr<Config> cfg);
    Tarvel(std::shared_ptr<Config> cfg, Seams seams);
    ~Tarvel() override;

    // AppServices
    Config& cfg() override { return *cfg_; }
    void notify(const std::string& text, const std::string& title = APP_NAME) override;
    void set_status(const std::string& text) override;
    void set_icon(Icon img, bool keep_panel = false) override;
    void busy_on(const std::string& tile, const std::string& what = "") override;
    void beep(double freq, int dur_ms = 70) override;
    void post_ui(std::function<void()> action) override;
    Clock& clock() override { return *clock_; }
    Json cache_get(const std::string& key) override;
    void cache_set(const std::string& key, Json value) override;

    // Поднимает программу и крутит главный цикл окон до конца.
    void run();
    // Завершает программу (из любого потока).
    void quit();
    // Запускает новую копию и завершает эту.
    void restart();

    // Разбор очереди окон в потоке окон: первый — через 80 мс после старта,
    // дальше — всякий раз, когда в очередь кладут (будильник окон).
    void _poll_ui();
    // Просьба завершиться извне (сигнал): будит поток окон, проверяется при
    // разборе очереди. Годится для обработчика сигнала.
    static void request_quit_from_signal();

    std::string status() const;
    Icon icon() const { return icon_.load(); }
    // Есть ли незавершённая работа плитки (пометка «занят» и срок не вышел).
    bool busy() const;
    void busy_off() { busy_flag_ = false; }
    ui::Tk* tk() { return root_.get(); }

    platform::SoundOutput& zvuk() { return *zvuk_; }
    // Части программы (пусто при bez_chastey).
    Chasti* chasti() { return ch_.get(); }

    // Переводчик программы (один на процесс); пусто — модели нет.
    std::shared_ptr<class Translator> _get_translator();

    // Вид окон нового образца: настраивается один раз за запуск, перед первым
    // таким окном, с множителем razmer_okon. Его зовут открыватели окон
    // контроллера и панель; окно первого запуска настраивает вид само.
    void _vid_gotov();
    bool vid_nastroen() const { return _vid_nastroen; }
    // Службы для окон нового вида (то, что панель передаёт окнам).
    okna::Sreda _sreda_okon();
    // Плавающая панель (пусто при bez_chastey).
    FloatPanel* panel();
    // Показать или убрать панель, затем обновить меню значка.
    void _toggle_panel();
    // Перестроить панель: окно уходит, показ — через 60 мс; panel_shown не меняется.
    void _rebuild_panel();

    // Значок в трее (пусто, пока не построен).
    TrayChasti* tray() { return tray_.get(); }
    // Связь значка с плавающей панелью (панель ставит себя сюда).
    void set_tray_panel(TrayPanelLink* p) { tray_panel_ = p; }

    // Горячие клавиши из настроек заново; тексты ошибок.
    std::vector<std::string> register_hotkeys();

  private:
    void _pochinit_vstavku();
    void _razmer_shriftov();
    void _zavesti_budilnik();

    std::shared_ptr<Config> cfg_;
    Seams seams_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<platform::SoundOutput> zvuk_;
    std::unique_ptr<Kesh> kesh_;

    mutable std::mutex status_mu_;
    std::string status_ = "загрузка модели...";
    std::atomic<Icon> icon_{Icon::IDLE};
    std::atomic<bool> busy_flag_{false};
    std::atomic<double> busy_until_{0.0};

    std::mutex ui_mu_;
    std::deque<std::function<void()>> ui_queue_;
    std::shared_ptr<ui::Budilnik> budilnik_;  // под ui_mu_
    std::unique_ptr<ui::Tk> root_;
    std::unique_ptr<Chasti> ch_;
    std::unique_ptr<VidChasti> vid_;
    std::unique_ptr<TrayChasti> tray_;
    // Значок для вызовов из любого потока: ставится один раз в run.
    std::atomic<TrayChasti*> tray_gotov_{nullptr};
    TrayPanelLink* tray_panel_ = nullptr;
    // Связь значка с панелью контроллера, когда проверка не поставила свою.
    std::unique_ptr<TrayPanelLink> panel_dlya_treya_;
    bool _vid_nastroen = false;
    std::atomic<bool> quitting_{false};
    std::mutex exit_mu_;
    std::condition_variable exit_cv_;
    bool exited_ = false;
};

}  // namespace lad
