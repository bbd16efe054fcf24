// Голоса чтения вслух: выбор облачного или местного, один файл речи на вызов,
// счёт отказов облака (чтобы мёртвая сеть не отнимала время) и прогрев.
// synthesize вызывается из многих потоков сразу.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/services.h"
#include "platform/websocket.h"

namespace lad {

// Облако считается молчащим после стольких отказов подряд…
inline constexpr int OBLAKO_OTKAZOV_HVATIT = 2;
// …и пробуется снова через столько секунд.
inline constexpr double OBLAKO_PROBOVAT_CHEREZ = 1800;

// Что голосам нужно от соседей; пустое — нет такого.
struct OzvuchkaSvyazi {
    std::shared_ptr<platform::WebSocketClient> ws;
    // Местный голос: установлен ли; запись WAV 48 кГц (текст, путь, диктор, скорость).
    std::function<bool()> golos_dostupen;
    std::function<void(const std::string&, const std::filesystem::path&, const std::string&,
                       const std::string&)>
        golos_ozvuchit;
    // Сообщение автора из состояния сервиса; пусто — нет.
    std::function<std::string()> soobshchenie_avtora;
    // Метка пакета местных голосов (PIPER_EXE).
    std::filesystem::path piper_exe;
    // Папка файлов речи.
    std::function<std::filesystem::path()> tts_dir;
};

class Ozvuchka {
  public:
    Ozvuchka(AppServices& app, OzvuchkaSvyazi svyazi);
    virtual ~Ozvuchka();

    // Речь text в файл path: MP3 облака или WAV местного голоса. Сбой —
    // исключение; на месте path тогда ничего не появляется.
    virtual void synthesize(const std::string& text, const std::filesystem::path& path,
                            const std::string& engine = "cloud");
    // "local" или "cloud" для следующего чтения.
    virtual std::string pick_engine();
    virtual bool mestnyy_golos_est(const std::string& lang = "");
    bool piper_available();
    std::string _voice_for(const std::string& lang);
    // Местный голос в WAV; сбой — исключение.
    void _mestnyi_golos(const std::string& text, const std::filesystem::path& path);

    void warmup_tts(bool quiet);
    virtual void warm_if_stale();
    // Уведомление о полном провале чтения.
    virtual void _tts_failed(const std::string& err);

    // Язык чтения (NLLB); выбирает облачный голос.
    void set_speak_lang(const std::string& lang);
    std::string speak_lang();
    std::filesystem::path _tts_dir();
    AppServices& app() { return app_; }

    // Счёт отказов облака.
    bool _oblako_molchit();
    void _oblako_otkaz();
    void _oblako_uspekh();
    std::atomic<int> _oblako_otkazov{0};
    std::atomic<double> _oblako_posledniy_otkaz{0};
    std::atomic<bool> _oblako_proba{false};

  private:
    void oblako(const std::string& text, const std::filesystem::path& path);
    void v_fone(std::function<void()> f);

    AppServices& app_;
    OzvuchkaSvyazi s_;
    std::mutex lang_mu_;
    std::string speak_lang_;
    std::atomic<double> warm_at_;
    std::atomic<double> oksana_warned_;
    std::mutex fon_mu_;
    std::vector<std::thread> fon_;
};

// Знаки ударения: «+» перед русской гласной → гласная и U+0301.
std::string udarenie_dlya_oblaka(std::string_view text);

}  // namespace lad
