#include "dictation/recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "core/log.h"

namespace lad {

namespace dikt {
std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

float peak_of(const float* s, std::size_t n) {
    float p = 0;
    for (std::size_t i = 0; i < n; ++i) p = std::max(p, std::fabs(s[i]));
    return p;
}
}  // namespace dikt

using dikt::fixed;

namespace {
constexpr double SAMPLE_RATE = 16000.0;

template <class T>
void atomic_max(std::atomic<T>& a, T v) {
    T cur = a.load();
    while (v > cur && !a.compare_exchange_weak(cur, v)) {
    }
}
}  // namespace

Diktovka::Diktovka(AppServices& app, DiktovkaSeams seams) : app_(app), seams_(std::move(seams)) {}

Diktovka::~Diktovka() {
    shutdown();
}

void Diktovka::set_sound_sink(std::function<void(std::vector<float>)> sink) {
    std::lock_guard lock(sink_mu_);
    sink_ = std::move(sink);
}

void Diktovka::shutdown() {
    if (app_.recording.exchange(false)) {
        ++gen_;
        _close_stream();
    }
    _rannee_otmenit(true);
    potoki_.join_all();
}

void Diktovka::_close_stream() {
    std::unique_ptr<RecordingStream> s;
    {
        std::lock_guard lock(stream_mu_);
        s = std::move(stream_);
    }
    if (s) {
        try {
            s->stop();
        } catch (...) {
        }
    }
}

void Diktovka::_hint(const std::string& text, double secs, const std::string& side) {
    PanelLink* p = &panel();
    app_.post_ui([p, text, secs, side] { p->show_hint(text, secs, side); });
}

// ---- клавиша и плитка ----

void Diktovka::_on_rec_press() {
    if (app_.recording) {
        if (app_.toggle_mode) stop_recording();
        return;
    }
    _dictate_translate = false;
    press_time_ = now();
    // Режим — удержание, пока отпускание не решит иначе.
    app_.toggle_mode = false;
    start_recording();
}

void Diktovka::_on_rec_release(double opozdanie) {
    // Время отпускания — сразу (и за вычетом ожидания нажатия): на занятой
    // машине начало записи бывает дольше порога удержания, и касание
    // сочлось бы удержанием.
    const double otpushchena = now() - opozdanie;
    // Если начало записи ещё открывает поток — дождаться его, иначе
    // отпускание потерялось бы и запись удержанием не кончилась бы никогда.
    { std::lock_guard wait(start_mu_); }
    if (!app_.recording || app_.toggle_mode) return;
    double held = otpushchena - press_time_.load();
    if (held >= app_.cfg().get_num("hold_threshold_sec", 0.4)) {
        stop_recording();
    } else {
        app_.toggle_mode = true;
        app_.set_status("запись (нажми ещё раз, чтобы остановить)");
    }
}

void Diktovka::panel_dictate(bool translate, bool hold) {
    if (app_.recording) {
        stop_recording();
        return;
    }
    _dictate_translate = translate;
    app_.toggle_mode = !hold;
    start_recording();
}

// ---- начало и конец ----

void Diktovka::_reset_take(double t) {
    {
        std::lock_guard lock(frames_mu_);
        frames_.clear();
    }
    rec_start_time_ = t;
    last_sound_ = t;
    cb_prev_ = t;
    speaking_now_ = false;
    golos_zhdyot_ = false;
    yes_n_ = 0;
    no_n_ = 0;
    no_since_ = t;
    quiet_since_.reset();
    rec_peak_ = 0;
    noise_ = 0;
    mic_warned_this_take_ = false;
    rech_byla_ = false;
    _rannee_otmenit(true);
    _wait_rounds = 0;
    // Определитель речи начинает с чистого листа: недосмотренный звук прошлой
    // записи не должен войти в первый вердикт новой.
    vch_.clear();
    vlast_ = true;
    if (seams_.vad_reset) {
        try {
            seams_.vad_reset();
        } catch (...) {
        }
    }
}

bool Diktovka::start_recording() {
    std::lock_guard start(start_mu_);
    std::lock_guard stop(stop_mu_);
    Config& cfg = app_.cfg();
    if (cfg.get_bool("mikrofon_vyklyuchen", false)) {
        log("Запись не началась: микрофон выключен человеком");
        _hint("Микрофон выключен. Правая кнопка по микрофону — включить", 3.0);
        app_.toggle_mode = false;
        return false;
    }
    if (!seams_.model_loaded || !seams_.model_loaded()) {
        app_.notify("Модель ещё загружается, подожди...");
        app_.toggle_mode = false;
        return false;
    }
    if (app_.recording) return false;
    if (potoki_.closed()) return false;

    PreTail tail;
    if (app_.speaking) {
        if (seams_.stop_speaking) {
            try {
                seams_.stop_speaking();
            } catch (const std::exception& e) {
                log_error("Чтение не остановилось:", e.what());
            }
        }
        tail.kind = PreTail::NOTHING;
        log("Читала вслух — предзапись отброшена (в ней голос программы)");
    } else if (_pre_vzyat_vsyo) {
        tail.kind = PreTail::ALL;
    } else {
        tail.kind = PreTail::AT_MOST;
        tail.seconds = cfg.get_num("prebuffer_sec", 3.0);
    }
    _pre_vzyat_vsyo = false;

    double t = now();
    // Новый номер — до открытия потока: первые блоки приходят, пока begin
    // ещё не вернулся, и должны сразу считаться блоками этой записи.
    std::uint64_t gen;
    {
        _reset_take(t);
        gen = ++gen_;
    }
    RecordingAudio::Started st;
    try {
        if (!seams_.audio) throw std::runtime_error("нет устройства записи");
        st = seams_.audio->begin(tail, [this, gen](const float* s, std::size_t n) { _on_block(gen, s, n); });
        if (!st.stream) throw std::runtime_error("поток записи не открылся");
    } catch (const std::exception& e) {
        ++gen_;
        app_.toggle_mode = false;
        app_.notify("Микрофон недоступен: " + cut_text(e.what(), 200));
        return false;
    }
    std::size_t taken = 0;
    for (const auto& b : st.tail) taken += b.size();
    if (taken > 0) log("Взято до нажатия: " + fixed(taken / SAMPLE_RATE, 2) + " с");
    {
        std::lock_guard lock(frames_mu_);
        frames_.insert(frames_.begin(), std::make_move_iterator(st.tail.begin()),
                       std::make_move_iterator(st.tail.end()));
    }
    {
        std::lock_guard lock(stream_mu_);
        stream_ = std::move(st.stream);
    }
    app_.recording = true;

    app_.set_icon(Icon::REC);
    app_.set_status("запись...");
    app_.beep(587, 90);
    log("Запись началась");

    if (seams_.warn_nowhere_to_type) {
        auto w = seams_.warn_nowhere_to_type;
        potoki_.start([w] { w(); });
    }

    Predely p;
    p.max_record_sec = cfg.get_num("max_record_sec", 600);
    p.mic_silence_warn_sec = cfg.get_num("mic_silence_warn_sec", 6);
    p.mic_warn = cfg.get_bool("mic_warn", true);
    p.mic_dead_level = cfg.get_num("mic_dead_level", 0.002);
    if (seams_.watchdog_thread) potoki_.start([this, gen, p] { _watchdog(gen, p); });
    return true;
}

void Diktovka::stop_recording() {
    // Проверка и сброс — один шаг: из нескольких одновременных остановок
    // (сторож, отпускание, панель) дальше проходит ровно одна. Шаг — под
    // замком конца записи: иначе новая запись, начатая между сбросом флага и
    // замком, стёрла бы звук прежней, а эта остановка закрыла бы её поток.
    std::unique_lock stop(stop_mu_);
    if (!app_.recording.exchange(false)) return;
    app_.toggle_mode = false;
    ++gen_;
    _close_stream();
    // Ранний прогон конца записи не задерживает: идущий прерывается, готовый
    // результат ждёт разбора.
    _rannee_otmenit(false);
    app_.beep(440, 110);

    std::vector<float> audio;
    {
        std::lock_guard lock(frames_mu_);
        std::size_t total = 0;
        for (const auto& b : frames_) total += b.size();
        audio.reserve(total);
        for (const auto& b : frames_) audio.insert(audio.end(), b.begin(), b.end());
        frames_.clear();
    }
    log("Запись остановлена: " + fixed(audio.size() / SAMPLE_RATE, 1) + " с, пик " +
        fixed(dikt::peak_of(audio.data(), audio.size()), 4));

    app_.busy_on("mic", "Распознаю сказанное…");
    app_.set_status("распознавание...");

    std::function<void(std::vector<float>)> sink;
    {
        std::lock_guard lock(sink_mu_);
        sink = sink_;
    }
    if (sink) potoki_.start([sink, a = std::move(audio)]() mutable { sink(std::move(a)); });
}

// ---- звук записи ----

void Diktovka::_on_block(std::uint64_t gen, const float* block, std::size_t n) {
    if (gen != gen_.load()) return;
    _audio_cb(block, n);
}

double Diktovka::porog_rechi(double noise, double vl, double floor, double level, double over) {
    if (vl > 0) floor = std::max(0.012, std::min(floor, 0.12 * vl));
    if (noise == 0) return std::max(floor, level);
    return std::max(floor, std::min(noise * over, noise + 0.04));
}

double Diktovka::_speech_threshold() const {
    const Config& cfg = app_.cfg();
    return porog_rechi(noise_.load(), voice_level_.load(), cfg.get_num("speech_floor", 0.05),
                       cfg.get_num("speech_level", 0.02), cfg.get_num("speech_over_noise", 3.0));
}

bool Diktovka::_is_voice(const float* block, std::size_t n) {
    vch_.insert(vch_.end(), block, block + n);
    if (vch_.size() < VAD_OKNO) return vlast_;
    std::vector<float> s;
    s.swap(vch_);
    ++vgen_;
    float pik = dikt::peak_of(s.data(), s.size());
    const Config& cfg = app_.cfg();
    bool v;
    double noise = noise_.load();
    if (pik < cfg.get_num("mic_dead_level", 0.002)) {
        v = false;
    } else if (noise > 0 && pik < noise * cfg.get_num("voice_over_noise", 1.8)) {
        v = false;  // не слышно над фоном комнаты
    } else {
        float k = std::min(0.5f / pik, 40.0f);
        for (float& x : s) x = std::clamp(x * k, -1.0f, 1.0f);
        try {
            if (!seams_.vad) throw std::runtime_error("модель не загружена");
            v = seams_.vad(s);
        } catch (const std::exception& e) {
            if (!vad_warned_.exchange(true))
                log_error("Определитель речи недоступен, работаю по громкости:", e.what());
            vlast_ = true;
            return true;
        }
    }
    vlast_ = v;
    return v;
}

void Diktovka::_audio_cb(const float* block, std::size_t n) {
    double t = now();
    {
        std::lock_guard lock(frames_mu_);
        frames_.emplace_back(block, block + n);
    }
    double peak = dikt::peak_of(block, n);
    atomic_max(rec_peak_, peak);
    bool sp = speaking_now_;
    bool own_voice = app_.speaking;

    double noise = noise_.load();
    if (peak >= std::max(3.0 * noise, 0.012) && !own_voice) {
        double vl = voice_level_.load();
        voice_level_ = vl == 0 ? peak : 0.95 * vl + 0.05 * peak;
    }

    if (peak >= _speech_threshold()) {
        quiet_since_.reset();
        if (own_voice) {
            sp = false;
            yes_n_ = 0;
        } else if (vad_warned_) {
            sp = true;
        } else {
            std::uint64_t g0 = vgen_;
            bool v = _is_voice(block, n);
            if (vgen_ != g0) {
                if (v) {
                    ++yes_n_;
                    no_n_ = 0;
                } else {
                    if (no_n_ == 0) no_since_ = t - 0.3;
                    ++no_n_;
                    yes_n_ = 0;
                }
            }
            if (!sp && yes_n_ >= 2) {
                sp = true;
            } else if (sp && no_n_ >= 2) {
                sp = false;
                last_sound_ = no_since_;
            } else if (!sp && v && yes_n_ >= 1) {
                // Один «да» ждёт подтверждения: часы тишины стоят.
                last_sound_ = last_sound_.load() + (t - cb_prev_);
            }
        }
        if (sp) last_sound_ = t;
    } else {
        if (!quiet_since_) quiet_since_ = t;
        if (sp) {
            if (t - *quiet_since_ >= 0.5) {
                sp = false;
                yes_n_ = 0;
                last_sound_ = *quiet_since_;
            } else {
                last_sound_ = t;  // короткий провал между слогами — не пауза
            }
        } else if (t - *quiet_since_ >= 0.3) {
            yes_n_ = 0;
        }
        if (noise == 0) {
            noise_ = peak;
        } else if (peak < noise) {
            noise_ = 0.7 * noise + 0.3 * peak;
        } else if (peak < 1.5 * noise) {
            noise_ = std::min(0.97 * noise + 0.03 * peak, 0.25);
        }
    }
    speaking_now_ = sp;
    golos_zhdyot_ = !sp && yes_n_ >= 1;
    if (sp) rech_byla_ = true;
    cb_prev_ = t;
}

// ---- сторож ----

void Diktovka::_watchdog(std::uint64_t gen, Predely p) {
    while (_watchdog_round(gen, p)) app_.clock().sleep(STOROZH_SHAG);
}

bool Diktovka::_watchdog_round(std::uint64_t gen, const Predely& p) {
    if (gen != gen_.load() || !app_.recording) return false;
    double t = now();
    double peak = rec_peak_.load();
    if (p.mic_warn && !mic_warned_this_take_ && t - rec_start_time_.load() >= p.mic_silence_warn_sec &&
        peak < p.mic_dead_level) {
        mic_warned_this_take_ = true;
        _warn_no_mic_signal();
        if (gen != gen_.load()) return false;
        t = now();
    }

    double pause = app_.cfg().get_num("auto_stop_sec", 4);
    bool tap = app_.toggle_mode;
    bool po_tishine = tap && pause > 0 && pause < AUTO_STOP_MAX && peak >= p.mic_dead_level;
    double silence = t - last_sound_.load();
    if (po_tishine && silence >= pause) {
        log("Тишина " + fixed(silence, 1) + " с (настроено " + fixed(pause, 1) +
            ") — останавливаю запись; порог речи " + fixed(_speech_threshold(), 3) + ", фон " +
            fixed(noise_.load(), 3) + ", голос " + fixed(voice_level_.load(), 3));
        stop_recording();
        return false;
    }
    if (t - rec_start_time_.load() >= p.max_record_sec) {
        log("Запись длится больше " + fixed(p.max_record_sec, 0) + " с — останавливаю автоматически");
        stop_recording();
        return false;
    }
    _rannee_shag(silence);
    if (po_tishine) {
        if (silence >= 1.0) {
            std::string text = fixed(std::max(0.0, pause - silence), 1);
            if (text != otschet_bylo_) {
                otschet_bylo_ = text;
                _hint(text, 1.0, "left");
            }
        } else if (!otschet_bylo_.empty()) {
            otschet_bylo_.clear();
        }
    }
    return true;
}

// ---- раннее распознавание ----

std::vector<float> Diktovka::_samples_from(std::size_t from) {
    std::vector<float> out;
    std::lock_guard lock(frames_mu_);
    std::size_t pos = 0;
    for (const auto& b : frames_) {
        const std::size_t end = pos + b.size();
        if (end > from)
            out.insert(out.end(), b.begin() + std::ptrdiff_t(from > pos ? from - pos : 0), b.end());
        pos = end;
    }
    return out;
}

void Diktovka::_rannee_otmenit(bool sbrosit) {
    std::lock_guard l(rannee_mu_);
    if (rannee_otmena_) {
        rannee_otmena_->store(true);
        rannee_otmena_.reset();
    }
    rannee_v_pauze_ = false;
    rannee_ne_ranshe_ = 0;
    if (sbrosit && seams_.rannee_sbrosit) seams_.rannee_sbrosit();
}

void Diktovka::_rannee_shag(double silence) {
    if (!seams_.rannee_raspoznat) return;
    const bool rech = speaking_now_.load();
    if (rech) {
        // Речь пошла снова: прогон этой паузы больше не нужен.
        bool shel;
        {
            std::lock_guard l(rannee_mu_);
            shel = rannee_otmena_ != nullptr;
        }
        if (shel) _rannee_otmenit(true);
        std::lock_guard l(rannee_mu_);
        rannee_v_pauze_ = false;
        rannee_ne_ranshe_ = 0;
        return;
    }
    const double porog = app_.cfg().get_num("early_recognition_sec", 0.6);
    if (golos_zhdyot_.load()) {
        // Определитель сказал «голос», подтверждения ещё нет. Идущий прогон
        // отменяется сразу: с голосом в паузе куски речи у фильтра почти
        // наверняка другие, и его всё равно не взяли бы, а ожидание
        // подтверждения — ещё окно (0,3 с) счёта на всех потоках впустую.
        // Готовый результат остаётся: он уже оплачен, а взять ли его, решит
        // сверка кусков при остановке.
        // Отменённый так прогон паузу не расходует: его снимок взят до этого
        // звука и уже не совпал бы с записью. Так бывает, когда определитель
        // посреди фразы дважды сказал «не голос» и прогон начался до её
        // последнего слова: без нового прогона настоящая пауза после фразы
        // осталась бы без раннего результата. Новый начнётся, когда часы
        // тишины после этого голоса ещё раз пройдут порог (пока голос ждёт
        // подтверждения, они стоят).
        bool idyot;
        {
            std::lock_guard l(rannee_mu_);
            idyot = rannee_otmena_ && !rannee_konchen_->load();
            if (!rannee_otmena_) return;
        }
        if (idyot) {
            _rannee_otmenit(true);
            std::lock_guard l(rannee_mu_);
            rannee_ne_ranshe_ = silence + porog;
            return;
        }
    }
    std::lock_guard l(rannee_mu_);
    if (rannee_otmena_) {
        // Прогон идёт или готов: продолжение записи — слежению за входом модели.
        if (!seams_.rannee_dopisat) return;
        auto more = _samples_from(rannee_uchteno_);
        if (more.empty()) return;
        const bool konchen = rannee_konchen_->load();
        const std::size_t dalshe = seams_.rannee_dopisat(rannee_uchteno_, more);
        if (dalshe == rannee_uchteno_ && konchen) {
            // Прогон кончился, а слежения нет (не вышло или не умеет): дальше
            // продолжение записи никому не нужно.
            rannee_otmena_.reset();
            return;
        }
        rannee_uchteno_ = dalshe;
        return;
    }
    if (porog <= 0 || rannee_v_pauze_ || !rech_byla_ || silence < std::max(porog, rannee_ne_ranshe_)) return;
    rannee_v_pauze_ = true;
    auto snapshot = _samples_from(0);
    rannee_uchteno_ = snapshot.size();
    auto otmena = std::make_shared<std::atomic<bool>>(false);
    auto konchen = std::make_shared<std::atomic<bool>>(false);
    rannee_otmena_ = otmena;
    rannee_konchen_ = konchen;
    auto fn = seams_.rannee_raspoznat;
    potoki_.start([fn, otmena, konchen, a = std::move(snapshot)] {
        try {
            fn(a, *otmena);
        } catch (...) {
        }
        *konchen = true;
    });
}

// ---- предупреждения ----

void Diktovka::_warn_no_mic_signal() {
    int fails;
    {
        std::lock_guard lock(warn_mu_);
        double t = now();
        if (last_mic_warn_ && t - *last_mic_warn_ < 20) return;
        last_mic_warn_ = t;
        fails = ++mic_fails_;
    }
    std::string name;
    try {
        if (seams_.audio) name = seams_.audio->default_device_name();
    } catch (...) {
    }
    if (name.empty()) name = "неизвестно";

    app_.beep(523, 130);
    app_.clock().sleep(0.16);
    app_.beep(392, 220);
    if (panel().visible()) _hint("Не слышу микрофон — проверьте его", 6.0);
    app_.notify("Не слышу микрофон «" + name +
                "» — проверьте, включён ли он и выбран ли в Windows. Запись остановлена. "
                "(Предупреждение можно отключить в настройках.)");
    app_.set_status("не слышу микрофон");
    if (fails == 3)
        app_.notify(
            "Микрофон не слышно уже третий раз.\nЕсли не выходит наладить — «СКАЖИТЕ, ЧТО НЕ ТАК» в меню "
            "программы.");
    PanelLink* pl = &panel();
    app_.post_ui([pl] { pl->set_state("idle"); });
    if (app_.recording) potoki_.start([this] { stop_recording(); });
}

void Diktovka::_warn_chirp() {
    app_.beep(523, 70);
    app_.clock().sleep(0.11);
    app_.beep(523, 70);
    app_.clock().sleep(0.9 - 0.11);
    app_.beep(523, 70);
    app_.clock().sleep(0.11);
    app_.beep(523, 70);
}

}  // namespace lad
