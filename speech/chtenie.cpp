#include "speech/chtenie.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <vector>

#include "core/log.h"
#include "speech/papka.h"
#include "speech/tekst.h"
#include "text/text.h"

namespace lad {

namespace fs = std::filesystem;

namespace {

std::string bez_nuley(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string format(const char* f, double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

std::string obrezat(const std::string& s) {
    return text::to_utf8(text::trim(text::from_utf8(s)));
}

std::string nomer(std::size_t i, std::size_t n) {
    return std::to_string(i + 1) + "/" + std::to_string(n);
}

bool oblachnyi(const std::string& file) {
    return file.size() > 4 && file.compare(file.size() - 4, 4, ".mp3") == 0;
}

long ms_po_modulyu() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return static_cast<long>(ms % 100000);
}

}  // namespace

// Состояние одного куска: пишет один поток синтеза (или спасающий поток
// чтения), читает поток чтения после отметки «готов».
struct Chtenie::Kusok {
    std::mutex mu;
    std::condition_variable cv;  // отметка «готов»
    std::string text;
    std::string file;
    std::string err;
    std::atomic<bool> ready{false};
    std::atomic<bool> prepared{true};
};

struct Chtenie::Seans {
    long gen = 0;
    std::string mode;
    std::string lang;
    Podgotovka prepare;
    std::vector<std::unique_ptr<Kusok>> kuski;
    fs::path dir;
    // Голос этого чтения: только из облака в местный, не обратно.
    std::atomic<bool> mestnyi{false};
};

// Пул потоков синтеза одного чтения; закрытый пул доделывает очередь и уходит.
class Chtenie::Pul {
  public:
    void dobavit(std::function<void()> f) {
        {
            std::lock_guard lock(mu_);
            q_.push_back(std::move(f));
        }
        cv_.notify_one();
    }
    void zakryt() {
        {
            std::lock_guard lock(mu_);
            zakryt_ = true;
        }
        cv_.notify_all();
    }
    void rabotat() {
        for (;;) {
            std::function<void()> f;
            {
                std::unique_lock lock(mu_);
                cv_.wait(lock, [&] { return zakryt_ || !q_.empty(); });
                if (q_.empty()) return;
                f = std::move(q_.front());
                q_.pop_front();
            }
            f();
        }
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> q_;
    bool zakryt_ = false;
};

Chtenie::Chtenie(AppServices& app, Ozvuchka& golosa, ChtenieSvyazi svyazi, ChtenieSroki sroki)
    : _cloud_warned(-std::numeric_limits<double>::infinity()),
      app_(app),
      golosa_(golosa),
      s_(std::move(svyazi)),
      sroki_(sroki) {
    if (!s_.panel) s_.panel = &no_panel();
    if (!s_.muzyka) s_.muzyka = &no_muzyka();
}

Chtenie::~Chtenie() {
    ++_speak_gen;
    std::unique_lock lock(potoki_mu_);
    potoki_cv_.wait(lock, [&] { return potokov_ == 0; });
}

void Chtenie::zapustit(std::function<void()> f) {
    {
        std::lock_guard lock(potoki_mu_);
        ++potokov_;
    }
    std::thread([this, f = std::move(f)]() mutable {
        try {
            f();
        } catch (const std::exception& e) {
            log_error("Чтение вслух: сбой потока:", e.what());
        }
        f = nullptr;
        std::lock_guard lock(potoki_mu_);
        --potokov_;
        potoki_cv_.notify_all();
    }).detach();
}

fs::path Chtenie::_tts_dir() {
    return golosa_._tts_dir();
}

void Chtenie::_cleanup_tts_files() {
    try {
        ochistit_papku_rechi(_tts_dir());
    } catch (const std::exception&) {
    }
}

std::pair<std::string, std::string> Chtenie::proshloe_chtenie() {
    std::lock_guard lock(proshloe_mu_);
    return proshloe_;
}

void Chtenie::zapomnit_prochitannoe(const std::string& text, const std::string& lang) {
    std::lock_guard lock(proshloe_mu_);
    proshloe_ = {text, lang};
}

void Chtenie::uvedomit_redko(const std::string& text) {
    double now = app_.clock().now();
    double bylo = _cloud_warned.load();
    if (now - bylo < sroki_.uvedomlyat_raz_v) return;
    if (!_cloud_warned.compare_exchange_strong(bylo, now)) return;
    app_.notify(text);
}

void Chtenie::speak(const std::string& text, const std::string& lang, Podgotovka prepare,
                    std::function<void()> on_end) {
    ++_speak_nachato;
    std::string t = obrezat(text);
    if (text::length(t) > 1) {
        std::lock_guard lock(proshloe_mu_);
        proshloe_ = {t, lang};
    }
    if (t.empty()) {
        app_.notify("Нечего озвучивать");
        return;
    }
    // С подготовкой (перевод) куски режутся из текста как он дан, а словарь
    // произношения — дело подготовки: он касается переведённого куска.
    if (s_.apply_say && !prepare) {
        try {
            std::string p = s_.apply_say(t);
            if (p != t)
                log("Произношение: " + lad::quoted(cut_text(t, 40)) + " → " + lad::quoted(cut_text(p, 40)));
            t = std::move(p);
        } catch (const std::exception& e) {
            log_error("Словарь произношения не применился:", e.what());
        }
    }
    golosa_.set_speak_lang(lang);
    golosa_.warm_if_stale();
    // Поколение берётся здесь, в потоке вызывающего: из двух быстрых вызовов
    // жив только последний, в каком бы порядке ни пошли их потоки.
    long gen = ++_speak_gen;
    zapustit([this, gen, t = std::move(t), lang, prepare = std::move(prepare),
              on_end = std::move(on_end)]() mutable {
        worker(gen, std::move(t), lang, std::move(prepare), std::move(on_end));
    });
}

void Chtenie::ostanovit(bool quiet) {
    _na_pauze = false;
    app_.post_ui([p = s_.panel] { p->speak_pauza(false); });
    {
        std::lock_guard lock(s_.muzyka->lock());
        s_.muzyka->ostanovit();
    }
    bool shlo = app_.speaking.exchange(false);
    app_.set_icon(Icon::IDLE);
    app_.set_status("готов");
    if (!quiet) {
        if (s_.snyat_zanyatost) s_.snyat_zanyatost();
        if (s_.zhdyot_komandu && s_.zhdyot_komandu())
            app_.post_ui([p = s_.panel] { p->set_state("wait_cmd"); });
    }
    if (shlo && !quiet) {
        app_.beep(392, 90);
        app_.post_ui([p = s_.panel] { p->set_state("idle"); });
    }
}

void Chtenie::stop_speaking(bool quiet) {
    ++_speak_gen;
    ostanovit(quiet);
}

void Chtenie::pauza() {
    std::lock_guard lock(s_.muzyka->lock());
    if (!app_.speaking || !s_.muzyka->zvuchit()) return;
    s_.muzyka->pauza();
    _na_pauze = true;
    app_.post_ui([p = s_.panel] { p->speak_pauza(true); });
}

void Chtenie::prodolzhit() {
    std::lock_guard lock(s_.muzyka->lock());
    if (!_na_pauze.exchange(false)) return;
    s_.muzyka->prodolzhit();
    app_.post_ui([p = s_.panel] { p->speak_pauza(false); });
}

void Chtenie::_reinit_mixer() {
    std::lock_guard lock(s_.muzyka->lock());
    std::string err = s_.muzyka->otkryt_zanovo();
    if (!err.empty()) {
        log_error("mixer.init не удался:", err);
        return;
    }
    std::string spisok;
    for (const auto& d : s_.muzyka->ustroystva()) spisok += (spisok.empty() ? "" : ", ") + d;
    log("Устройства вывода: " + spisok);
}

// Местная речь куска в file; ошибка — в err.
bool Chtenie::mestno(Seans& s, std::size_t i, const fs::path& file, std::string& err) {
    std::string text;
    {
        std::lock_guard lock(s.kuski[i]->mu);
        text = s.kuski[i]->text;
    }
    try {
        golosa_.synthesize(text, file, "local");
        return true;
    } catch (const std::exception& e) {
        err = e.what();
        return false;
    }
}

// Готовые облачные куски с from до конца — заново местным голосом, чтобы
// голос не менялся туда-сюда посреди текста. Сбой оставляет прежний файл.
void Chtenie::peredelat_oblachnye(Seans& s, std::size_t from, const std::string& suffix) {
    for (std::size_t j = from; j < s.kuski.size(); ++j) {
        if (_speak_gen != s.gen) return;
        Kusok& k = *s.kuski[j];
        if (!k.ready) continue;
        {
            std::lock_guard lock(k.mu);
            if (!oblachnyi(k.file)) continue;
        }
        fs::path file = s.dir / ("tts_" + std::to_string(s.gen) + "_" + std::to_string(j) + suffix + ".wav");
        std::string err;
        if (mestno(s, j, file, err)) {
            std::lock_guard lock(k.mu);
            k.file = file.string();
        }
    }
}

void Chtenie::sdelat_kusok(Seans& s, std::size_t i) {
    Kusok& k = *s.kuski[i];
    auto gotovo = [&](std::string file, std::string err) {
        std::lock_guard lock(k.mu);
        if (k.ready) return;  // кусок уже спасён потоком чтения
        k.file = std::move(file);
        k.err = std::move(err);
        k.ready = true;
        k.cv.notify_all();
    };
    if (_speak_gen != s.gen) return gotovo("", "чтение прервано");
    bool mestnyi = s.mestnyi;
    std::string base = "tts_" + std::to_string(s.gen) + "_" + std::to_string(i);
    fs::path file = s.dir / (base + (mestnyi ? ".wav" : ".mp3"));
    std::string text;
    {
        std::lock_guard lock(k.mu);
        text = k.text;
    }
    if (s.prepare) {
        try {
            text = obrezat(s.prepare(text));
        } catch (const std::exception& e) {
            return gotovo("", e.what());
        }
        if (text.empty()) return gotovo("", "пустой перевод");
        {
            std::lock_guard lock(k.mu);
            k.text = text;
        }
        k.prepared = true;
    }
    std::string err;
    try {
        golosa_.synthesize(text, file, mestnyi ? "local" : "cloud");
        // Пока кусок делался облаком, чтение перешло на местный голос.
        if (!mestnyi && s.mestnyi) {
            fs::path wav = s.dir / (base + ".wav");
            std::string e2;
            if (mestno(s, i, wav, e2)) file = wav;
        }
        return gotovo(file.string(), "");
    } catch (const std::exception& e) {
        err = e.what();
    }
    if (mestnyi) return gotovo("", err);
    app_.clock().sleep(sroki_.povtor);
    try {
        golosa_.synthesize(text, file, "cloud");
        return gotovo(file.string(), "");
    } catch (const std::exception& e) {
        err = e.what();
    }
    std::size_t n = s.kuski.size();
    if (golosa_.mestnyy_golos_est(s.lang) && s.mode != "cloud") {
        log("Облачная озвучка не сработала (" + cut_text(err, 200) + "), читаю Оксаной");
        s.mestnyi = true;
        std::string suffix = "_" + std::to_string(ms_po_modulyu());
        fs::path wav = s.dir / (base + suffix + ".wav");
        std::string e2;
        bool ok = mestno(s, i, wav, e2);
        gotovo(ok ? wav.string() : "", ok ? "" : e2);
        std::size_t from = std::max<long>(static_cast<long>(i) + 1, _speak_igral.load() + 1);
        peredelat_oblachnye(s, from, suffix);
        return;
    }
    if (s.mode == "cloud") {
        uvedomit_redko(
            "Голос Microsoft не отвечает. Часть текста пропущена. Чтобы такого не было, включите запасной "
            "голос в "
            "настройках: «Голос → облачный, при сбое локальный».");
        log("Фрагмент " + nomer(i, n) +
            " пропущен: облако не ответило, а локальный голос выключен человеком");
    }
    gotovo("", err);
}

void Chtenie::worker(long gen, std::string text, std::string lang, Podgotovka prepare,
                     std::function<void()> on_end) {
    Clock& clock = app_.clock();
    const double t0 = clock.now();
    auto zhivo = [&] { return app_.speaking && _speak_gen == gen; };
    // Прежнее чтение умолкает; его поколение уже не текущее.
    ostanovit(true);
    if (_speak_gen != gen) return;
    app_.speaking = true;
    app_.set_icon(Icon::BUSY);
    app_.set_status("синтез речи...");
    _cleanup_tts_files();

    auto s = std::make_shared<Seans>();
    s->gen = gen;
    s->prepare = prepare;
    for (auto& p : split_for_tts(text)) {
        if (obrezat(p).empty() || !text::has_word_char(dlya_golosa(p))) continue;
        auto k = std::make_unique<Kusok>();
        k->text = p;
        k->prepared = !prepare;
        s->kuski.push_back(std::move(k));
    }
    if (s->kuski.empty()) {
        log("Читать нечего: в тексте нет ни одной буквы");
        if (_speak_gen == gen) {
            app_.set_status("готов");
            app_.speaking = false;
            app_.set_icon(Icon::IDLE);
        }
        return;
    }
    try {
        s->dir = _tts_dir();
    } catch (const std::exception& e) {
        log_error("Папка речи недоступна:", e.what());
        app_.notify("Ошибка озвучки: " + cut_text(e.what(), 200));
        if (_speak_gen == gen) ostanovit(true);
        return;
    }
    s->mestnyi = golosa_.pick_engine() == "local";
    _speak_igral = -1;
    s->mode = app_.cfg().get_str("tts_engine", "auto");
    s->lang = lang;
    const std::size_t n = s->kuski.size();

    // Пул: кусок 0 один; подающий поток ждёт его и подаёт остальные.
    auto pul = std::make_shared<Pul>();
    int potokov = static_cast<int>(std::max<long long>(1, app_.cfg().get_int("tts_parallel", 3)));
    for (int t = 0; t < potokov; ++t) zapustit([pul] { pul->rabotat(); });
    pul->dobavit([this, s] { sdelat_kusok(*s, 0); });
    zapustit([this, s, pul, n] {
        Kusok& k0 = *s->kuski[0];
        while (!k0.ready && _speak_gen == s->gen) {
            std::unique_lock lock(k0.mu);
            k0.cv.wait_for(lock, std::chrono::duration<double>(sroki_.shag), [&] { return k0.ready.load(); });
        }
        for (std::size_t i = 1; i < n; ++i) pul->dobavit([this, s, i] { sdelat_kusok(*s, i); });
        pul->zakryt();
    });
    // Вывод переоткрывается, пока делается кусок 0: закрытие ждёт поток
    // устройства (десятки мс), и звук не должен ждать ещё и этого. Так же
    // следует за сменой колонок или наушников.
    _reinit_mixer();

    bool igrali = false;
    std::string poslednyaya;
    for (std::size_t i = 0; i < n; ++i) {
        Kusok& k = *s->kuski[i];
        bool spasti = golosa_.mestnyy_golos_est(lang) && s->mode != "cloud";
        double limit =
            (!s->mestnyi && spasti) ? (i == 0 ? sroki_.pervyi : sroki_.dalee) : sroki_.bez_spaseniya;
        const double nachalo = clock.now();
        bool podskazka = false;
        while (!k.ready && zhivo()) {
            // Шаг ожидания; готовый кусок будит сразу.
            {
                std::unique_lock lock(k.mu);
                k.cv.wait_for(lock, std::chrono::duration<double>(sroki_.shag),
                              [&] { return k.ready.load(); });
            }
            double zhdal = clock.now() - nachalo;
            if (i == 0 && !podskazka && zhdal >= sroki_.podskazka_cherez) {
                podskazka = true;
                if (s_.panel->visible())
                    app_.post_ui([p = s_.panel, secs = sroki_.podskazka_na] {
                        p->show_hint("Жду голос из интернета…", secs);
                    });
            }
            if (zhdal < limit || k.ready) continue;
            // Медленный перевод — не медленный голос.
            if (s->prepare && !k.prepared) continue;
            if (s->mode == "cloud") {
                uvedomit_redko(
                    "Интернет медленный — голос Microsoft отвечает дольше обычного. Если нужен запасной "
                    "голос без "
                    "интернета, включите его в настройках: «Голос → облачный, при сбое локальный».");
                log("Фрагмент " + nomer(i, n) + ": облако молчит " + format("%.0f", zhdal) +
                    " с, но выбран только облачный голос — ждём дальше");
                limit += sroki_.oblako_dolshe;
                continue;
            }
            if (!s->mestnyi && spasti) {
                s->mestnyi = true;
                uvedomit_redko("Интернет медленный или пропал — читаю локальным голосом.");
                peredelat_oblachnye(*s, i + 1, "");
            }
            log("Фрагмент " + nomer(i, n) + " не готов за " + bez_nuley(limit) + " с — доозвучиваю локально");
            fs::path file = s->dir / ("tts_" + std::to_string(gen) + "_" + std::to_string(i) + "_local.wav");
            std::string err;
            bool ok = mestno(*s, i, file, err);
            if (!ok) log_error("Фрагмент " + std::to_string(i + 1) + " не спасти:", err);
            {
                std::lock_guard lock(k.mu);
                k.file = ok ? file.string() : "";
                k.err = ok ? "" : err;
                k.ready = true;
                k.cv.notify_all();
            }
            break;
        }
        if (!zhivo()) break;
        std::string file, err;
        {
            std::lock_guard lock(k.mu);
            file = k.file;
            err = k.err;
        }
        if (!err.empty() || file.empty()) {
            log("Пропускаю фрагмент " + nomer(i, n) + ": " + err);
            poslednyaya = err;
            if (n == 1) {
                golosa_._tts_failed(err);
                break;
            }
            continue;
        }
        if (!igrali) {
            log("Озвучка: первый фрагмент готов за " + format("%.1f", clock.now() - t0) + " с, всего " +
                std::to_string(n) + " фрагм., " + std::to_string(text::length(text)) + " симв., " +
                int_to_rate(rate_to_int(app_.cfg().get("rate"))));
            app_.set_icon(Icon::SPEAK);
            app_.set_status(std::string("говорю...") + (s->mestnyi ? " (локально)" : ""));
        }
        _speak_igral = static_cast<int>(i);
        {
            std::lock_guard lock(s_.muzyka->lock());
            if (!zhivo()) break;
            std::string e = s_.muzyka->igrat(file);
            if (!e.empty()) {
                app_.notify("Ошибка воспроизведения: " + cut_text(e, 200));
                break;
            }
        }
        igrali = true;
        for (;;) {
            if (!zhivo()) break;
            {
                std::lock_guard lock(s_.muzyka->lock());
                if (!s_.muzyka->zvuchit()) break;
            }
            s_.muzyka->zhdat(sroki_.opros);
        }
        std::lock_guard lock(s_.muzyka->lock());
        if (zhivo()) s_.muzyka->ostanovit();
    }
    // Ни один кусок из нескольких не прозвучал — сказать об этом.
    if (!igrali && n > 1 && zhivo() && !poslednyaya.empty()) golosa_._tts_failed(poslednyaya);
    if (on_end) zapustit(std::move(on_end));
    if (!zhivo()) return;
    long g = gen;
    if (!_speak_gen.compare_exchange_strong(g, g + 1)) return;
    ostanovit(true);
    if (s_.snyat_zanyatost) s_.snyat_zanyatost();
    bool zhdyot = s_.zhdyot_komandu && s_.zhdyot_komandu();
    app_.post_ui([p = s_.panel, zhdyot] { p->set_state(zhdyot ? "wait_cmd" : "idle"); });
}

}  // namespace lad
