// Запись диктовки: удержание или касание клавиши, поток записи с замером
// фона комнаты, порог речи, подтверждение голоса определителем речи, часы
// тишины, сторож записи (молчащий микрофон, автоостановка, предел длины,
// обратный отсчёт). Звук записи уходит разбору (dictation/worker.h).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/services.h"
#include "dictation/panel_link.h"
#include "dictation/recording_threads.h"

namespace lad {

// Секунд без речи, начиная с которых автоостановки нет.
inline constexpr double AUTO_STOP_MAX = 31;
// Окно определителя речи: 0,3 с.
inline constexpr std::size_t VAD_OKNO = 4800;
// Шаг сторожа записи, с.
inline constexpr double STOROZH_SHAG = 0.1;

using Blok = std::vector<float>;
// Колбэк потока записи: один блок отсчётов 16 кГц моно. Вызывается потоком
// звука; не блокируется.
using BlockCallback = std::function<void(const float* samples, std::size_t n)>;

// Идущий поток записи. stop() синхронный и повторяемый: после возврата
// колбэк больше не вызывается. Деструктор тоже останавливает.
class RecordingStream {
  public:
    virtual ~RecordingStream() = default;
    virtual void stop() = 0;
};

// Какой хвост предзаписи взять в начало записи. NOTHING — предзапись
// забирается и выбрасывается целиком (в ней голос программы).
struct PreTail {
    enum Kind { NOTHING, ALL, AT_MOST } kind = AT_MOST;
    double seconds = 0;  // для AT_MOST
};

// Микрофон записи. begin забирает хвост предзаписи и открывает поток записи
// так, что хвост и следующие за ним блоки колбэка идут подряд, без пропуска
// (слова, сказанные, пока поток открывается, попадают в запись). Колбэк может
// сработать ещё до возврата из begin. Ошибка открытия — исключение с текстом.
class RecordingAudio {
  public:
    virtual ~RecordingAudio() = default;
    struct Started {
        std::vector<Blok> tail;
        std::unique_ptr<RecordingStream> stream;
    };
    virtual Started begin(PreTail tail, BlockCallback on_block) = 0;
    // Имя устройства ввода по умолчанию; пусто, если не прочитать.
    virtual std::string default_device_name() = 0;
};

struct DiktovkaSeams {
    RecordingAudio* audio = nullptr;
    PanelLink* panel = nullptr;  // нет — пустая панель
    // Определитель речи (Silero, порог 0,5): есть ли в звуке хоть один
    // кусок речи. Исключение — модель недоступна.
    std::function<bool(const std::vector<float>&)> vad;
    // Сброс внутреннего состояния определителя (если оно у него есть).
    std::function<void()> vad_reset;
    // Распознаватель загружен.
    std::function<bool()> model_loaded;
    // Остановить чтение вслух (запись началась во время чтения).
    std::function<void()> stop_speaking;
    // Проверка «куда писать» при начале записи (доставка текста).
    std::function<void()> warn_nowhere_to_type;
    // false — сторож не запускается своим потоком, его шаги делает тот, кто
    // владеет часами (тесты с ручными часами).
    bool watchdog_thread = true;

    // Раннее распознавание в паузе (распознаватель). Пусто — его нет.
    // Распознать начало записи; зовётся на своём потоке, cancel прерывает.
    std::function<void(const std::vector<float>& snapshot, const std::atomic<bool>& cancel)> rannee_raspoznat;
    // Запись с отсчёта from; ответ — с какого отсчёта слать дальше.
    std::function<std::size_t(std::size_t from, const std::vector<float>& more)> rannee_dopisat;
    // Ранний результат не нужен: речь пошла снова или началась новая запись.
    std::function<void()> rannee_sbrosit;
};

class Diktovka {
  public:
    Diktovka(AppServices& app, DiktovkaSeams seams);
    ~Diktovka();
    Diktovka(const Diktovka&) = delete;
    Diktovka& operator=(const Diktovka&) = delete;

    // Куда уходит звук остановленной записи (разбор и доставка). Вызывается
    // на новом потоке, по одному на запись.
    void set_sound_sink(std::function<void(std::vector<float>)> sink);

    // Клавиша диктовки: нажатие и отпускание (потоки горячих клавиш).
    // opozdanie — сколько секунд отпускание уже ждало конца своего нажатия:
    // клавишу отпустили на столько раньше.
    void _on_rec_press();
    void _on_rec_release(double opozdanie = 0);
    // Плитка микрофона на панели.
    void panel_dictate(bool translate = false, bool hold = false);

    // true — запись пошла.
    bool start_recording();
    void stop_recording();

    double _speech_threshold() const;
    // Формула порога речи: фон комнаты, уровень голоса (0 — не измерен) и
    // настройки speech_floor, speech_level, speech_over_noise.
    static double porog_rechi(double noise, double voice_level, double speech_floor, double speech_level,
                              double speech_over_noise);
    bool _is_voice(const float* block, std::size_t n);
    void _audio_cb(const float* block, std::size_t n);
    void _warn_no_mic_signal();
    // Двойной писк «некуда писать»; ждёт около секунды — звать с фонового потока.
    void _warn_chirp();

    // Сторож записи: пределы читаются при начале записи.
    struct Predely {
        double max_record_sec = 600;
        double mic_silence_warn_sec = 6;
        bool mic_warn = true;
        double mic_dead_level = 0.002;
    };
    // Один шаг сторожа записи gen; false — сторожу пора закончить.
    bool _watchdog_round(std::uint64_t gen, const Predely& p);
    // Номер текущей записи (для шагов сторожа в тестах).
    std::uint64_t generation() const { return gen_.load(); }

    // Закрытие программы: остановить запись, дождаться своих потоков.
    void shutdown();

    // Общие с ожиданием команды (commands/listening.h) флаги.
    std::atomic<bool> _dictate_translate{false};
    std::atomic<bool> _pre_vzyat_vsyo{false};
    std::atomic<int> _wait_rounds{0};

    // Для чтения другими потоками (журнал, сторож, тесты).
    double rec_peak() const { return rec_peak_.load(); }
    double noise() const { return noise_.load(); }
    double voice_level() const { return voice_level_.load(); }
    double last_sound() const { return last_sound_.load(); }
    bool speaking_now() const { return speaking_now_.load(); }
    bool vad_warned() const { return vad_warned_.load(); }

  private:
    // Раннее распознавание: шаг сторожа (тишина silence с) и отмена идущего
    // прогона (sbrosit — и результата).
    void _rannee_shag(double silence);
    void _rannee_otmenit(bool sbrosit);
    // Отсчёты записи начиная с from.
    std::vector<float> _samples_from(std::size_t from);
    void _on_block(std::uint64_t gen, const float* block, std::size_t n);
    void _watchdog(std::uint64_t gen, Predely p);
    void _reset_take(double now);
    // Останавливает и закрывает поток записи, если он есть.
    void _close_stream();
    void _hint(const std::string& text, double secs, const std::string& side = "top");
    PanelLink& panel() { return seams_.panel ? *seams_.panel : no_panel(); }
    double now() const { return app_.clock().now(); }

    AppServices& app_;
    DiktovkaSeams seams_;
    std::function<void(std::vector<float>)> sink_;
    std::mutex sink_mu_;

    std::atomic<double> press_time_{0};
    // Номер записи: растёт при каждом начале и конце; колбэк и сторож
    // старой записи видят, что они уже не текущие.
    std::atomic<std::uint64_t> gen_{0};
    std::mutex start_mu_;  // одно начало записи за раз
    // Конец записи (остановка потока и склейка звука) и начало следующей не
    // перекрываются: иначе новая запись стёрла бы звук прежней до склейки.
    std::mutex stop_mu_;
    std::mutex stream_mu_;
    std::unique_ptr<RecordingStream> stream_;

    // Запись.
    std::mutex frames_mu_;
    std::vector<Blok> frames_;
    std::atomic<double> rec_start_time_{0};
    std::atomic<double> last_sound_{0};
    double cb_prev_ = 0;
    std::atomic<bool> speaking_now_{false};
    // Определитель уже сказал «голос», подтверждения ещё нет.
    std::atomic<bool> golos_zhdyot_{false};
    int yes_n_ = 0, no_n_ = 0;
    double no_since_ = 0;
    std::optional<double> quiet_since_;
    std::atomic<double> rec_peak_{0};
    std::atomic<double> noise_{0};
    std::atomic<bool> mic_warned_this_take_{false};
    std::atomic<bool> rech_byla_{false};  // речь в этой записи подтверждена

    // Раннее распознавание паузы (сторож, остановка, начало записи).
    std::mutex rannee_mu_;
    std::shared_ptr<std::atomic<bool>> rannee_otmena_;  // идущий прогон; нет — не идёт
    std::shared_ptr<std::atomic<bool>> rannee_konchen_;  // его поток вернулся
    bool rannee_v_pauze_ = false;                        // в этой паузе прогон уже был
    double rannee_ne_ranshe_ = 0;  // прогон, отменённый «голосом»: новый — не раньше такой тишины
    std::size_t rannee_uchteno_ = 0;  // сколько отсчётов он уже видел

    // Переходит от записи к записи.
    std::atomic<double> voice_level_{0};
    std::vector<float> vch_;
    bool vlast_ = true;
    std::uint64_t vgen_ = 0;
    std::atomic<bool> vad_warned_{false};
    std::string otschet_bylo_;
    std::mutex warn_mu_;
    int mic_fails_ = 0;
    std::optional<double> last_mic_warn_;

    Potoki potoki_;
};

namespace dikt {
// Число с заданным числом знаков после запятой («3.0», «0.0144»).
std::string fixed(double v, int decimals);
// Наибольшая по модулю выборка.
float peak_of(const float* s, std::size_t n);
}  // namespace dikt

}  // namespace lad
