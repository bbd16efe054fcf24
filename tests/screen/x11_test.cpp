// Чтение с экрана на настоящем X (свой Xvfb с openbox на каждую проверку):
// окна с текстом показывает wish в другом процессе, мышь и клавиши — XTest.
// Снимок обрезается по корню и держит порядок цветов; Tesseract читает текст
// Tk; выделение тянется мышью в обе стороны, Esc отменяет и возвращает
// клавиши прежнему окну; застывший кадр затемнён и переживает окно под ним;
// действия доходят до чтения и перевода вслух.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include "app/chasti/ekran.h"
#include "app/chasti/sistema.h"
#include "app/hotkey_actions.h"
#include "core/log.h"
#include "core/test_app.h"
#include "delivery/x_sreda.h"
#include "hotkeys/hotkeys.h"
#include "platform/ekran.h"
#include "platform/okna_sistemy.h"
#include "platform/pointer.h"
#include "screen/chtenie.h"
#include "screen/vybor.h"
#include "translator/napravlenie.h"
#include "ui/tk.h"

// Xlib — после остального: его макросы мешают gtest.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace lad::screen {
namespace {

namespace fs = std::filesystem;

using test::dozhdatsya;
using test::Protsess;
using test::v_hex;

const std::string kRusskiy =
    "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний даст "
    "мощный толчок подъёму сельского хозяйства.";
const std::string kAngliyskiy = "The quick brown fox jumps over the lazy dog.";

struct Okno {
    std::unique_ptr<Protsess> p;
    int x = 0, y = 0, w = 0, h = 0;      // всё окно
    int ax = 0, ay = 0, aw = 0, ah = 0;  // первый абзац
};

Okno pokazat(std::vector<std::string> argv) {
    argv.insert(argv.begin(), {"wish", LAD_POKAZ});
    Okno o;
    o.p = std::make_unique<Protsess>(argv);
    auto r = o.p->zhdat("READY", 20);
    if (!r) throw std::runtime_error("окно wish не открылось");
    std::istringstream in(r->substr(6));
    in >> o.x >> o.y >> o.w >> o.h >> o.ax >> o.ay >> o.aw >> o.ah;
    return o;
}

Okno tekst(int x, int y) {
    return pokazat({"tekst", std::to_string(x), std::to_string(y), v_hex(kRusskiy), v_hex(kAngliyskiy)});
}

// Клавиша через XTest своим соединением.
void klavisha(KeySym ks) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    KeyCode kc = XKeysymToKeycode(d, ks);
    XTestFakeKeyEvent(d, kc, True, 0);
    XTestFakeKeyEvent(d, kc, False, 0);
    XSync(d, False);
    XCloseDisplay(d);
}

// Сочетание через XTest: клавиши нажимаются по порядку, отпускаются в обратном.
void sochetanie(std::vector<KeySym> klavishi) {
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    for (KeySym ks : klavishi) XTestFakeKeyEvent(d, XKeysymToKeycode(d, ks), True, 0);
    for (auto it = klavishi.rbegin(); it != klavishi.rend(); ++it)
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, 0);
    XSync(d, False);
    XCloseDisplay(d);
}

class EkranX : public ::testing::Test {
  protected:
    test::XSreda sreda_{true};
    std::unique_ptr<platform::Ekran> ekran_ = platform::make_ekran();
    std::unique_ptr<platform::Pointer> mysh_ = platform::make_pointer();
    std::unique_ptr<platform::OknaSistemy> okna_ = platform::make_okna_sistemy();

    int krasnyy(int x, int y) { return ekran_->capture({x, y, x + 1, y + 1}).px(0, 0)[0]; }

    // Ждёт, пока выделение готово, и тянет мышь от a к b.
    void tyanut(platform::Point a, platform::Point b) {
        ASSERT_TRUE(dozhdatsya([] { return RegionSelector::gotovo(); }, 20));
        okna_->move_pointer(a);
        okna_->left_button(true);
        for (int i = 1; i <= 4; ++i)
            okna_->move_pointer({a.x + (b.x - a.x) * i / 4, a.y + (b.y - a.y) * i / 4});
        okna_->left_button(false);
    }
};

TEST_F(EkranX, SnimokObrezanPoKornyuCvetaPoPoryadku) {
    Okno c = pokazat({"cveta", "100", "100"});
    Kartinka k = ekran_->capture({c.x, c.y, c.x + 120, c.y + 40});
    ASSERT_EQ(k.w, 120);
    for (auto [x, r, g, b] : {std::array{20, 255, 0, 0}, {60, 0, 255, 0}, {100, 0, 0, 255}}) {
        const auto* p = k.px(x, 20);
        EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{r, g, b})) << x;
    }
    // За краем корня (1280×1024): только часть на экране, без ошибки X.
    Kartinka kray = ekran_->capture({1260, 1000, 1300, 1100});
    EXPECT_EQ(kray.w, 20);
    EXPECT_EQ(kray.h, 24);
    Kartinka sleva = ekran_->capture({-50, -10, 30, 20});
    EXPECT_EQ(sleva.w, 30);
    EXPECT_EQ(sleva.h, 20);
    EXPECT_THROW(ekran_->capture({1300, 0, 1400, 100}), platform::OshibkaSnimka);
    EXPECT_THROW(ekran_->capture({-200, -200, -100, -100}), platform::OshibkaSnimka);
    EXPECT_EQ(ekran_->virtual_desktop(), (platform::RabochiyStol{0, 0, 1280, 1024}));
    EXPECT_EQ(ekran_->primary_width(), 1280);
}

TEST_F(EkranX, TesseractChitaetTekstTkVChetyrehPotokah) {
    Okno o = tekst(60, 60);
    Kartinka k = ekran_->capture({o.x, o.y, o.x + o.w, o.y + o.h});
    const std::string zhdu = kRusskiy + "\n" + kAngliyskiy;
    EXPECT_EQ(ocr_image(k), zhdu);
    std::vector<std::string> itogi(4);
    std::vector<std::thread> potoki;
    // Заготовка движка рядом с распознаванием: ждущие её не виснут.
    potoki.emplace_back([] { dvizhki().prigotovit("ru"); });
    for (int i = 0; i < 4; ++i) potoki.emplace_back([&, i] { itogi[i] = ocr_image(k, "ru"); });
    for (auto& t : potoki) t.join();
    for (const auto& t : itogi) EXPECT_EQ(t, zhdu);
    // Для разговора — строки как есть.
    test::TestApp app;
    ChtenieSEkrana ch(app, *ekran_, nullptr, nullptr, dvizhki(), {});
    std::string stroki = ch.ocr_for_conversation(k);
    EXPECT_GT(std::count(stroki.begin(), stroki.end(), '\n'), 2) << stroki;
}

TEST_F(EkranX, AngliyskiyNaRusskomTekstePadaetNaRusskiy) {
    Okno o = tekst(60, 60);
    Kartinka k = ekran_->capture({o.ax, o.ay, o.ax + o.aw, o.ay + o.ah});
    OcrItog eng = dvizhki().raspoznat(k, "en");
    EXPECT_LT(eng.uverennost, 60) << eng.tekst;
    std::vector<std::string> zhurnal;
    log_set_observer([&](const std::string& s) { zhurnal.push_back(s); });
    OcrItog itog = dvizhki().raspoznat_s_zapasom(k, "en");
    log_set_observer({});
    EXPECT_EQ(itog.tekst, kRusskiy);
    EXPECT_EQ(itog.yazyki, "rus+eng");
    EXPECT_NE(std::find(zhurnal.begin(), zhurnal.end(), "OCR: на «en» пусто, прочиталось на «ru»"),
              zhurnal.end());
}

// ladoslov-ocr: код выхода, stdout и stderr. dop_sreda — добавки к окружению.
struct VyvodOcr {
    int kod = -1;
    std::string out, err;
};

VyvodOcr ladoslov_ocr(const std::vector<std::string>& args, const std::vector<std::string>& dop_sreda = {}) {
    const fs::path papka = fs::temp_directory_path() / ("lad-ocr-" + std::to_string(getpid()));
    fs::create_directories(papka);
    const fs::path out = papka / "out.txt", err = papka / "err.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> a{LAD_OCR_TOOL};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& x : a) argv.push_back(x.data());
    argv.push_back(nullptr);
    std::vector<std::string> sreda(dop_sreda);
    for (char** e = environ; *e; ++e) sreda.emplace_back(*e);
    for (auto& x : sreda) envp.push_back(x.data());
    envp.push_back(nullptr);
    VyvodOcr r;
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        ADD_FAILURE() << "не запустилась " << argv[0];
        return r;
    }
    int st = 0;
    waitpid(pid, &st, 0);
    r.kod = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    auto prochest = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    };
    r.out = prochest(out);
    r.err = prochest(err);
    return r;
}

// Снимок в PNG через Leptonica (тем же, чем программа читает картинки).
void v_png(const Kartinka& k, const fs::path& put) {
    PIX* p = pixCreate(k.w, k.h, 32);
    for (int y = 0; y < k.h; ++y)
        for (int x = 0; x < k.w; ++x) {
            const auto* c = k.px(x, y);
            pixSetRGBPixel(p, x, y, c[0], c[1], c[2]);
        }
    ASSERT_EQ(pixWrite(put.c_str(), p, IFF_PNG), 0);
    pixDestroy(&p);
}

// Программа командной строки на снимке настоящего окна с русским и
// английским текстом; её ошибки — по-русски и с кодом 1.
TEST_F(EkranX, LadoslovOcrChitaetKartinku) {
    Okno o = tekst(60, 60);
    const fs::path papka = fs::temp_directory_path() / ("lad-ocr-kart-" + std::to_string(getpid()));
    fs::create_directories(papka / "pusto");
    const fs::path png = papka / "tekst.png", abzac = papka / "abzac.png", musor = papka / "musor.png";
    v_png(ekran_->capture({o.x, o.y, o.x + o.w, o.y + o.h}), png);
    v_png(ekran_->capture({o.ax, o.ay, o.ax + o.aw, o.ay + o.ah}), abzac);
    std::ofstream(musor) << "это не картинка";

    VyvodOcr r = ladoslov_ocr({png.string()});
    EXPECT_EQ(r.kod, 0) << r.err;
    EXPECT_EQ(r.out, kRusskiy + "\n" + kAngliyskiy + "\n");
    EXPECT_EQ(r.err.find("LEAK"), std::string::npos) << r.err;
    const std::string yazyk = "язык: rus+eng, доверие: ";
    ASSERT_EQ(r.err.rfind(yazyk, 0), 0u) << r.err;
    EXPECT_GE(std::stoi(r.err.substr(yazyk.size())), 60) << r.err;
    // «en» на русском абзаце — запасной язык.
    r = ladoslov_ocr({abzac.string(), "--lang", "en"});
    EXPECT_EQ(r.kod, 0) << r.err;
    EXPECT_EQ(r.out, kRusskiy + "\n");
    EXPECT_NE(r.err.find("OCR: на «en» пусто, прочиталось на «ru»\nязык: rus+eng, "), std::string::npos)
        << r.err;

    struct Sluchay {
        std::vector<std::string> args, sreda;
        std::string oshibka;
    };
    const Sluchay tablica[] = {
        {{}, {}, "не указана картинка"},
        {{png.string(), "--chto"}, {}, "непонятный аргумент «--chto»"},
        {{(papka / "net.png").string()}, {}, "не удалось прочесть картинку"},
        {{musor.string()}, {}, "не удалось прочесть картинку"},
        {{png.string()},
         {"TESSDATA_PREFIX=" + (papka / "pusto").string()},
         "нет языковых данных для распознавания текста (tessdata)"},
    };
    for (const auto& s : tablica) {
        r = ladoslov_ocr(s.args, s.sreda);
        EXPECT_EQ(r.kod, 1) << s.oshibka;
        EXPECT_NE(r.err.find("ladoslov-ocr: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(s.oshibka), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << s.oshibka;
    }
    fs::remove_all(papka);
}

// Чтение и перевод вслух, записанные вместо настоящих.
struct Zapis {
    std::mutex mu;
    std::vector<std::string> sobytiya;
    void operator()(const std::string& s) {
        std::lock_guard lock(mu);
        sobytiya.push_back(s);
    }
    std::vector<std::string> kopiya() {
        std::lock_guard lock(mu);
        return sobytiya;
    }
};

EkranSvyazi svyazi(ui::Tk& tk, Zapis& z, bool perevodchik = true) {
    EkranSvyazi s;
    s.tk = [&tk] { return &tk; };
    s.chitaet = [] { return false; };
    s.speak = [&z](const std::string& t, const std::optional<std::string>& l) {
        z("speak " + l.value_or("-") + " " + t);
    };
    s.detect_lang = [](const std::string& t) {
        return std::optional<std::string>(t.find("Съешь") == 0 ? "ru" : "?");
    };
    s.pick_dir = [](const std::string&) { return std::pair<std::string, std::string>{"ru", "en"}; };
    s.est_perevodchik = [perevodchik] { return perevodchik; };
    s.speak_translated = [&z](const std::string& t, const std::string& a, const std::string& b,
                              const std::string& metka) {
        z("perevod " + a + ">" + b + " " + metka + " " + t);
    };
    s.busy_off = [&z] { z("busy_off"); };
    return s;
}

class DeystviyaX : public EkranX {
  protected:
    std::unique_ptr<ui::Tk> tk_ = ui::Tk::create();
    test::TestApp app_;
    Zapis z_;
    std::vector<std::string> zhurnal_;
    std::mutex zmu_;
    void SetUp() override {
        log_set_observer([this](const std::string& s) {
            std::lock_guard lock(zmu_);
            zhurnal_.push_back(s);
        });
    }
    void TearDown() override { log_set_observer({}); }
    bool v_zhurnale(const std::string& s) {
        std::lock_guard lock(zmu_);
        return std::find(zhurnal_.begin(), zhurnal_.end(), s) != zhurnal_.end();
    }
};

TEST_F(DeystviyaX, KlavishaDoChteniyaZastyvshiyKadr) {
    Okno o = tekst(60, 60);
    ChtenieSEkrana ch(app_, *ekran_, mysh_.get(), okna_.get(), dvizhki(), svyazi(*tk_, z_));
    int belyy_do = krasnyy(o.x + 5, o.y + 5);
    int belyy_pri = 0;
    std::thread ruka([&] {
        ASSERT_TRUE(dozhdatsya([] { return RegionSelector::gotovo(); }, 20));
        belyy_pri = krasnyy(o.x + 5, o.y + 5);
        // Вторая просьба, пока окно открыто: второго окна нет.
        ch.screenshot_read();
        tyanut({o.x + o.w + 8, o.y + o.h + 8}, {o.x - 8, o.y - 8});
        // Окно с текстом исчезает сразу после выделения: текст — из кадра.
        o.p->poslat("HIDE");
    });
    ch.screenshot_read();
    ruka.join();
    EXPECT_EQ(belyy_do, 255);
    EXPECT_NEAR(belyy_pri, 191, 2);
    EXPECT_TRUE(v_zhurnale("Выделение области уже открыто — повторная просьба пропущена"));
    ASSERT_TRUE(dozhdatsya([&] { return z_.kopiya().size() >= 2; }, 60));
    EXPECT_EQ(z_.kopiya(),
              (std::vector<std::string>{"speak ru " + kRusskiy + "\n" + kAngliyskiy, "busy_off"}));
    ASSERT_EQ(app_.beeps_copy().size(), 1u);
    EXPECT_EQ(app_.beeps_copy()[0].freq, 523);
    EXPECT_EQ(app_.busy, std::vector<std::string>{"screen|Читаю текст с экрана…"});
    EXPECT_EQ(app_.statuses, std::vector<std::string>{"распознаю текст с экрана..."});
}

// Очередь окон как у программы: действия копятся и выполняются на потоке,
// что создал мост окон (клавиши зовут действие со своего потока).
class OcheredOkon : public test::TestApp {
  public:
    void post_ui(std::function<void()> action) override {
        std::lock_guard lock(mu_);
        q_.push_back(std::move(action));
    }
    void razobrat() {
        while (true) {
            std::function<void()> f;
            {
                std::lock_guard lock(mu_);
                if (q_.empty()) return;
                f = std::move(q_.front());
                q_.pop_front();
            }
            f();
        }
    }

  private:
    std::mutex mu_;
    std::deque<std::function<void()>> q_;
};

// От настоящей горячей клавиши до чтения: сборка программы (настоящие
// detect_lang и pick_dir), сочетания из настроек по умолчанию (windows+space,
// windows+shift+space) через перехват X11, выделение мышью. Вместо чтения и
// перевода вслух — запись.
TEST_F(EkranX, GoryachayaKlavishaDoChteniyaIPerevoda) {
    Okno o = tekst(60, 60);
    std::unique_ptr<ui::Tk> tk = ui::Tk::create();
    OcheredOkon app;
    Zapis z;
    SistemaChasti sistema;
    sistema.okna = platform::make_okna_sistemy();
    sistema.pointer = platform::make_pointer();
    EkranSvyazi zapis = svyazi(*tk, z);
    std::unique_ptr<EkranChasti> e = sobrat_ekran({.app = app,
                                                   .sistema = sistema,
                                                   .tk = zapis.tk,
                                                   .busy_off = zapis.busy_off,
                                                   .est_perevodchik = [] { return true; },
                                                   .chitaet = zapis.chitaet,
                                                   .ostanovit = {},
                                                   .speak = zapis.speak,
                                                   .speak_translated = zapis.speak_translated,
                                                   .ekran = {}});
    HotkeyManager klavishi;
    HotkeyActions a;
    a.screenshot_read = [&e] { e->chtenie->screenshot_read(); };
    a.screenshot_translate = [&e] { e->chtenie->screenshot_translate(); };
    ASSERT_EQ(register_hotkeys(klavishi, app.cfg(), app, a), std::vector<std::string>{});

    auto zhdat_zapisey = [&](std::size_t n) {
        return dozhdatsya(
            [&] {
                app.razobrat();
                return z.kopiya().size() >= n;
            },
            60);
    };
    const std::string zhdu = kRusskiy + "\n" + kAngliyskiy;
    {
        std::thread ruka([&] { tyanut({o.x - 8, o.y - 8}, {o.x + o.w + 8, o.y + o.h + 8}); });
        sochetanie({XK_Super_L, XK_space});
        ASSERT_TRUE(zhdat_zapisey(2));
        ruka.join();
    }
    const std::optional<std::string> yazyk = detect_lang(zhdu, app.cfg());
    ASSERT_TRUE(yazyk.has_value());
    EXPECT_EQ(z.kopiya(), (std::vector<std::string>{"speak " + *yazyk + " " + zhdu, "busy_off"}));
    {
        std::thread ruka([&] { tyanut({o.x - 8, o.y - 8}, {o.x + o.w + 8, o.y + o.h + 8}); });
        sochetanie({XK_Super_L, XK_Shift_L, XK_space});
        ASSERT_TRUE(zhdat_zapisey(4));
        ruka.join();
    }
    auto [ot, k] = pick_dir(zhdu, app.cfg(), false);
    EXPECT_EQ(ot, "rus_Cyrl");
    EXPECT_EQ(z.kopiya()[2], "perevod " + ot + ">" + k + " Перевод с экрана " + zhdu);
    EXPECT_EQ(app.statuses,
              (std::vector<std::string>{"распознаю текст с экрана...", "перевожу с экрана..."}));
    klavishi.stop();
}

TEST_F(DeystviyaX, PerevodVNapravleniiPickDir) {
    Okno o = tekst(60, 60);
    ChtenieSEkrana ch(app_, *ekran_, mysh_.get(), okna_.get(), dvizhki(), svyazi(*tk_, z_));
    std::thread ruka([&] { tyanut({o.x - 8, o.y - 8}, {o.x + o.w + 8, o.y + o.h + 8}); });
    ch.screenshot_translate();
    ruka.join();
    ASSERT_TRUE(dozhdatsya([&] { return z_.kopiya().size() >= 2; }, 60));
    EXPECT_EQ(z_.kopiya()[0], "perevod ru>en Перевод с экрана " + kRusskiy + "\n" + kAngliyskiy);
    EXPECT_EQ(app_.statuses, std::vector<std::string>{"перевожу с экрана..."});

    // Без переводчика — только уведомление, окна нет.
    ChtenieSEkrana bez(app_, *ekran_, mysh_.get(), okna_.get(), dvizhki(), svyazi(*tk_, z_, false));
    bez.screenshot_translate();
    EXPECT_EQ(app_.notices_copy(), std::vector<std::string>{"Перевод недоступен: модель не установлена"});
}

TEST_F(DeystviyaX, EscOtmenyaetKlavishiPrezhnemuOknu) {
    Okno pole = pokazat({"pole", "400", "400"});
    auto pechataet = [&] {
        size_t bylo = pole.p->stroki().size();
        return dozhdatsya(
            [&] {
                klavisha(XK_a);
                return pole.p->zhdat("TEXT", 0.3, bylo).has_value();
            },
            20);
    };
    ASSERT_TRUE(pechataet());
    ChtenieSEkrana ch(app_, *ekran_, mysh_.get(), okna_.get(), dvizhki(), svyazi(*tk_, z_));
    std::thread ruka([&] {
        ASSERT_TRUE(dozhdatsya([] { return RegionSelector::gotovo(); }, 20));
        klavisha(XK_Escape);
    });
    ch.screenshot_read();
    ruka.join();
    EXPECT_TRUE(v_zhurnale("Скриншот-чтение отменено"));
    EXPECT_TRUE(app_.beeps_copy().empty());
    EXPECT_TRUE(z_.kopiya().empty());
    EXPECT_FALSE(ch.okno_otkryto());
    // Клавиши после закрытия — полю, что было в фокусе.
    EXPECT_TRUE(pechataet());
}

TEST_F(DeystviyaX, VyborMyshyu) {
    struct Sluchay {
        platform::Point a, b;
        std::optional<platform::OblastEkrana> zhdu;
    };
    const Sluchay tablica[] = {
        {{100, 100}, {300, 200}, platform::OblastEkrana{100, 100, 300, 200}},
        {{300, 200}, {100, 100}, platform::OblastEkrana{100, 100, 300, 200}},
        {{500, 100}, {504, 400}, std::nullopt},  // 4 × 300 — отмена
    };
    for (const auto& s : tablica) {
        RegionSelector sel(*tk_, *ekran_, mysh_.get(), okna_.get());
        std::thread ruka([&] { tyanut(s.a, s.b); });
        auto r = sel.select();
        ruka.join();
        EXPECT_EQ(r, s.zhdu);
    }
}

TEST_F(DeystviyaX, OtkrytoNazhatiemOtpuskanieVzvodit) {
    // Окно открыто нажатием (кнопка ещё зажата): отпускание того же щелчка
    // только взводит выделение, выделяет следующее протягивание.
    tk_->call({"toplevel", ".knopka", "-width", "100", "-height", "100", "-background", "gray"});
    tk_->call({"wm", "overrideredirect", ".knopka", "1"});
    tk_->call({"wm", "geometry", ".knopka", "+650+650"});
    tk_->call({"update"});
    okna_->move_pointer({700, 700});
    okna_->left_button(true);
    tk_->update();
    ASSERT_TRUE(dozhdatsya([&] { return mysh_->left_button_held(); }, 10));
    RegionSelector sel(*tk_, *ekran_, mysh_.get(), okna_.get());
    std::thread ruka([&] {
        ASSERT_TRUE(dozhdatsya([] { return RegionSelector::gotovo(); }, 20));
        okna_->move_pointer({720, 720});
        okna_->left_button(false);
        tyanut({100, 120}, {260, 200});
    });
    auto r = sel.select();
    ruka.join();
    EXPECT_EQ(r, (platform::OblastEkrana{100, 120, 260, 200}));
}

TEST_F(DeystviyaX, PustayaOblastINetDannyh) {
    ChtenieSEkrana ch(app_, *ekran_, nullptr, nullptr, dvizhki(), svyazi(*tk_, z_));
    Kartinka belaya(300, 100);
    std::fill(belaya.rgb.begin(), belaya.rgb.end(), 255);
    ch._ocr_and_speak(belaya, false);
    ASSERT_EQ(app_.beeps_copy().size(), 1u);
    EXPECT_EQ(app_.beeps_copy()[0].freq, 330);
    EXPECT_EQ(app_.beeps_copy()[0].dur, 140);
    EXPECT_EQ(
        app_.notices_copy(),
        std::vector<std::string>{"В выделенной области не нашёлся текст.\n\nПрограмма умеет читать с экрана: "
                                 "русский, английский.\n" +
                                 gde_drugie_yazyki()});
    EXPECT_EQ(app_.last_status(), "текст не найден");

    namespace fs = std::filesystem;
    fs::path pusto = fs::temp_directory_path() / ("lad-ekran-" + std::to_string(getpid())) / "tessdata";
    fs::create_directories(pusto);
    OcrDvizhki net(pusto);
    ChtenieSEkrana bez(app_, *ekran_, nullptr, nullptr, net, svyazi(*tk_, z_));
    bez._ocr_and_speak(belaya, false);
    EXPECT_EQ(app_.notices_copy().back(),
              "Ошибка распознавания текста: нет языковых данных для распознавания текста (tessdata)");
    EXPECT_EQ(app_.last_status(), "ошибка");
    EXPECT_EQ(z_.kopiya(), (std::vector<std::string>{"busy_off", "busy_off"}));
    EXPECT_EQ(bez.ocr_for_conversation(belaya), "");
    EXPECT_TRUE(v_zhurnale(
        "Разговор: не удалось распознать область: нет языковых данных для распознавания текста (tessdata)"));
    fs::remove_all(pusto.parent_path());
}

}  // namespace
}  // namespace lad::screen
