// Раннее распознавание в паузе записи: запись на поддельном микрофоне с
// ручными часами, распознавание — настоящее (Raspoznavanie) поверх
// распознавателя по сценарию. Сценарий считает куски речи во входе и умеет
// задерживать прогон до отмены.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>

#include "dictation/recognition.h"
#include "dictation/recording.h"
#include "recording/fakes.h"

namespace lad::test {
namespace {

namespace fs = std::filesystem;
constexpr std::size_t N = 2000;  // 0,125 с
constexpr double SHAG = 0.125;
constexpr std::size_t OKNO = 512;
constexpr float RECH = 0.02f;  // порог «речи» у поддельного фильтра

bool okno_rechi(const float* s, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(s[i]) > RECH) return true;
    return false;
}

// Фильтр речи по окнам: окно с отсчётом громче порога — речь.
class OknaRechi final : public SpeechInput {
  public:
    void add(const float* s, std::size_t n) override {
        EXPECT_FALSE(done_) << "дописано после склейки";
        a_.insert(a_.end(), s, s + n);
    }
    std::size_t complete() const override { return a_.size() / OKNO * OKNO; }
    std::vector<float> joined_complete() override { return skleit(complete()); }
    std::vector<float> joined() override {
        done_ = true;
        return skleit(a_.size());
    }

  private:
    std::vector<float> skleit(std::size_t n) const {
        std::vector<float> out;
        for (std::size_t p = 0; p < n; p += OKNO) {
            const std::size_t k = std::min(OKNO, n - p);
            if (okno_rechi(a_.data() + p, k)) out.insert(out.end(), a_.begin() + p, a_.begin() + p + k);
        }
        return out;
    }
    std::vector<float> a_;
    bool done_ = false;
};

// Число кусков речи (подряд идущих окон речи) во входе.
int kuskov(const std::vector<float>& a) {
    int n = 0;
    bool bylo = false;
    for (std::size_t p = 0; p < a.size(); p += OKNO) {
        bool r = okno_rechi(a.data() + p, std::min(OKNO, a.size() - p));
        if (r && !bylo) ++n;
        bylo = r;
    }
    return n;
}

struct Skript {
    std::mutex mu;
    std::condition_variable cv;
    int derzhat = 0;              // столько первых прогонов ждут отмены
    bool bez_slezheniya = false;  // распознаватель не умеет следить за входом
    int vyzovov = 0, otmeneno = 0, gotovo = 0;

    template <class F>
    bool zhdat(F f) {
        std::unique_lock l(mu);
        return cv.wait_for(l, std::chrono::seconds(20), f);
    }
};

class PoSkriptu final : public Recognizer {
  public:
    explicit PoSkriptu(std::shared_ptr<Skript> s) : s_(std::move(s)) {}
    RecognizerResult recognize(const std::vector<float>& audio, const RecognizerOptions& opt) override {
        if (!opt.vad_filter) return {};  // прогрев
        std::unique_lock l(s_->mu);
        const bool derzhat = s_->vyzovov++ < s_->derzhat;
        s_->cv.notify_all();
        if (derzhat) {
            while (!(opt.cancel && opt.cancel->load())) s_->cv.wait_for(l, std::chrono::milliseconds(2));
            ++s_->otmeneno;
            s_->cv.notify_all();
            throw std::runtime_error("отменено");
        }
        ++s_->gotovo;
        s_->cv.notify_all();
        RecognizerResult r;
        r.segments.push_back({"кусков " + std::to_string(kuskov(audio)), 0.0, 0, 1});
        r.language = "ru";
        r.language_probability = 0.9;
        return r;
    }
    std::unique_ptr<SpeechInput> speech_input(const RecognizerOptions&) override {
        if (s_->bez_slezheniya) return nullptr;
        return std::make_unique<OknaRechi>();
    }

  private:
    std::shared_ptr<Skript> s_;
};

std::atomic<int>& nomer_stenda() {
    static std::atomic<int> n{0};
    return n;
}

struct Stend {
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>();
    TestApp app{clock};
    FakePanel panel;
    FakeMic mic;
    FakeVad vad;
    LogCatcher logs;
    std::shared_ptr<Skript> sk = std::make_shared<Skript>();
    fs::path dir = fs::temp_directory_path() /
                   ("lad_rannee_" + std::to_string(::getpid()) + "_" + std::to_string(nomer_stenda()++));
    std::unique_ptr<Raspoznavanie> rasp;
    std::unique_ptr<Diktovka> d;
    Diktovka::Predely limits;
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> texts;
    std::atomic<int> dopisano{0};  // сколько раз запись отдавала продолжение

    explicit Stend(double rannee_sec = 0.6) {
        app.cfg().set("early_recognition_sec", rannee_sec);
        Raspoznavanie::Svyazi sv;
        sv.base_dir = dir;
        sv.models_dir = dir / "models";
        sv.cuda_probe = [] { return 0; };
        sv.loader = [this](const std::string&, const std::string&, const std::string&) {
            return std::make_unique<PoSkriptu>(sk);
        };
        rasp = std::make_unique<Raspoznavanie>(app, nullptr, sv);
        EXPECT_TRUE(rasp->load_model());
        DiktovkaSeams s;
        s.audio = &mic;
        s.panel = &panel;
        s.vad = [this](const std::vector<float>& x) { return vad(x); };
        s.model_loaded = [] { return true; };
        s.watchdog_thread = false;
        s.rannee_raspoznat = [this](const std::vector<float>& a, const std::atomic<bool>& cancel) {
            rasp->rannee(a, std::nullopt, false, cancel);
        };
        s.rannee_dopisat = [this](std::size_t from, const std::vector<float>& more) {
            ++dopisano;
            return rasp->rannee_dopisat(from, more);
        };
        s.rannee_sbrosit = [this] { rasp->rannee_sbrosit(); };
        d = std::make_unique<Diktovka>(app, s);
        d->set_sound_sink([this](std::vector<float> a) {
            auto t = rasp->transcribe(a);
            std::lock_guard lock(m);
            texts.push_back(t);
            cv.notify_all();
        });
        logs.clear();
    }
    ~Stend() {
        d->shutdown();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void start(bool hold = false) {
        limits.max_record_sec = 600;
        limits.mic_silence_warn_sec = 6;
        limits.mic_warn = true;
        limits.mic_dead_level = 0.002;
        d->panel_dictate(false, hold);
        ASSERT_TRUE(app.recording);
    }
    // k блоков с пиком a, после каждого — шаг сторожа; false — запись кончилась.
    bool feed(float a, int k) {
        for (int i = 0; i < k; ++i) {
            clock->advance(SHAG);
            if (!mic.push(blok(a, N))) return false;
            if (!d->_watchdog_round(d->generation(), limits)) return false;
        }
        return app.recording;
    }
    void govorit(double s) { feed(0.4f, int(s / SHAG)); }
    bool molchat(double s) { return feed(0.001f, int(s / SHAG)); }
    // Тишина до автоостановки.
    void do_ostanovki() {
        for (int i = 0; i < 80 && app.recording; ++i) molchat(SHAG);
        EXPECT_FALSE(app.recording);
    }
    std::string text() {
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return !texts.empty(); });
        return texts.empty() ? "<нет>" : texts.back();
    }
    int vyzovov() {
        std::lock_guard l(sk->mu);
        return sk->vyzovov;
    }
    // Ранний результат готов (ждёт конца записи).
    bool gotov() {
        for (int i = 0; i < 10000; ++i) {
            if (rasp->rannee_gotovo()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Речь, пауза — и ранний прогон идёт, пока его не отменят.
    bool progon_do_otmeny() {
        sk->derzhat = 1;
        start();
        govorit(1.5);
        molchat(1.25);
        return sk->zhdat([&] { return sk->vyzovov == 1; });
    }
    bool vzyato_zaranee() { return logs.has("Текст распознан заранее, в паузе записи: беру готовый"); }
};

// Все строки журнала, кроме строки о раннем результате.
std::vector<std::string> bez_rannego(std::vector<std::string> l) {
    l.erase(std::remove(l.begin(), l.end(), "Текст распознан заранее, в паузе записи: беру готовый"),
            l.end());
    return l;
}

TEST(Rannee, PauseRecognisedOnceAndTheSameLogAsWithoutIt) {
    std::vector<std::string> zhurnaly[2];
    for (int s_rannim = 1; s_rannim >= 0; --s_rannim) {
        Stend s(s_rannim ? 0.6 : 0.0);
        s.start();
        s.govorit(1.5);
        ASSERT_TRUE(s.molchat(1.25));  // пауза дольше 0,6 с после конца речи
        if (s_rannim) {
            ASSERT_TRUE(s.gotov());
        }
        s.do_ostanovki();
        EXPECT_EQ(s.text(), "кусков 1");
        EXPECT_EQ(s.vyzovov(), 1) << "распознаватель звали один раз";
        EXPECT_EQ(s.vzyato_zaranee(), bool(s_rannim));
        zhurnaly[s_rannim] = bez_rannego(s.logs.lines());
    }
    EXPECT_EQ(zhurnaly[0], zhurnaly[1]);
    EXPECT_FALSE(zhurnaly[0].empty());
}

TEST(Rannee, SpeechResumedDropsTheRunAndFinalTextCoversAllSpeech) {
    Stend s;
    ASSERT_TRUE(s.progon_do_otmeny());
    s.govorit(1.5);  // речь пошла снова: прогон отменён между шагами
    ASSERT_TRUE(s.sk->zhdat([&] { return s.sk->otmeneno == 1; }));
    s.molchat(1.25);  // новая пауза — новый прогон, уже по всей речи
    ASSERT_TRUE(s.gotov());
    s.do_ostanovki();
    EXPECT_EQ(s.text(), "кусков 2");
    EXPECT_EQ(s.vyzovov(), 2);
    EXPECT_TRUE(s.vzyato_zaranee());
}

// Первое «голос» определителя отменяет идущий прогон, не дожидаясь
// подтверждения. Так кончается фраза, в середине которой определитель дважды
// сказал «не голос»: прогон начался до последнего слова. Пауза после этого
// слова получает свой прогон — через порог тишины после голоса, не сразу.
TEST(Rannee, FirstVoiceVerdictCancelsTheRunAndThePauseAfterTheVoiceGetsItsOwn) {
    Stend s;
    ASSERT_TRUE(s.progon_do_otmeny());
    // Громко, одно окно определителя (4800 отсчётов): одно «да».
    const std::size_t vad_do = s.vad.seen.size();
    ASSERT_TRUE(s.feed(0.4f, 3));
    ASSERT_EQ(s.vad.seen.size(), vad_do + 1);
    EXPECT_FALSE(s.d->speaking_now()) << "речь ещё не подтверждена";
    ASSERT_TRUE(s.sk->zhdat([&] { return s.sk->otmeneno == 1; }));
    ASSERT_TRUE(s.molchat(0.5));
    EXPECT_EQ(s.vyzovov(), 1) << "новый прогон — не раньше порога тишины после голоса";
    ASSERT_TRUE(s.molchat(0.5));
    ASSERT_TRUE(s.gotov());
    EXPECT_EQ(s.vyzovov(), 2);
    s.do_ostanovki();
    EXPECT_EQ(s.text(), "кусков 2") << "и слово после отменённого прогона";
    EXPECT_EQ(s.vyzovov(), 2) << "после записи распознавать не пришлось";
    EXPECT_TRUE(s.vzyato_zaranee());
}

TEST(Rannee, SnapshotWhoseSpeechChunksDifferIsNeverUsed) {
    Stend s;
    s.start();
    s.govorit(1.5);
    s.molchat(1.25);
    ASSERT_TRUE(s.gotov());
    // Тихий звук в паузе: записи он не речь (ниже порога), фильтру — кусок.
    ASSERT_TRUE(s.feed(0.03f, 2));
    s.do_ostanovki();
    EXPECT_EQ(s.text(), "кусков 2");
    EXPECT_EQ(s.vyzovov(), 2);
    EXPECT_FALSE(s.vzyato_zaranee());
}

TEST(Rannee, StopDoesNotWaitForRunningEarlyRun) {
    Stend s;
    ASSERT_TRUE(s.progon_do_otmeny());
    s.do_ostanovki();  // остановка отменяет прогон, распознаётся как обычно
    EXPECT_EQ(s.text(), "кусков 1");
    EXPECT_EQ(s.sk->otmeneno, 1);
    EXPECT_EQ(s.vyzovov(), 2);
    EXPECT_FALSE(s.vzyato_zaranee());
}

TEST(Rannee, HeldKeyStartsTheRunAndReleaseUsesIt) {
    Stend s;
    s.start(true);
    s.govorit(1.5);
    ASSERT_TRUE(s.molchat(1.5));  // удержание: на тишине запись не кончается
    ASSERT_TRUE(s.gotov());
    ASSERT_TRUE(s.molchat(0.5));
    s.d->stop_recording();  // отпускание
    EXPECT_EQ(s.text(), "кусков 1");
    EXPECT_EQ(s.vyzovov(), 1);
    EXPECT_TRUE(s.vzyato_zaranee());
}

TEST(Rannee, WithoutSpeechInputTheRecordingStopsFeedingTheRun) {
    Stend s;
    s.sk->bez_slezheniya = true;
    s.start(true);  // удержание: пауза может длиться сколько угодно
    s.govorit(1.5);
    s.molchat(1.25);
    // Прогон вернулся сразу (следить не за чем): как только запись это видит,
    // продолжение больше не шлётся.
    bool perestala = false;
    for (int i = 0; i < 5000 && !perestala; ++i) {
        const int bylo = s.dopisano.load();
        s.molchat(SHAG);
        perestala = bylo > 0 && s.dopisano.load() == bylo;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(perestala);
    const int bylo = s.dopisano.load();
    s.molchat(1.0);
    EXPECT_EQ(s.dopisano.load(), bylo);
    s.d->stop_recording();
    EXPECT_EQ(s.text(), "кусков 1");
    EXPECT_EQ(s.vyzovov(), 1);
    EXPECT_FALSE(s.vzyato_zaranee());
}

TEST(Rannee, NoRunWithoutConfirmedSpeech) {
    Stend s;
    s.vad.voice = false;  // громко, но не голос
    s.start();
    s.feed(0.4f, 12);
    s.molchat(2.0);
    s.d->stop_recording();
    s.text();
    EXPECT_EQ(s.vyzovov(), 1) << "только обычное распознавание после записи";
}

}  // namespace
}  // namespace lad::test
