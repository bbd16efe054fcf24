// Предзапись: микрофон по умолчанию слушается всё время, последние секунды
// лежат в памяти (кольцо блоков по 0,1 с), новая запись начинается с этого
// хвоста. Рядом два сторожа: микрофона (переоткрывает поток, который 20 с
// отдаёт одни точные нули) и щелчков (где человек последний раз щёлкнул
// мышью вне панели).
//
// Ничего из этого не пишется на диск и никуда не уходит.
//
// Как запись берёт звук (без щели и без повторов)
// ------------------------------------------------
// Запись не открывает свой поток, пока работает поток предзаписи: она
// подключается к нему вызовом open_recording_feed(). Под замком предзаписи за
// один шаг берётся хвост (как у _take_prebuffer), кольцо пустеет и
// подключается приёмник записи. Поэтому каждый блок микрофона попадает ровно
// в одно место: либо в хвост, либо в приёмник, по порядку. Открытие потока
// больше не стоит между нажатием и первым блоком записи.
//
//     auto feed = pre.open_recording_feed(ne_bolshe,
//         [&](std::span<const float> blok, bool zhivoy) {
//             frames.emplace_back(blok.begin(), blok.end());
//             if (!zhivoy) return;        // хвост предзаписи: не разбирать
//             ...                         // разбор живого блока записи
//         });
//     ...
//     feed->stop();   // после возврата приёмник больше не вызывается
//     // теперь frames можно склеивать
//
// ne_bolshe — как у _take_prebuffer: пусто — весь хвост (_pre_vzyat_vsyo),
// prebuffer_sec — обычная запись, 0 — хвост выбросить (программа читала
// вслух, в нём её голос).
//
// Приёмник вызывается сначала для блоков хвоста (zhivoy = false) — в потоке,
// вызвавшем open_recording_feed, до его возврата, — затем для каждого нового
// блока (zhivoy = true) в потоке звука. Вызовы никогда не идут одновременно,
// поэтому frames, которые трогает только приёмник, замка не требуют. Живой
// вызов держит поток звука: разбор блока на десятки миллисекунд допустим
// (буфер устройства — около 0,2 с), ожидания — нет. stop() изнутри приёмника
// только прекращает вызовы, не дожидаясь; разрушать подачу изнутри нельзя.
//
// Если поток предзаписи не открыт (prebuffer_sec ≤ 0, микрофон не открылся),
// встал (STALL_SEC без блоков) или к нему уже подключена другая подача,
// open_recording_feed открывает запись собственным потоком на устройстве по
// умолчанию (блок — на выбор библиотеки) и подаёт его блоки тем же
// приёмником. Ошибка открытия — std::runtime_error с текстом библиотеки (для
// «Микрофон недоступен: »).
//
// Подключение у контроллера (Tarvel):
//     Prebuffer::Deps deps{*this, platform::portaudio_input(), platform::make_pointer(),
//                          [панель] { return окно панели, если видна, иначе 0; },
//                          &listening.waiting_flag()};
//     prebuffer = std::make_unique<Prebuffer>(deps);
//     // run(): через 1200 мс после старта, если prebuffer_sec > 0, в потоке окон:
//     prebuffer->start_prebuffer();
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/services.h"
#include "platform/audio_input.h"
#include "platform/pointer.h"

namespace lad {

using AudioBlock = std::vector<float>;
using AudioBlocks = std::vector<AudioBlock>;

// Приёмник блоков записи: блок и признак «живой звук» (false — хвост
// предзаписи, снятый до начала записи).
using BlockSink = std::function<void(std::span<const float> block, bool zhivoy)>;

// Последний щелчок левой кнопкой вне панели.
struct LastClick {
    int x = 0;
    int y = 0;
    double time = 0;  // по часам AppServices::clock()
};

// Подача звука записи. Разрушение останавливает её. Подача должна умереть
// раньше предзаписи, из которой взята.
class RecordingFeed {
  public:
    virtual ~RecordingFeed() = default;
    // После возврата приёмник больше не вызывается. Повторный вызов — ничего.
    virtual void stop() = 0;
    // true — звук идёт из потока предзаписи, false — из своего потока.
    virtual bool from_prebuffer() const = 0;
    // Сколько отсчётов отдано хвостом предзаписи (для «Взято до нажатия»).
    virtual std::size_t tail_samples() const = 0;
};

class Prebuffer {
  public:
    // Отсчётов в блоке потока предзаписи (0,1 с).
    static constexpr unsigned long BLOCK = 1600;
    // Столько секунд кольцо держит, пока ждёт голосовую команду (не меньше).
    static constexpr double KEEP_WAITING_CMD = 4.0;
    // Больше кольцо не держит, что бы ни стояло в prebuffer_sec.
    static constexpr double KEEP_MAX_SEC = 60.0;
    // Сколько секунд точных нулей считается умолкшим микрофоном.
    static constexpr double QUIET_REOPEN_SEC = 20.0;
    // Поток предзаписи, который столько секунд не отдал ни блока (и открыт
    // раньше), запись не берёт — открывает свой.
    static constexpr double STALL_SEC = 2.5;

    struct Deps {
        AppServices& app;  // настройки, часы, флаги recording/speaking
        std::shared_ptr<platform::AudioInput> audio;  // вход звука
        std::shared_ptr<platform::Pointer> pointer;  // мышь; пусто — без сторожа щелчков
        // Окно панели верхнего уровня, когда панель видна, иначе 0.
        // Вызывается из сторожа щелчков при каждом нажатии кнопки.
        std::function<platform::WindowId()> panel_window;
        // Флаг «жду голосовую команду» (_waiting_cmd ожидания команд); может быть пуст.
        const std::atomic<bool>* waiting_cmd = nullptr;
        // Период сторожа микрофона, с; период опроса мыши сторожем щелчков,
        // когда мышь не умеет ждать нажатия по событиям, с.
        double watch_period = 3.0;
        double click_period = 0.05;
    };

    explicit Prebuffer(Deps deps);
    // Останавливает сторожей и закрывает поток.
    ~Prebuffer();
    Prebuffer(const Prebuffer&) = delete;
    Prebuffer& operator=(const Prebuffer&) = delete;

    // Запуск (контроллер: через 1200 мс после старта, если prebuffer_sec > 0).
    // Ничего не делает, если поток уже есть или сторожа уже работают.
    void start_prebuffer();
    // Открывает поток предзаписи; true — поток работает.
    bool _open_prebuffer();
    // Забирает кольцо целиком и опустошает его. ne_bolshe (секунды) — оставить
    // только самые новые блоки, пока набрано меньше 16000 × max(0, ne_bolshe)
    // отсчётов (блок, переходящий предел, входит целиком). По порядку времени.
    AudioBlocks _take_prebuffer(std::optional<double> ne_bolshe = std::nullopt);
    // Все блоки кольца одним массивом, кольцо не трогается (ожидание команд).
    std::vector<float> snapshot() const;
    // Работает ли поток предзаписи.
    bool stream_running() const { return stream_open_.load(); }

    // Подача записи: хвост + живой звук без щели (см. начало файла).
    std::unique_ptr<RecordingFeed> open_recording_feed(std::optional<double> ne_bolshe, BlockSink sink);

    // Последний щелчок вне панели; пусто до первого щелчка.
    std::optional<LastClick> last_click() const;
    // Окно принадлежит этому процессу; false при любой ошибке.
    bool _is_own_window(platform::WindowId w) const;

    // Время последнего блока с ненулевым отсчётом.
    double pre_last_sound() const { return _pre_last_sound.load(); }

    // Один круг сторожа микрофона; возвращает паузу до следующего круга, с.
    double _watch_round();
    // Один опрос мыши сторожем щелчков (мышь без событий).
    void _click_round();
    // Кнопку только что нажали: запомнить щелчок, если он не по панели.
    void _zapomnit_shchelchok();
    // Вызов потока звука на блок (открыт для замеров).
    void _on_block(const float* samples, std::size_t n);

  private:
    struct Ring;
    struct Tap;
    class TapFeed;
    class OwnFeed;

    std::size_t keep_samples() const;
    bool stream_alive() const;
    bool _open_locked(bool say);
    void _close_prebuffer();
    AudioBlocks _fresh_blocks() const;
    void _take_locked(std::optional<double> ne_bolshe, AudioBlocks& fresh, AudioBlocks& out);
    void _watcher();
    void _clicker();
    void _nap(double seconds);
    void _detach(Tap* tap);

    Deps deps_;

    // _pre и его замок. Под замком — только действия со списком.
    std::unique_ptr<Ring> _pre;
    mutable std::mutex _pre_lock;
    Tap* tap_ = nullptr;         // меняется под _pre_lock и tap_mu_
    std::uint64_t tap_gen_ = 0;  // номер подключения, там же

    // Вызовы приёмника подачи идут под этим замком (и подключение, и отключение).
    std::mutex tap_mu_;

    // Поток предзаписи; открытие и закрытие — под stream_mu_.
    std::mutex stream_mu_;
    std::unique_ptr<platform::AudioInputStream> _pre_stream;
    std::atomic<bool> stream_open_{false};

    std::atomic<double> _pre_last_sound{0.0};
    std::atomic<double> last_block_{0.0};  // время последнего блока
    std::atomic<double> opened_at_{0.0};   // когда открыт поток

    mutable std::mutex click_mu_;
    std::optional<LastClick> _last_click;
    bool was_down_ = false;

    // Под stream_mu_: сколько переоткрытий подряд без звука и неудачных
    // открытий подряд (строки о них пишутся всё реже), имя прошлого устройства.
    int reopen_series_ = 0;
    double last_reopen_ = 0;
    int fail_series_ = 0;
    std::string last_name_;

    std::atomic<bool> started_{false};
    std::atomic<bool> quit_{false};  // ставится под nap_mu_
    std::mutex nap_mu_;
    std::condition_variable nap_cv_;
    std::thread watcher_;
    std::thread clicker_;
};

}  // namespace lad
