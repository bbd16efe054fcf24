// Настоящая панель на Tk под своим Xvfb: щелчки XTest по плиткам, знакам и
// ручке не уводят фокус из окна другого процесса; состояния видны в точках
// экрана; размеры; показ и скрытие не оставляют окон и команд; зажатая
// плитка микрофона держит запись до отпускания.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/test_app.h"
#include "delivery/test_app.h"
#include "delivery/x_sreda.h"
#include "panel/float_panel.h"
#include "platform/ekrany.h"
#include "platform/fake/ekrany_fake.h"
#include "platform/fake/keyboard_fake.h"
#include "platform/okna_sistemy.h"
#include "platform/okno_paneli.h"
#include "platform/pointer.h"
#include "ui/tk.h"

// Xlib — после остального: его макросы мешают gtest.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#ifndef LAD_S_MENEDZHEROM
#define LAD_S_MENEDZHEROM 0
#endif

namespace lad {
namespace {

using test::Protsess;
constexpr bool S_MENEDZHEROM = LAD_S_MENEDZHEROM;

// Цвета точек совпадают с допуском dop по каждому каналу.
bool blizko(unsigned long a, unsigned long b, int dop) {
    for (int sdvig : {0, 8, 16}) {
        const int x = static_cast<int>((a >> sdvig) & 255), y = static_cast<int>((b >> sdvig) & 255);
        if (std::abs(x - y) > dop) return false;
    }
    return true;
}

// Плитки зовут сюда; записывает вызовы.
class FakeDeystviya final : public PanelDeystviya {
  public:
    void panel_dictate(bool translate, bool hold) override {
        zapisat(std::string("dictate ") + (translate ? "tr " : "") + (hold ? "hold" : "tap"));
        rec = true;
    }
    void stop_recording() override {
        zapisat("stop");
        rec = false;
    }
    bool recording() override { return rec; }
    void speak_selection() override { zapisat("speak"); }
    void translate_selection() override { zapisat("translate"); }
    void screenshot_read() override { zapisat("screen"); }
    void show_settings(const std::string& tab) override { zapisat("settings " + tab); }
    void tray_menu_refresh() override { zapisat("tray"); }
    int change_rate(int step) override {
        zapisat("rate " + std::to_string(step));
        rate = std::clamp(rate + step, -50, 100);
        return rate;
    }
    bool speaking() override { return chitaet; }
    bool na_pauze() override { return pauza; }
    void pauza_chteniya() override { pauza = true; }
    void prodolzhit_chtenie() override { pauza = false; }
    void ne_slushat(const std::string& pochemu) override { zapisat("ne_slushat " + pochemu); }
    std::string lang_mine() override { return cfg ? cfg->get_str("lang_mine", "rus_Cyrl") : "rus_Cyrl"; }
    std::string lang_theirs() override { return cfg ? cfg->get_str("lang_theirs", "eng_Latn") : "eng_Latn"; }
    std::vector<std::pair<std::string, std::string>> yazyki() override {
        return {{"rus_Cyrl", "Русский"},
                {"eng_Latn", "Английский"},
                {"ind_Latn", "Индонезийский"},
                {"deu_Latn", "Немецкий"}};
    }
    bool est(const std::string& s) {
        std::lock_guard lock(mu);
        return std::find(vyzovy.begin(), vyzovy.end(), s) != vyzovy.end();
    }
    void zapisat(const std::string& s) {
        std::lock_guard lock(mu);
        vyzovy.push_back(s);
    }
    std::mutex mu;
    std::vector<std::string> vyzovy;
    std::atomic<bool> rec{false};
    int rate = 0;
    bool chitaet = false, pauza = false;
    Config* cfg = nullptr;
};

// Перехват клавиатуры панели — в подделку, что держит проверка.
class KlaviaturaProksi final : public platform::KeyboardHook {
  public:
    explicit KlaviaturaProksi(platform::FakeKeyboard& f) : f_(f) {}
    std::string start(platform::KeyCallback cb) override { return f_.start(std::move(cb)); }
    void stop() override { f_.stop(); }
    bool running() const override { return f_.running(); }
    std::vector<int> scan_codes(const std::string& n) override { return f_.scan_codes(n); }
    std::string key_name(int c) override { return f_.key_name(c); }
    std::string grab(int id, const std::vector<platform::GrabKey>& k, bool any) override {
        return f_.grab(id, k, any);
    }
    void ungrab(int id) override { f_.ungrab(id); }
    std::vector<int> keys_down() override { return f_.keys_down(); }

  private:
    platform::FakeKeyboard& f_;
};

// Окна системы, считающие вызовы activate.
class OknaSchet final : public platform::OknaSistemy {
  public:
    explicit OknaSchet(platform::OknaSistemy& o) : o_(o) {}
    platform::WindowId foreground() override { return o_.foreground(); }
    bool exists(platform::WindowId w) override { return o_.exists(w); }
    std::string title(platform::WindowId w) override { return o_.title(w); }
    std::string class_name(platform::WindowId w) override { return o_.class_name(w); }
    bool desktop_or_taskbar(platform::WindowId w) override { return o_.desktop_or_taskbar(w); }
    bool is_own(platform::WindowId w) override { return o_.is_own(w); }
    platform::GuiThreadInfo gui_thread_info(platform::WindowId w) override { return o_.gui_thread_info(w); }
    bool activate(platform::WindowId w) override {
        ++aktivaciy;
        return o_.activate(w);
    }
    platform::WindowId window_at(platform::Point p) override { return o_.window_at(p); }
    std::optional<platform::Point> pointer() override { return o_.pointer(); }
    void move_pointer(platform::Point p) override { o_.move_pointer(p); }
    void left_button(bool down) override { o_.left_button(down); }
    std::atomic<int> aktivaciy{0};

  private:
    platform::OknaSistemy& o_;
};

// Окно в системе с заданной плотностью точек самого окна (как у окна на
// мониторе с другим масштабом); остальное — настоящее.
class OknoSDpi final : public platform::OknoPaneli {
  public:
    OknoSDpi(platform::OknoPaneli& o, int dpi) : o_(o), dpi_(dpi) {}
    platform::WindowId verhnee(platform::WindowId w) override { return o_.verhnee(w); }
    bool ne_aktiviruemoe(platform::WindowId w, std::string* e) override { return o_.ne_aktiviruemoe(w, e); }
    bool skruglit(platform::WindowId w, int a, int b, int r, std::string* e) override {
        return o_.skruglit(w, a, b, r, e);
    }
    void podnyat(platform::WindowId w) override {
        ++podnyato;
        o_.podnyat(w);
    }
    bool pokazano(platform::WindowId w) override { return o_.pokazano(w); }
    std::optional<platform::Pryamougolnik> mesto(platform::WindowId w) override { return o_.mesto(w); }
    platform::WindowId okno_v_tochke(int x, int y) override { return o_.okno_v_tochke(x, y); }
    bool chuzhoy_polnoekrannyi_sverhu(platform::WindowId w) override {
        return o_.chuzhoy_polnoekrannyi_sverhu(w);
    }
    int dpi_okna(platform::WindowId) override { return dpi_; }
    int dpi_sistemy() override { return 0; }
    std::atomic<int> podnyato{0};

  private:
    platform::OknoPaneli& o_;
    int dpi_;
};

class PanelX11 : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sreda_ = new test::XSreda(S_MENEDZHEROM);
        tk_ = ui::Tk::create().release();
        tk_->call({"wm", "withdraw", "."});
    }
    static void TearDownTestSuite() {
        delete tk_;
        delete sreda_;
    }

    PanelX11()
        : okno(platform::make_okno_paneli()),
          ekrany(platform::make_ekrany()),
          okna_real(platform::make_okna_sistemy()),
          okna(*okna_real),
          pointer(platform::make_pointer()),
          d(XOpenDisplay(nullptr)) {
        deystviya.cfg = &app.cfg();
        sobrat(*okno, *ekrany);
    }
    // Панель заново — с другим окном в системе или другими экранами.
    void sobrat(platform::OknoPaneli& o, platform::EkranyIstochnik& e) {
        if (panel) panel->zakryt_okno();
        panel = std::make_unique<FloatPanel>(FloatPanel::Svyazi{
            .tk = [] { return tk_; },
            .app = app,
            .deystviya = deystviya,
            .okno = o,
            .ekrany = e,
            .okna = okna,
            .pointer = *pointer,
            .screen = {},
            .klaviatura = [this] { return std::make_unique<KlaviaturaProksi>(klaviatura); },
        });
    }
    ~PanelX11() override {
        panel->zakryt_okno();
        panel.reset();
        kachat([] { return false; }, 0.05);
        XCloseDisplay(d);
    }

    bool kachat(const std::function<bool()>& uslovie, double sekund = 5) {
        auto srok = std::chrono::steady_clock::now() + std::chrono::duration<double>(sekund);
        while (std::chrono::steady_clock::now() < srok) {
            tk_->update();
            if (uslovie()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        tk_->update();
        return uslovie();
    }

    void pokazat() {
        panel->show();
        ASSERT_TRUE(kachat([&] { return panel->win() && okno->pokazano(panel->win()); }));
        kachat([] { return false; }, 0.3);
    }

    std::array<int, 2> na_ekrane(std::array<int, 2> v) {
        auto m = okno->mesto(panel->win());
        return {m->x + v[0], m->y + v[1]};
    }

    void dvinut(std::array<int, 2> p) {
        XTestFakeMotionEvent(d, -1, p[0], p[1], CurrentTime);
        XFlush(d);
        kachat([] { return false; }, 0.08);
    }
    void knopka(bool vniz) {
        XTestFakeButtonEvent(d, 1, vniz, CurrentTime);
        XFlush(d);
        kachat([] { return false; }, 0.08);
    }
    void shchelknut(std::array<int, 2> p, int b = 1) {
        dvinut(p);
        if (b == 1) {
            knopka(true);
            knopka(false);
            return;
        }
        XTestFakeButtonEvent(d, b, True, CurrentTime);
        XTestFakeButtonEvent(d, b, False, CurrentTime);
        XFlush(d);
        kachat([] { return false; }, 0.08);
    }
    // Кнопка b зажата в точке p, пока не выполнится условие (меню опрашивает
    // кнопки раз в 60 мс — короткое нажатие под нагрузкой оно может пропустить).
    bool derzhat(std::array<int, 2> p, int b, const std::function<bool()>& uslovie) {
        dvinut(p);
        XTestFakeButtonEvent(d, b, True, CurrentTime);
        XFlush(d);
        const bool vyshlo = kachat(uslovie);
        XTestFakeButtonEvent(d, b, False, CurrentTime);
        XFlush(d);
        kachat([] { return false; }, 0.08);
        return vyshlo;
    }
    // Указатель в угол экрана, мимо панели (чтобы следующий вход был входом).
    void uvesti() { dvinut({1270, 10}); }
    // Подсказка с этим текстом показана (пусто — её нет) в пределах срока.
    bool podskazka(const std::string& t, double sek = 2) {
        return kachat([&] { return panel->tip_text() == t; }, sek);
    }

    unsigned long tochka(int x, int y) {
        XImage* im = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
        unsigned long p = im ? XGetPixel(im, 0, 0) & 0xffffff : 0;
        if (im) XDestroyImage(im);
        return p;
    }
    unsigned long seredina(const std::string& tile) { return tochka_plitki(tile, 0); }
    // Точка на плитке: сдвиг от левого края по середине высоты (0 — середина).
    unsigned long tochka_plitki(const std::string& tile, int ot_kraya) {
        auto c = na_ekrane(*panel->seredina_plitki(tile));
        if (ot_kraya) c[0] = c[0] - panel->razmery().BTN / 2 + ot_kraya - 1;
        return tochka(c[0], c[1]);
    }

    // Окно другого клиента без менеджера (override-redirect), 500 × 300, поверх всего.
    Window pokryt(int x, int y) {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        a.background_pixel = 0x3366aa;
        Window w = XCreateWindow(d, DefaultRootWindow(d), x, y, 500, 300, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &a);
        XMapRaised(d, w);
        XSync(d, False);
        return w;
    }

    Protsess zhertva() { return Protsess({LAD_PRIEMNIK, "okno", "zhertva", "100", "100", "500", "300"}); }

    static test::XSreda* sreda_;
    static ui::Tk* tk_;
    test::TestApp app{real_clock()};
    FakeDeystviya deystviya;
    platform::FakeKeyboard klaviatura;
    std::unique_ptr<platform::OknoPaneli> okno;
    std::unique_ptr<platform::EkranyIstochnik> ekrany;
    std::unique_ptr<platform::OknaSistemy> okna_real;
    OknaSchet okna;
    std::unique_ptr<platform::Pointer> pointer;
    Display* d;
    std::unique_ptr<FloatPanel> panel;
};
test::XSreda* PanelX11::sreda_ = nullptr;
ui::Tk* PanelX11::tk_ = nullptr;

TEST_F(PanelX11, ShchelchkiNeUvodyatFokus) {
    Protsess p = zhertva();
    auto ready = p.zhdat("READY ");
    ASSERT_TRUE(ready);
    Window zh = std::stoul(ready->substr(6));
    p.poslat("focus");
    ASSERT_TRUE(p.zhdat("FOCUS in"));
    pokazat();
    std::size_t posle = p.stroki().size();

    shchelknut(na_ekrane(*panel->seredina_plitki("speak")));
    ASSERT_TRUE(kachat([&] { return deystviya.est("speak"); }));
    shchelknut(na_ekrane(*panel->seredina_plitki("translate")));
    EXPECT_TRUE(panel->translate_on());
    shchelknut(na_ekrane(*panel->seredina_plitki("speak")));
    ASSERT_TRUE(kachat([&] { return deystviya.est("translate"); }));
    shchelknut(na_ekrane(*panel->seredina_zony("coins")));
    EXPECT_TRUE(kachat([&] { return deystviya.est("settings Система"); }));
    shchelknut(na_ekrane(*panel->seredina_zony("lang")));
    shchelknut(na_ekrane(*panel->seredina_zony("sound")));
    EXPECT_FALSE(app.cfg().get_bool("speak_translation", true));
    // Ручка: перетаскивание на 40 точек влево и вверх.
    auto m0 = *okno->mesto(panel->win());
    auto g = na_ekrane(*panel->seredina_zony("drag"));
    dvinut(g);
    knopka(true);
    dvinut({g[0] - 20, g[1] - 20});
    dvinut({g[0] - 40, g[1] - 40});
    knopka(false);
    auto m1 = *okno->mesto(panel->win());
    EXPECT_EQ(m1.x, m0.x - 40);
    EXPECT_EQ(m1.y, m0.y - 40);
    Json pos = app.cfg().get("panel_pos");
    ASSERT_TRUE(pos.is_array());
    EXPECT_EQ(pos[0].get<int>(), m1.x);

    // «привет», набранный XTest после щелчков, приходит в окно жертвы: шесть
    // свободных кодов клавиш получают русские буквы.
    int kmin = 0, kmax = 0, na_kod = 0;
    XDisplayKeycodes(d, &kmin, &kmax);
    KeySym* karta = XGetKeyboardMapping(d, kmin, kmax - kmin + 1, &na_kod);
    std::vector<KeyCode> svobodnye;
    for (int kc = kmax; kc >= kmin && svobodnye.size() < 6; --kc) {
        bool pusto = true;
        for (int j = 0; j < na_kod; ++j) pusto = pusto && karta[(kc - kmin) * na_kod + j] == NoSymbol;
        if (pusto) svobodnye.push_back(static_cast<KeyCode>(kc));
    }
    XFree(karta);
    ASSERT_EQ(svobodnye.size(), 6u);
    const KeySym privet[] = {0x6d0 /* п */, 0x6d2 /* р */, 0x6c9 /* и */,
                             0x6d7 /* в */, 0x6c5 /* е */, 0x6d4 /* т */};
    for (int i = 0; i < 6; ++i) {
        KeySym ks = privet[i];
        XChangeKeyboardMapping(d, svobodnye[i], 1, &ks, 1);
    }
    XSync(d, False);
    kachat([] { return false; }, 0.2);
    for (int i = 0; i < 6; ++i) {
        XTestFakeKeyEvent(d, svobodnye[i], True, CurrentTime);
        XTestFakeKeyEvent(d, svobodnye[i], False, CurrentTime);
    }
    XFlush(d);
    std::size_t s = posle;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(p.zhdat("KEY press " + std::to_string(svobodnye[i]), 5, s)) << i;
        while (s < p.stroki().size() &&
               p.stroki()[s].rfind("KEY press " + std::to_string(svobodnye[i]), 0) != 0)
            ++s;
        ++s;
    }

    Window f = 0;
    int rev = 0;
    XGetInputFocus(d, &f, &rev);
    EXPECT_EQ(f, zh);
    for (std::size_t i = posle; i < p.stroki().size(); ++i) EXPECT_NE(p.stroki()[i], "FOCUS out");
    if (S_MENEDZHEROM) {
        // Панель — не окно менеджера: её нет в списке клиентов.
        Atom list = XInternAtom(d, "_NET_CLIENT_LIST", False), type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(d, DefaultRootWindow(d), list, 0, 4096, False, AnyPropertyType, &type, &format, &n,
                           &after, &data);
        auto* w = reinterpret_cast<unsigned long*>(data);
        for (unsigned long i = 0; i < n; ++i) {
            EXPECT_NE(w[i], panel->win());
            EXPECT_NE(pointer->root_of(w[i]), panel->win());
        }
        EXPECT_GT(n, 0u);
        if (data) XFree(data);
    }
    // Впереди была жертва: возвращать фокус некому.
    EXPECT_EQ(okna.aktivaciy.load(), 0);
    EXPECT_EQ(panel->_prev_hwnd(), okna.foreground());
    p.poslat("quit");
}

TEST_F(PanelX11, OstayotsyaPoverhOkon) {
    OknoSDpi o(*okno, 0);
    sobrat(o, *ekrany);
    pokazat();
    auto m = *okno->mesto(panel->win());
    const int cx = m.x + m.w / 2, cy = m.y + m.h / 2;
    ASSERT_EQ(okno->okno_v_tochke(cx, cy), panel->win());
    // Панель не закрыта: ни одного подъёма за две проверки.
    kachat([] { return false; }, 2.6);
    EXPECT_EQ(o.podnyato.load(), 0);
    // Окно другого клиента без менеджера (всплывающее) встаёт поверх панели
    // при открытом меню панели: панель не поднимается.
    panel->set_menu_open(true);
    Window kryshka = pokryt(m.x - 50, m.y - 50);
    ASSERT_TRUE(kachat([&] { return okno->okno_v_tochke(cx, cy) == kryshka; }));
    kachat([] { return false; }, 2.6);
    EXPECT_EQ(o.podnyato.load(), 0);
    EXPECT_EQ(okno->okno_v_tochke(cx, cy), kryshka);
    // Меню закрылось: одна проверка сразу, панель снова сверху.
    panel->set_menu_open(false);
    EXPECT_EQ(o.podnyato.load(), 1);
    EXPECT_TRUE(kachat([&] { return okno->okno_v_tochke(cx, cy) == panel->win(); }, 2));
    // Без меню накрытая панель сама выходит наверх (проверка раз в 1,2 с;
    // срок — с запасом на загруженную машину).
    XRaiseWindow(d, kryshka);
    XSync(d, False);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(kachat([&] { return okno->okno_v_tochke(cx, cy) == panel->win(); }, 10));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
    XDestroyWindow(d, kryshka);
    XSync(d, False);
    panel->zakryt_okno();
    sobrat(*okno, *ekrany);
}

TEST_F(PanelX11, SostoyaniyaVTochkah) {
    pokazat();
    struct {
        const char* state;
        const char* tile;
        unsigned long fill, outline;
    } sl[] = {
        {"rec", "mic", 0xcde7d5, 0x5fb37b},
        {"busy_mic", "mic", 0xf7e1ca, 0xe6a157},
        {"wait_cmd", "mic", 0xdde0f5, 0x949edf},
        {"speak", "speak", 0xcde7d5, 0x5fb37b},
        {"pause", "speak", 0xdadddb, 0x88928b},
        {"busy_speak", "speak", 0xf7e1ca, 0xe6a157},
        {"busy_screen", "screen", 0xf7e1ca, 0xe6a157},
    };
    // Точка на плитке, но мимо значка: у левого края, на середине высоты.
    const int vnutri = 4;
    for (const auto& s : sl) {
        panel->set_state(s.state);
        kachat([] { return false; }, 0.05);
        EXPECT_PRED3(blizko, tochka_plitki(s.tile, vnutri), s.fill, 2) << s.state;
        // Рамка в точку, уменьшенная Ланцошем, слегка смешана с соседями.
        EXPECT_PRED3(blizko, tochka_plitki(s.tile, 1), s.outline, 12) << s.state;
        for (const auto& t : panel->plitki()) {
            if (t != s.tile) {
                EXPECT_PRED3(blizko, tochka_plitki(t, vnutri), 0xeef1edu, 2) << s.state << " " << t;
            }
        }
    }
    for (const char* st : {"idle", "busy"}) {
        panel->set_state(st);
        kachat([] { return false; }, 0.05);
        for (const auto& t : panel->plitki())
            EXPECT_PRED3(blizko, tochka_plitki(t, vnutri), 0xeef1edu, 2) << st << " " << t;
    }
    // Пауза чтения: плитка «прочитать» в цвете паузы, после продолжения — в цвете чтения.
    panel->set_state("speak");
    panel->speak_pauza(true);
    kachat([] { return false; }, 0.05);
    EXPECT_EQ(panel->_state(), "pause");
    EXPECT_PRED3(blizko, tochka_plitki("speak", vnutri), 0xdadddbu, 2);
    panel->speak_pauza(false);
    kachat([] { return false; }, 0.05);
    EXPECT_EQ(panel->_state(), "speak");
    EXPECT_PRED3(blizko, tochka_plitki("speak", vnutri), 0xcde7d5u, 2);
    // Перевод включён: его плитка активна при любом состоянии.
    shchelknut(na_ekrane(*panel->seredina_plitki("translate")));
    dvinut({1270, 1010});
    for (const auto& s : sl) {
        panel->set_state(s.state);
        kachat([] { return false; }, 0.05);
        EXPECT_PRED3(blizko, tochka_plitki("translate", vnutri), 0xfdebd4u, 2) << s.state;
    }
    // Угол окна вырезан: там видно то, что под панелью.
    auto m = *okno->mesto(panel->win());
    EXPECT_NE(tochka(m.x, m.y), 0xffffffu);
    EXPECT_EQ(tochka(m.x + m.w / 2, m.y + 2), 0xffffffu);
}

TEST_F(PanelX11, RazmeryIMesto) {
    pokazat();
    auto m = *okno->mesto(panel->win());
    EXPECT_EQ(m.w, 322);
    EXPECT_EQ(m.h, 72);
    // Место по умолчанию: низ справа главного экрана.
    EXPECT_EQ(m.x, 1280 - 322 - 24);
    EXPECT_EQ(m.y, 1024 - 72 - 64);
    panel->zakryt_okno();
    app.cfg().set("tg_vklyuchen", true);
    app.cfg().set("conversation_enabled", true);
    pokazat();
    m = *okno->mesto(panel->win());
    EXPECT_EQ(m.w, 420);
    EXPECT_EQ(m.h, 72);
    EXPECT_EQ(panel->plitki().size(), 6u);
}

TEST_F(PanelX11, PokazISkrytieNeOstavlyayutSledov) {
    auto komand = [&] { return tk_->split_list(tk_->call({"info", "commands", "::lad_panel_*"})).size(); };
    auto okon = [&] { return tk_->split_list(tk_->call({"winfo", "children", "."})).size(); };
    auto kartinok = [&] { return tk_->split_list(tk_->call({"image", "names"})).size(); };
    const auto k0 = komand(), o0 = okon(), i0 = kartinok(), t0 = tk_->timers_pending();
    // Показанная панель с подсказкой: после hide — ни одного таймера окна.
    pokazat();
    panel->show_hint("проба", 30);
    EXPECT_GT(panel->taymerov(), 0u);
    panel->hide();
    EXPECT_EQ(panel->taymerov(), 0u);
    EXPECT_EQ(tk_->timers_pending(), t0);
    for (int i = 0; i < 50; ++i) {
        panel->show();
        tk_->update();
        panel->hide();
    }
    EXPECT_EQ(komand(), k0);
    EXPECT_EQ(okon(), o0);
    EXPECT_EQ(kartinok(), i0);
    EXPECT_EQ(tk_->timers_pending(), t0);
    EXPECT_FALSE(app.cfg().get_bool("panel_shown", true));
    pokazat();
    EXPECT_EQ(okon(), o0 + 1);
    EXPECT_TRUE(app.cfg().get_bool("panel_shown", false));
    // Перестройка не трогает panel_shown.
    for (int i = 0; i < 20; ++i) {
        panel->zakryt_okno();
        panel->show();
    }
    tk_->update();
    EXPECT_EQ(okon(), o0 + 1);
    panel->zakryt_okno();
    EXPECT_EQ(tk_->timers_pending(), t0);
    EXPECT_EQ(komand(), k0);

    // Крестик: панель убрана, уведомление — один раз за всё время.
    const std::string zametka =
        "Панель убрана. Вернуть — щелчок по значку программы у часов, рядом с часами внизу справа.";
    for (int i = 0; i < 2; ++i) {
        pokazat();
        shchelknut(na_ekrane(*panel->seredina_zony("close")));
        ASSERT_TRUE(kachat([&] { return !panel->visible(); }));
    }
    auto n = app.notices_copy();
    EXPECT_EQ(std::count(n.begin(), n.end(), zametka), 1);
    EXPECT_FALSE(app.cfg().get_bool("panel_shown", true));
    EXPECT_TRUE(deystviya.est("tray"));
}

TEST_F(PanelX11, MelkayaPanelPerestraivaetsyaOdinRaz) {
    struct {
        int dpi;
        int perestroek;
        double k;
    } sl[] = {{144, 1, 1.5}, {105, 0, 1.0}};
    for (const auto& s : sl) {
        OknoSDpi o(*okno, s.dpi);
        sobrat(o, *ekrany);
        test::Zhurnal zh;
        pokazat();
        kachat([] { return false; }, 1.5);
        auto stroki = zh.lines();
        auto n = std::count_if(stroki.begin(), stroki.end(), [](const std::string& l) {
            return l.find("Панель вышла мелкой") != std::string::npos;
        });
        EXPECT_EQ(n, s.perestroek) << s.dpi;
        EXPECT_NEAR(panel->drawn_scale(), s.k, 0.001) << s.dpi;
        if (s.perestroek) {
            EXPECT_NE(std::find(stroki.begin(), stroki.end(),
                                "Панель вышла мелкой (масштаб 1.00), перерисовываю в 1.50"),
                      stroki.end());
            EXPECT_EQ(okno->mesto(panel->win())->h, 108);
        }
        EXPECT_TRUE(app.cfg().get_bool("panel_shown", false));
        panel->zakryt_okno();
    }
    sobrat(*okno, *ekrany);
}

TEST_F(PanelX11, SmenaRazresheniyaPerestavlyaetPanel) {
    platform::EkranyFake e({{0, 0, 1280, 1024}});
    sobrat(*okno, e);
    test::Zhurnal zh;
    pokazat();
    auto m0 = *okno->mesto(panel->win());
    // Тот же набор экранов: ничего не пишется и не двигается.
    kachat([] { return false; }, 3.5);
    auto l0 = zh.lines();
    EXPECT_TRUE(std::none_of(l0.begin(), l0.end(), [](const std::string& l) {
        return l.find("Сменилось разрешение") != std::string::npos;
    }));
    EXPECT_EQ(okno->mesto(panel->win())->x, m0.x);
    // Экран стал меньше: панель переезжает, строка в журнале, место сохранено.
    e.zadat({{0, 0, 1024, 768}});
    const std::string stroka = "Сменилось разрешение экрана — переставляю панель на [" +
                               std::to_string(1024 - m0.w - 4) + ", " + std::to_string(768 - m0.h - 2) + "]";
    EXPECT_TRUE(kachat(
        [&] {
            auto l = zh.lines();
            return std::find(l.begin(), l.end(), stroka) != l.end();
        },
        8));
    auto m1 = *okno->mesto(panel->win());
    EXPECT_EQ(m1.x, 1024 - m0.w - 4);
    EXPECT_EQ(m1.y, 768 - m0.h - 2);
    Json pos = app.cfg().get("panel_pos");
    ASSERT_TRUE(pos.is_array());
    EXPECT_EQ(pos[0].get<int>(), m1.x);
    EXPECT_EQ(pos[1].get<int>(), m1.y);
    // Окно у панели внизу экрана открывается над ней.
    tk_->call({"toplevel", ".ryadom", "-width", "200", "-height", "100"});
    panel->place_near_panel(".ryadom");
    tk_->call({"update", "idletasks"});
    std::string geo = tk_->call({"wm", "geometry", ".ryadom"});
    EXPECT_NE(geo.find("+" + std::to_string(m1.x) + "+" + std::to_string(m1.y - 10 - 100)), std::string::npos)
        << geo;
    tk_->call({"destroy", ".ryadom"});
    sobrat(*okno, *ekrany);
}

TEST_F(PanelX11, ZazhatyiMikrofonDerzhitZapis) {
    app.cfg().set("auto_stop_sec", 0);
    pokazat();
    dvinut(na_ekrane(*panel->seredina_plitki("mic")));
    knopka(true);
    ASSERT_TRUE(kachat([&] { return deystviya.est("dictate hold"); }));
    kachat([] { return false; }, 0.3);
    EXPECT_FALSE(deystviya.est("stop"));
    auto t0 = std::chrono::steady_clock::now();
    knopka(false);
    ASSERT_TRUE(kachat([&] { return deystviya.est("stop"); }));
    // С запасом на загруженную машину; опрос кнопки — каждые 30 мс.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
}

// Поток каждого действия собирается: дюжина щелчков не оставляет дюжину потоков.
TEST_F(PanelX11, PotokiDeystviySobirayutsya) {
    pokazat();
    const auto ekran = na_ekrane(*panel->seredina_plitki("screen"));
    auto skolko = [&] {
        std::lock_guard lock(deystviya.mu);
        return std::count(deystviya.vyzovy.begin(), deystviya.vyzovy.end(), "screen");
    };
    for (int i = 1; i <= 12; ++i) {
        shchelknut(ekran);
        ASSERT_TRUE(kachat([&] { return skolko() == i; })) << i;
    }
    EXPECT_LE(panel->potokov(), 2u);
}

TEST_F(PanelX11, PodskazkiVyuchivayutsyaINamyoki) {
    pokazat();
    uvesti();
    // Название плитки — пока его не выучили: пятый щелчок, и его больше нет.
    dvinut(na_ekrane(*panel->seredina_plitki("screen")));
    EXPECT_TRUE(podskazka("С экрана"));
    for (int i = 0; i < 5; ++i) shchelknut(na_ekrane(*panel->seredina_plitki("screen")));
    EXPECT_EQ(app.cfg().get("tips_used")["screen"].get<int>(), 5);
    uvesti();
    dvinut(na_ekrane(*panel->seredina_plitki("screen")));
    kachat([] { return false; }, 0.2);
    EXPECT_EQ(panel->tip_text(), "");
    // Подсказки выключены: названий нет, а значения, крестик и намёки есть.
    app.cfg().set("tips_enabled", false);
    uvesti();
    dvinut(na_ekrane(*panel->seredina_plitki("translate")));
    kachat([] { return false; }, 0.2);
    EXPECT_EQ(panel->tip_text(), "");
    dvinut(na_ekrane(*panel->seredina_zony("close")));
    EXPECT_TRUE(podskazka("Убрать панель. Вернуть — щелчком по значку у часов"));
    dvinut(na_ekrane(*panel->seredina_zony("face")));
    EXPECT_TRUE(podskazka("Помощь и отзыв"));
    uvesti();
    EXPECT_TRUE(podskazka(""));
    // Два намёка подряд: второй заменяет первый и живёт свой срок целиком.
    panel->show_hint("первый", 0.4);
    kachat([] { return false; }, 0.2);
    panel->show_hint("второй", 1.5);
    kachat([] { return false; }, 0.5);
    EXPECT_EQ(panel->tip_text(), "второй");
    EXPECT_TRUE(podskazka("", 5));
    // Отсчёт: 2,6 с — «3»; 0 — прячет.
    panel->show_countdown(2.6);
    EXPECT_EQ(panel->tip_text(), "Отправляю через 3 — скажите «отмена»");
    panel->show_countdown(0);
    EXPECT_EQ(panel->tip_text(), "");
    // Знак обновления: пузырь над боковым столбцом.
    panel->mark_update("2.1");
    panel->show_update_bubble(0.3);
    EXPECT_EQ(panel->tip_text(), "Есть обновление 2.1 — нажмите монетки и «Обновить»");
    EXPECT_TRUE(podskazka("", 5));
    // Панель у левого и у верхнего края: подсказка в 2 точках от края экрана.
    struct {
        int x, y;
        bool po_x;
    } kraya[] = {{0, 500, true}, {400, 0, false}};
    for (const auto& k : kraya) {
        panel->zakryt_okno();
        app.cfg().set("panel_pos", Json::array({k.x, k.y}));
        pokazat();
        panel->show_hint(std::string(60, 'x'));
        kachat([] { return false; }, 0.1);
        const int v = std::stoi(tk_->call({"winfo", k.po_x ? "rootx" : "rooty", ".lad_panel.tip"}));
        EXPECT_EQ(v, 2) << k.x << " " << k.y;
    }
}

TEST_F(PanelX11, PolzunkiKolesoIKlavishi) {
    app.cfg().set("auto_stop_sec", 1.5);
    pokazat();
    uvesti();
    const auto pz = panel->polzunki();
    // Верхний ползунок в левую концевую зону: «держать».
    const int y = pz.verh.y;
    dvinut(na_ekrane({(pz.verh.x0 + pz.verh.x1) / 2, y}));
    EXPECT_TRUE(podskazka("Пауза 1,5 сек"));
    knopka(true);
    dvinut(na_ekrane({pz.verh.x0 + 30, y}));
    dvinut(na_ekrane({pz.verh.x0 + 2, y}));
    knopka(false);
    EXPECT_EQ(app.cfg().get_num("auto_stop_sec", -1), 0);
    EXPECT_EQ(panel->tip_text(), "Держать кнопку мышкой");
    // Нижний правый до конца: «не отправлять»; нижний левый в начало.
    shchelknut(na_ekrane({pz.pravyi.x1, pz.pravyi.y}));
    EXPECT_EQ(app.cfg().get_num("auto_send_sec", 5), -1);
    EXPECT_EQ(panel->tip_text(), "Не отправлять");
    shchelknut(na_ekrane({pz.levyi.x0, pz.levyi.y}));
    EXPECT_EQ(app.cfg().get_num("listen_after_dictate_sec", 5), 0);
    EXPECT_EQ(panel->tip_text(), "Не слушать после диктовки");
    // Колесо над микрофоном: 0 → 1 → 1,5, запись в журнале; вниз — обратно.
    test::Zhurnal zh;
    const auto mic = na_ekrane(*panel->seredina_plitki("mic"));
    shchelknut(mic, 4);
    EXPECT_EQ(app.cfg().get_num("auto_stop_sec", -1), 1);
    EXPECT_EQ(panel->tip_text(), "1 с");
    shchelknut(mic, 4);
    EXPECT_EQ(app.cfg().get_num("auto_stop_sec", -1), 1.5);
    shchelknut(mic, 5);
    EXPECT_EQ(app.cfg().get_num("auto_stop_sec", -1), 1);
    auto l = zh.lines();
    EXPECT_NE(std::find(l.begin(), l.end(), "Пауза до остановки записи: 0 → 1 с"), l.end());
    // Колесо над «прочитать»: скорость на 10.
    const auto speak = na_ekrane(*panel->seredina_plitki("speak"));
    shchelknut(speak, 4);
    EXPECT_TRUE(deystviya.est("rate 10"));
    EXPECT_EQ(panel->tip_text(), "Скорость чтения: +10%");
    // Клавиши: указатель на «прочитать» — перехват стоит, «+» цифровой
    // клавиатуры трижды поднимает скорость и проглатывается.
    uvesti();
    EXPECT_FALSE(klaviatura.running());
    dvinut(speak);
    ASSERT_TRUE(kachat([&] { return klaviatura.running(); }));
    EXPECT_TRUE(panel->klavishi_vklyucheny("speak"));
    EXPECT_EQ(klaviatura.grabs().size(), 4u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(klaviatura.press(78));
        EXPECT_TRUE(klaviatura.release(78));
    }
    EXPECT_FALSE(klaviatura.press(30));  // другие клавиши проходят
    klaviatura.release(30);
    EXPECT_EQ(deystviya.rate, 40);
    EXPECT_EQ(panel->tip_text(), "Скорость чтения: +40%  ·  клавиши + и −");
    // Указатель ушёл: перехват снят, захватов нет.
    uvesti();
    EXPECT_TRUE(kachat([&] { return !klaviatura.running(); }, 2));
    EXPECT_TRUE(klaviatura.grabs().empty());
    // Над микрофоном «−» шагает паузой.
    dvinut(mic);
    ASSERT_TRUE(kachat([&] { return panel->klavishi_vklyucheny("mic"); }));
    EXPECT_TRUE(klaviatura.press(12));
    klaviatura.release(12);
    EXPECT_EQ(app.cfg().get_num("auto_stop_sec", -1), 0.5);
    // Скрытая панель клавиш не держит.
    panel->hide();
    EXPECT_FALSE(klaviatura.running());
}

TEST_F(PanelX11, PravyeShchelchkiMikrofonIChtenie) {
    pokazat();
    const auto mic = na_ekrane(*panel->seredina_plitki("mic"));
    test::Zhurnal zh;
    // Два правых щелчка за полсекунды — одно переключение.
    shchelknut(mic, 3);
    EXPECT_EQ(panel->tip_text(), "Микрофон выключен. Правая кнопка — включить");
    shchelknut(mic, 3);
    EXPECT_TRUE(app.cfg().get_bool("mikrofon_vyklyuchen", false));
    EXPECT_TRUE(deystviya.est("ne_slushat микрофон выключен"));
    EXPECT_EQ(app.last_status(), "микрофон выключен");
    auto l = zh.lines();
    EXPECT_NE(std::find(l.begin(), l.end(), "Микрофон ВЫКЛЮЧЕН человеком"), l.end());
    EXPECT_EQ(std::count_if(l.begin(), l.end(),
                            [](const std::string& s) { return s.rfind("Микрофон: второе нажатие", 0) == 0; }),
              1);
    // Крестик поверх плитки; плитка по-прежнему щёлкается.
    uvesti();
    kachat([] { return false; }, 0.1);
    EXPECT_EQ(tochka(mic[0], mic[1]), 0xc0504du);
    kachat([] { return false; }, 0.6);
    shchelknut(mic, 3);
    EXPECT_FALSE(app.cfg().get_bool("mikrofon_vyklyuchen", true));
    EXPECT_EQ(app.last_status(), "готов");
    uvesti();
    kachat([] { return false; }, 0.1);
    EXPECT_NE(tochka(mic[0], mic[1]), 0xc0504du);
    auto b = app.beeps_copy();
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].freq, 392);
    EXPECT_EQ(b[1].freq, 587);
    // «Прочитать» правой кнопкой: нечего читать — намёк, состояние то же.
    const auto speak = na_ekrane(*panel->seredina_plitki("speak"));
    shchelknut(speak, 3);
    EXPECT_EQ(panel->tip_text(), "Сейчас ничего не читается");
    EXPECT_EQ(panel->_state(), "idle");
    deystviya.chitaet = true;
    panel->set_state("speak");
    shchelknut(speak, 3);
    EXPECT_TRUE(deystviya.pauza);
    EXPECT_EQ(panel->_state(), "pause");
    EXPECT_EQ(panel->tip_text(), "Пауза. Правая кнопка — продолжить");
    shchelknut(speak, 3);
    EXPECT_FALSE(deystviya.pauza);
    EXPECT_EQ(panel->_state(), "speak");
    EXPECT_EQ(panel->tip_text(), "Читаю дальше");
}

TEST_F(PanelX11, MenyuIKolesoYazykov) {
    Protsess p = zhertva();
    auto ready = p.zhdat("READY ");
    ASSERT_TRUE(ready);
    const Window zh = std::stoul(ready->substr(6));
    p.poslat("focus");
    ASSERT_TRUE(p.zhdat("FOCUS in"));
    pokazat();
    const std::size_t posle = p.stroki().size();
    const auto verh = na_ekrane(*panel->seredina_zony("lang"));
    // Меню «моего» языка: щелчок любой кнопкой мимо (в окне жертвы)
    // закрывает его без выбора, фокус остаётся у жертвы; подъём панели всё
    // это время стоит.
    const std::string perevod = app.cfg().get_str("translate_to");
    const std::array<int, 2> mimo{150, 150};
    for (int b : {1, 3, 2}) {
        shchelknut(verh);
        const std::string m = panel->menyu();
        ASSERT_TRUE(kachat([&] { return !m.empty() && tk_->call({"winfo", "ismapped", m}) == "1"; })) << b;
        EXPECT_TRUE(panel->_menu_open());
        EXPECT_EQ(tk_->call({m, "entrycget", "0", "-label"}), "Мой язык:");
        EXPECT_EQ(tk_->call({m, "entrycget", "2", "-label"}), "• Русский");
        EXPECT_EQ(tk_->call({m, "entrycget", "3", "-label"}), "    Английский");
        EXPECT_EQ(tk_->call({m, "entrycget", "7", "-label"}), "Поменять местами  (RU ⇄ EN)");
        const int x0 = std::stoi(tk_->call({"winfo", "rootx", m})),
                  y0 = std::stoi(tk_->call({"winfo", "rooty", m}));
        const int x1 = x0 + std::stoi(tk_->call({"winfo", "width", m}));
        const int y1 = y0 + std::stoi(tk_->call({"winfo", "height", m}));
        ASSERT_FALSE(mimo[0] >= x0 && mimo[0] < x1 && mimo[1] >= y0 && mimo[1] < y1);
        kachat([] { return false; }, 0.3);  // сторож меню начинает через 250 мс
        EXPECT_TRUE(panel->_menu_open()) << b;
        ASSERT_TRUE(derzhat(mimo, b, [&] { return !panel->_menu_open(); })) << b;
        EXPECT_TRUE(kachat([&] { return tk_->call({"winfo", "ismapped", m}) != "1"; })) << b;
        EXPECT_EQ(deystviya.lang_mine(), "rus_Cyrl") << b;
        EXPECT_EQ(deystviya.lang_theirs(), "eng_Latn") << b;
        EXPECT_EQ(app.cfg().get_str("translate_to"), perevod) << b;
    }
    Window f = 0;
    int rev = 0;
    XGetInputFocus(d, &f, &rev);
    EXPECT_EQ(f, zh);
    for (std::size_t i = posle; i < p.stroki().size(); ++i) EXPECT_NE(p.stroki()[i], "FOCUS out");
    // Выбор пункта мышью: «мой» становится немецким.
    shchelknut(verh);
    const std::string m2 = panel->menyu();
    ASSERT_TRUE(kachat([&] { return !m2.empty() && tk_->call({"winfo", "ismapped", m2}) == "1"; }));
    const int mx = std::stoi(tk_->call({"winfo", "rootx", m2})) + 20;
    const int my =
        std::stoi(tk_->call({"winfo", "rooty", m2})) + std::stoi(tk_->call({m2, "yposition", "5"})) + 4;
    shchelknut({mx, my});
    ASSERT_TRUE(kachat([&] { return deystviya.lang_mine() == "deu_Latn"; }));
    EXPECT_TRUE(kachat([&] { return !panel->_menu_open(); }));
    EXPECT_EQ(app.cfg().get_str("translate_to"), "eng_Latn");
    EXPECT_EQ(tk_->call({".lad_panel.c", "itemcget", "lang_mine", "-text"}), "DE");
    // Правый щелчок — обмен пары.
    shchelknut(verh, 3);
    EXPECT_EQ(deystviya.lang_mine(), "eng_Latn");
    EXPECT_EQ(deystviya.lang_theirs(), "deu_Latn");
    EXPECT_EQ(app.cfg().get_str("translate_to"), "deu_Latn");
    // Колесо над «моими» буквами ходит по недавним: RU, EN, ID при собеседнике на EN.
    app.cfg().set("nedavnie_mine", Json::array({"rus_Cyrl", "eng_Latn", "ind_Latn"}));
    app.cfg().set("lang_mine", "rus_Cyrl");
    app.cfg().set("lang_theirs", "eng_Latn");
    std::vector<std::string> shli;
    for (int i = 0; i < 2; ++i) {
        shchelknut(verh, 4);
        shli.push_back(deystviya.lang_mine());
    }
    EXPECT_EQ(shli, (std::vector<std::string>{"ind_Latn", "rus_Cyrl"}));
    EXPECT_EQ(panel->tip_text(), "RU");
}

}  // namespace
}  // namespace lad
