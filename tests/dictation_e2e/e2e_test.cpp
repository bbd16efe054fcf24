// Диктовка от клавиши до окна, настоящими частями: свой Xvfb, клавиша
// диктовки через XTest и настоящий перехват, виртуальный микрофон
// scripts/test-env с речью espeak-ng, настоящая предзапись PortAudio,
// настоящий определитель речи, настоящий буфер обмена и вставка XTest в окно
// другого процесса. Подменён только распознаватель: он проверяет, что в
// звуке вся сыгранная речь (и то, что прозвучало до нажатия), и отвечает
// заданным текстом.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "commands/listening.h"
#include "commands/listening_svyazi.h"
#include "core/hotkeys.h"
#include "delivery/x_sreda.h"
#include "dictation/delivery.h"
#include "dictation/worker.h"
#include "dictation_e2e/predzapis.h"
#include "platform/clipboard.h"
#include "platform/input.h"
#include "platform/keyboard.h"
#include "platform/okna_sistemy.h"
#include "recording/fakes.h"

namespace lad::test {
namespace {

namespace fs = std::filesystem;

bool v_srede() {
    return std::getenv("PULSE_SERVER") && std::getenv("LAD_TEST_TMP");
}

std::string hex(const std::string& s) {
    static const char* h = "0123456789abcdef";
    std::string r;
    for (unsigned char c : s) r += h[c >> 4], r += h[c & 15];
    return r.empty() ? "-" : r;
}

// Речь для микрофона: espeak-ng → 16 кГц моно, 16 бит; и её отсчёты.
struct Rech {
    fs::path wav;
    std::vector<float> samples;
};

const Rech& rech() {
    static Rech r = [] {
        Rech x;
        fs::path dir =
            std::getenv("LAD_TEST_TMP") ? fs::path(std::getenv("LAD_TEST_TMP")) : fs::temp_directory_path();
        fs::path raw = dir / "rech-22k.wav";
        x.wav = dir / "rech.wav";
        std::string c1 =
            "espeak-ng -v ru -s 140 -w '" + raw.string() + "' 'Привет, мир, как у вас дела сегодня'";
        std::string c2 = "sox '" + raw.string() + "' -r 16000 -c 1 -b 16 '" + x.wav.string() + "' norm -3";
        if (std::system(c1.c_str()) != 0 || std::system(c2.c_str()) != 0) return x;
        std::string c3 = "sox '" + x.wav.string() + "' -t raw -e signed -b 16 -";
        FILE* f = popen(c3.c_str(), "r");
        if (!f) return x;
        std::int16_t v;
        while (std::fread(&v, 2, 1, f) == 1) x.samples.push_back(v / 32768.0f);
        pclose(f);
        return x;
    }();
    return r;
}

// Вся ли сыгранная речь есть в записи: звучащая часть режется на куски по
// 50 мс, каждый ищется в записи отсчёт в отсчёт по порядку. Виртуальный
// микрофон изредка роняет несколько миллисекунд (недобор у проигрывателя),
// поэтому допускается потеря до 5 % кусков — но не первых четырёх и не
// последнего: первые 200 мс речи прозвучали ещё до нажатия клавиши. Первые
// 50 мс звучания пропускаются: новый поток проигрывателя начинается в
// микрофоне с короткой тишины.
bool soderzhit_rech(const std::vector<float>& zapis) {
    const auto& w = rech().samples;
    std::size_t s0 = 0, e0 = w.size();
    while (s0 < e0 && std::fabs(w[s0]) < 0.01f) ++s0;
    while (e0 > s0 && std::fabs(w[e0 - 1]) < 0.01f) --e0;
    s0 += 800;
    constexpr std::size_t K = 800;
    const float tol = 2.5f / 32768.0f;
    if (e0 < s0 + 10 * K || zapis.size() < K) return false;
    auto sovpal = [&](std::ptrdiff_t j, std::size_t from) {
        if (j < 0 || static_cast<std::size_t>(j) + K > zapis.size()) return false;
        for (std::size_t k = 0; k < K; ++k)
            if (std::fabs(zapis[j + k] - w[from + k]) > tol) return false;
        return true;
    };
    std::size_t chunks = (e0 - s0) / K, zvuchnyh = 0, found = 0;
    std::optional<std::ptrdiff_t> sdvig;  // положение речи в записи
    int first = 0;
    bool last = false;
    for (std::size_t c = 0; c < chunks; ++c) {
        std::size_t from = s0 + c * K;
        // Почти тихие куски совпадают с любой тишиной — их не считаем.
        if (dikt::peak_of(&w[from], K) < 0.02f) continue;
        ++zvuchnyh;
        bool ok = false;
        if (!sdvig) {
            for (std::ptrdiff_t j = 0;
                 !ok && j + static_cast<std::ptrdiff_t>(K) <= static_cast<std::ptrdiff_t>(zapis.size()); ++j)
                if (sovpal(j, from)) sdvig = j - static_cast<std::ptrdiff_t>(from), ok = true;
        } else {
            std::ptrdiff_t ozhid = static_cast<std::ptrdiff_t>(from) + *sdvig;
            for (std::ptrdiff_t d = 0; !ok && d <= 4000; ++d) {
                if (sovpal(ozhid - d, from))
                    sdvig = *sdvig - d, ok = true;
                else if (d && sovpal(ozhid + d, from))
                    sdvig = *sdvig + d, ok = true;
            }
        }
        if (!ok) continue;
        ++found;
        if (c < 4) ++first;
        if (c + 1 == chunks) last = true;
    }
    return first == 4 && last && found * 100 >= zvuchnyh * 95;
}

// Клавиатура человека: XTest на своём соединении.
class Palcy {
  public:
    Palcy() : d_(XOpenDisplay(nullptr)) {}
    ~Palcy() {
        if (d_) XCloseDisplay(d_);
    }
    bool ok() const { return d_ != nullptr; }
    int kod(KeySym s) { return XKeysymToKeycode(d_, s); }
    void key(KeySym s, bool down) {
        XTestFakeKeyEvent(d_, kod(s), down ? True : False, CurrentTime);
        XSync(d_, False);
    }
    void pauza(double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); }
    // Нажать Win+Alt; отпустить через held секунд.
    void nazhat_diktovku() {
        key(XK_Super_L, true);
        pauza(0.03);
        key(XK_Alt_L, true);
    }
    void otpustit_diktovku() {
        key(XK_Alt_L, false);
        pauza(0.03);
        key(XK_Super_L, false);
    }

  private:
    Display* d_;
};

// Проигрывает речь в виртуальный микрофон.
std::unique_ptr<Protsess> skazat() {
    return std::make_unique<Protsess>(
        std::vector<std::string>{"paplay", "-d", "mikrofon", rech().wav.string()});
}

platform::WindowId okno_iz(const std::optional<std::string>& ready) {
    if (!ready) return 0;
    return std::stoull(ready->substr(6));
}

class Diktovka_E2E : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!v_srede()) GTEST_SKIP() << "нужна среда scripts/test-env (виртуальный микрофон)";
        if (rech().samples.empty()) GTEST_SKIP() << "espeak-ng или sox недоступны";
        sreda = std::make_unique<XSreda>(false);
        palcy = std::make_unique<Palcy>();
        ASSERT_TRUE(palcy->ok());
        app = std::make_unique<TestApp>(real_clock());
        Config& c = app->cfg();
        c.set("hotkey_record", "windows+alt");
        c.set("auto_stop_sec", 2.5);
        c.set("listen_after_dictate_sec", 0);
        c.set("paste_warn", false);
        c.set("beep", false);

        audio = platform::portaudio_input();
        clip = platform::make_clipboard();
        input = platform::make_input();
        okna = platform::make_okna_sistemy();
        klav = std::make_unique<Klaviatura>(*input, app->clock());
        bufer = std::make_unique<_Bufer>(*clip, app->clock());

        sborka = sobrat_zapis(audio);
        DiktovkaSeams ds;
        ds.audio = zapis(*sborka);
        ds.vad = nastoyashchiy_vad(fs::path(LAD_SHARED_MODELS) / "silero_vad.jit");
        ds.model_loaded = [] { return true; };
        dikt = std::make_unique<Diktovka>(*app, ds);

        DostavkaSeams dos;
        dos.warn_chirp = [this] { dikt->_warn_chirp(); };
        dostavka = std::make_unique<Dostavka>(*app, *klav, *bufer, *okna, dos);

        RazborSeams rs;
        rs.transcribe = [this](const std::vector<float>& a, std::optional<std::string>, bool) {
            std::lock_guard lock(mu);
            slyshal_rech = soderzhit_rech(a);
            ++raspoznano;
            return otvet;
        };
        rs.model_device = [] { return std::string("cpu"); };
        rs.output_text = [this](const std::string& t, bool period) { dostavka->output_text(t, period); };
        razbor = std::make_unique<Razbor>(*app, *dikt, rs);
        dikt->set_sound_sink([this](std::vector<float> a) { razbor->_transcribe_and_paste(std::move(a)); });

        SlushanieSeams ss;
        svyazat_dostavku(ss, *klav, *dostavka);
        // Предзапись создаётся после ожидания команд: ей нужен его флаг.
        svyazat_predzapis(ss, [this]() -> Prebuffer* { return sborka ? est_predzapis(*sborka) : nullptr; });
        ss.transcribe = [this](const std::vector<float>& a, const std::string& prompt) {
            std::lock_guard lock(mu);
            komandny_prompt = prompt == KOMANDNY_PROMPT;
            return dikt::peak_of(a.data(), a.size()) > 0.1f ? komanda : std::string();
        };
        slush = std::make_unique<Slushanie>(*app, *dikt, ss);
        razbor->set_commands(slush.get());

        ASSERT_TRUE(dobavit_predzapis(*sborka, *app, audio, &slush->waiting_flag()));

        hotkeys =
            std::make_unique<HotkeyManager>(platform::make_keyboard_hook, [this] { klav->_tap_dummy_key(); });
        hotkeys->bind(
            "windows+alt", [this] { dikt->_on_rec_press(); }, [this] { dikt->_on_rec_release(); });
        ASSERT_EQ(hotkeys->start(), "");

        priemnik = std::make_unique<Protsess>(std::vector<std::string>{LAD_PRIEMNIK, "okno", "Приёмник"});
        okno = okno_iz(priemnik->zhdat("READY ", 10));
        ASSERT_NE(okno, 0u);
        std::size_t bylo = priemnik->stroki().size();
        ASSERT_TRUE(okna->activate(okno));
        ASSERT_TRUE(priemnik->zhdat("FOCUS in", 5, bylo));
        // Предзапись пошла: в кольце уже секунда звука (нули тишины).
        for (int i = 0; i < 1000 && v_kolce(*sborka) < 1.0; ++i) palcy->pauza(0.01);
        ASSERT_GE(v_kolce(*sborka), 1.0) << "виртуальный микрофон молчит";
    }

    void TearDown() override {
        if (hotkeys) hotkeys->stop();
        if (dikt) dikt->shutdown();
        if (slush) slush->shutdown();
        if (dostavka) dostavka->dozhdatsya_fona();
        // Предзапись читает флаг ожидания команд: она уходит раньше него.
        sborka.reset();
        if (priemnik) priemnik->poslat("quit");
    }

    // Касание: речь началась до нажатия, запись кончается сама паузой.
    void kasanie_s_rechyu() {
        auto p = skazat();
        palcy->pauza(0.35);  // первые слова — до нажатия клавиши
        palcy->nazhat_diktovku();
        palcy->pauza(0.1);
        palcy->otpustit_diktovku();
        p->dozhdatsya();
    }

    bool zhdat_razbora(int n = 1, double sek = 20) {
        for (int i = 0; i < sek * 100; ++i) {
            {
                std::lock_guard lock(mu);
                if (raspoznano >= n) return true;
            }
            palcy->pauza(0.01);
        }
        return false;
    }

    std::vector<std::string> klavishi_v_okne(std::size_t from = 0) {
        std::vector<std::string> out;
        auto s = priemnik->stroki();
        for (std::size_t i = from; i < s.size(); ++i)
            if (s[i].rfind("KEY ", 0) == 0) out.push_back(s[i]);
        return out;
    }
    bool est_nazhatie(KeySym k, std::size_t from = 0) {
        std::string p = "KEY press " + std::to_string(palcy->kod(k)) + " ";
        for (const auto& l : klavishi_v_okne(from))
            if (l.rfind(p, 0) == 0) return true;
        return false;
    }

    std::unique_ptr<XSreda> sreda;
    std::unique_ptr<Palcy> palcy;
    std::unique_ptr<TestApp> app;
    LogCatcher logs;
    std::shared_ptr<platform::AudioInput> audio;
    std::unique_ptr<platform::Clipboard> clip;
    std::unique_ptr<platform::Input> input;
    std::unique_ptr<platform::OknaSistemy> okna;
    std::unique_ptr<Klaviatura> klav;
    std::unique_ptr<_Bufer> bufer;
    std::shared_ptr<PredzapisSborka> sborka;
    std::unique_ptr<Diktovka> dikt;
    std::unique_ptr<Dostavka> dostavka;
    std::unique_ptr<Razbor> razbor;
    std::unique_ptr<Slushanie> slush;
    std::unique_ptr<HotkeyManager> hotkeys;
    std::unique_ptr<Protsess> priemnik;
    platform::WindowId okno = 0;

    std::mutex mu;
    std::string otvet = "привет мир";
    std::string komanda;
    bool slyshal_rech = false;
    bool komandny_prompt = false;
    int raspoznano = 0;
};

TEST_F(Diktovka_E2E, TapSpeakPausePastesWithFullStopAndBlank) {
    kasanie_s_rechyu();
    auto paste = priemnik->zhdat("PASTE ", 20);
    ASSERT_TRUE(paste) << "вставка не пришла";
    EXPECT_EQ(*paste, "PASTE " + hex("привет мир. "));
    std::lock_guard lock(mu);
    EXPECT_TRUE(slyshal_rech) << "в записи нет всей сыгранной речи";
    EXPECT_TRUE(logs.has_prefix("Взято до нажатия: "));
    EXPECT_TRUE(logs.has_prefix("Тишина "));  // остановилась сама паузой
}

TEST_F(Diktovka_E2E, HoldAndRelease) {
    palcy->nazhat_diktovku();
    palcy->pauza(0.2);
    auto p = skazat();
    p->dozhdatsya();
    // Звук доходит до записи с задержкой виртуального микрофона.
    palcy->pauza(1.5);
    EXPECT_TRUE(app->recording);
    palcy->otpustit_diktovku();
    auto paste = priemnik->zhdat("PASTE ", 20);
    ASSERT_TRUE(paste);
    EXPECT_EQ(*paste, "PASTE " + hex("привет мир. "));
    std::lock_guard lock(mu);
    EXPECT_TRUE(slyshal_rech);
    EXPECT_FALSE(logs.has_prefix("Тишина "));
}

TEST_F(Diktovka_E2E, PasteOffLeavesTextOnlyInClipboard) {
    app->cfg().set("paste", false);
    std::size_t bylo = priemnik->stroki().size();
    kasanie_s_rechyu();
    ASSERT_TRUE(zhdat_razbora());
    palcy->pauza(0.5);
    Protsess chitat({LAD_PRIEMNIK, "chitat"});
    chitat.dozhdatsya();
    auto s = chitat.stroki();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0], "TEXT UTF8_STRING " + hex("привет мир. "));
    EXPECT_FALSE(priemnik->zhdat("PASTE ", 0.5, bylo));
    EXPECT_FALSE(est_nazhatie(XK_Control_L, bylo));
    EXPECT_FALSE(est_nazhatie(XK_v, bylo));
}

TEST_F(Diktovka_E2E, HeldShiftIsReleasedBeforePaste) {
    std::size_t bylo = priemnik->stroki().size();
    kasanie_s_rechyu();
    palcy->key(XK_Shift_L, true);  // человек держит Shift, пока идёт разбор
    auto paste = priemnik->zhdat("PASTE ", 20, bylo);
    ASSERT_TRUE(paste);
    EXPECT_EQ(*paste, "PASTE " + hex("привет мир. "));
    auto k = klavishi_v_okne(bylo);
    std::string shift_up = "KEY release " + std::to_string(palcy->kod(XK_Shift_L)) + " ";
    std::string ctrl_down = "KEY press " + std::to_string(palcy->kod(XK_Control_L)) + " ";
    auto up = std::find_if(k.begin(), k.end(), [&](auto& l) { return l.rfind(shift_up, 0) == 0; });
    auto ctrl = std::find_if(k.begin(), k.end(), [&](auto& l) { return l.rfind(ctrl_down, 0) == 0; });
    ASSERT_NE(up, k.end()) << "Shift не отпущен";
    ASSERT_NE(ctrl, k.end());
    EXPECT_LT(up - k.begin(), ctrl - k.begin());
    palcy->key(XK_Shift_L, false);
}

struct KomandaCase {
    std::string name;
    std::string said;
    KeySym key;
};

class Komanda_E2E : public Diktovka_E2E, public ::testing::WithParamInterface<KomandaCase> {};

TEST_P(Komanda_E2E, CommandAfterDictation) {
    app->cfg().set("listen_after_dictate_sec", 10);
    kasanie_s_rechyu();
    ASSERT_TRUE(priemnik->zhdat("PASTE ", 20));
    std::size_t bylo = priemnik->stroki().size();
    for (int i = 0; i < 500 && !logs.has_prefix("Жду команду голосом"); ++i) palcy->pauza(0.01);
    ASSERT_TRUE(logs.has_prefix("Жду команду голосом"));
    {
        std::lock_guard lock(mu);
        komanda = GetParam().said;
    }
    skazat()->dozhdatsya();
    for (int i = 0; i < 500 && !est_nazhatie(GetParam().key, bylo); ++i) palcy->pauza(0.01);
    EXPECT_TRUE(est_nazhatie(GetParam().key, bylo)) << "команда не дошла до окна";
    EXPECT_TRUE(logs.has_prefix("Голосовая команда: "));
    std::lock_guard lock(mu);
    EXPECT_TRUE(komandny_prompt);
}

INSTANTIATE_TEST_SUITE_P(Komandy, Komanda_E2E,
                         ::testing::Values(KomandaCase{"newline", "новая строка", XK_Return},
                                           KomandaCase{"undo", "отмени ввод", XK_z}),
                         [](const auto& i) { return i.param.name; });

}  // namespace
}  // namespace lad::test
