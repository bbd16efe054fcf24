// Доставка на настоящем X (свой Xvfb на каждую проверку): владелец буфера
// отвечает другому процессу, в том числе по частям (INCR); буфер читается у
// чужого владельца (Tk); XTest-вставка приходит в окно другого процесса с
// точкой и пробелом; «paste» выключен — окно не получает ни клавиши; зажатый
// Shift отпускается до вставки; возврат к месту вставки щёлкает только по
// тому же окну.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "delivery/test_app.h"
#include "delivery/x_sreda.h"
#include "dictation/delivery.h"
#include "platform/clipboard.h"
#include "platform/input.h"
#include "platform/okna_sistemy.h"

// Xlib — после остального: его макросы (None, Bool, Status) мешают gtest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace lad {
namespace {

using test::Protsess;
using test::v_hex;
namespace vk = platform::vk;

std::string bolshoy_tekst(size_t bayt) {
    std::string s;
    const std::string fraza = "Съешь же ещё этих мягких французских булок, да выпей чаю. ";
    while (s.size() < bayt) s += fraza;
    return s;
}

platform::WindowId okno_iz(const std::optional<std::string>& ready) {
    if (!ready) return 0;
    return std::stoull(ready->substr(6), nullptr, 0);
}

// Окна системы, где окно с данным номером сообщает текстовый курсор: X11 его
// не сообщает, а правило возврата проверяется на настоящих окнах.
class OknaSKursorom final : public platform::OknaSistemy {
  public:
    OknaSKursorom(platform::OknaSistemy& o, platform::WindowId w, platform::Point kursor)
        : o_(o), w_(w), kursor_(kursor) {}
    platform::WindowId foreground() override { return o_.foreground(); }
    bool exists(platform::WindowId w) override { return o_.exists(w); }
    std::string title(platform::WindowId w) override { return o_.title(w); }
    std::string class_name(platform::WindowId w) override { return o_.class_name(w); }
    bool desktop_or_taskbar(platform::WindowId w) override { return o_.desktop_or_taskbar(w); }
    bool is_own(platform::WindowId w) override { return o_.is_own(w); }
    platform::GuiThreadInfo gui_thread_info(platform::WindowId w) override {
        if (w == w_) return {true, true, kursor_};
        return o_.gui_thread_info(w);
    }
    bool activate(platform::WindowId w) override { return o_.activate(w); }
    platform::WindowId window_at(platform::Point p) override { return o_.window_at(p); }
    std::optional<platform::Point> pointer() override { return o_.pointer(); }
    void move_pointer(platform::Point p) override { o_.move_pointer(p); }
    void left_button(bool down) override { o_.left_button(down); }

  private:
    platform::OknaSistemy& o_;
    platform::WindowId w_;
    platform::Point kursor_;
};

class XDostavka : public ::testing::Test {
  protected:
    explicit XDostavka(bool wm = false)
        : sreda(wm),
          app(real_clock()),
          clip(platform::make_clipboard()),
          input(platform::make_input()),
          okna(platform::make_okna_sistemy()),
          klav(*input, app.clock()),
          bufer(*clip, app.clock()) {}

    std::unique_ptr<Dostavka> dostavka(platform::OknaSistemy* o = nullptr) {
        DostavkaSeams s;
        return std::make_unique<Dostavka>(app, klav, bufer, o ? *o : *okna, s);
    }

    // Окно-приёмник в другом процессе, с фокусом.
    std::unique_ptr<Protsess> priemnik(platform::WindowId& id, const char* title = "Приёмник",
                                       std::vector<std::string> geom = {}) {
        std::vector<std::string> args = {LAD_PRIEMNIK, "okno", title};
        args.insert(args.end(), geom.begin(), geom.end());
        auto p = std::make_unique<Protsess>(args);
        id = okno_iz(p->zhdat("READY "));
        return p;
    }

    void dat_fokus(Protsess& p, platform::WindowId id) {
        size_t bylo = p.stroki().size();
        ASSERT_TRUE(okna->activate(id));
        ASSERT_TRUE(p.zhdat("FOCUS in", 5, bylo));
        ASSERT_TRUE(test::dozhdatsya([&] { return okna->foreground() == id; }));
    }

    // Что видит другой процесс, читая буфер целью target.
    std::string chitat_drugim(const std::string& target) {
        Protsess p({LAD_PRIEMNIK, "chitat", target});
        p.dozhdatsya();
        auto s = p.stroki();
        return s.empty() ? "" : s[0];
    }

    test::XSreda sreda;
    test::TestApp app;
    test::Zhurnal zhurnal;
    std::unique_ptr<platform::Clipboard> clip;
    std::unique_ptr<platform::Input> input;
    std::unique_ptr<platform::OknaSistemy> okna;
    Klaviatura klav;
    Bufer_ bufer;
};

class XDostavkaWM : public XDostavka {
  protected:
    XDostavkaWM() : XDostavka(true) {}
};

TEST_F(XDostavka, OwnerAnswersAnotherProcess) {
    struct Sluchay {
        std::string text, target, zhdu;
    };
    std::string bolshoy = bolshoy_tekst(1 << 20);  // больше одной части: INCR
    const Sluchay sluchai[] = {
        {"Привет, мир", "UTF8_STRING", "TEXT UTF8_STRING " + v_hex("Привет, мир")},
        {"Привет, мир", "TEXT", "TEXT UTF8_STRING " + v_hex("Привет, мир")},
        {"Привет, мир", "text/plain;charset=utf-8", "TEXT text/plain;charset=utf-8 " + v_hex("Привет, мир")},
        {"Café «да»", "STRING", "TEXT STRING " + v_hex("Caf\xE9 \xAB??\xBB")},
        {bolshoy, "UTF8_STRING", "TEXT UTF8_STRING " + v_hex(bolshoy)},
        {"", "UTF8_STRING", "TEXT UTF8_STRING -"},
        {"x", "image/png", "NONE"},
    };
    for (const auto& s : sluchai) {
        SCOPED_TRACE(s.target + " " + std::to_string(s.text.size()));
        uint64_t bylo = clip->change_count();
        clip->set_text(s.text);
        EXPECT_EQ(clip->change_count(), bylo + 1);
        std::string uvidel = chitat_drugim(s.target);
        EXPECT_EQ(uvidel.size(), s.zhdu.size()) << uvidel.substr(0, 200);
        EXPECT_TRUE(uvidel == s.zhdu) << uvidel.substr(0, 200);
        EXPECT_TRUE(clip->get_text() == s.text);
    }
    std::string targets = chitat_drugim("TARGETS");
    for (const char* t : {"TARGETS", "UTF8_STRING", "STRING", "TEXT", "TIMESTAMP"})
        EXPECT_NE(targets.find(std::string(" ") + t), std::string::npos) << targets;
}

TEST_F(XDostavka, ReadsTextFromAnotherOwnerAndCountsChanges) {
    std::string put = std::string(getenv("LAD_TEST_TMP") ? getenv("LAD_TEST_TMP") : "/tmp") + "/vladelets_" +
                      std::to_string(getpid()) + ".txt";
    for (size_t razmer : {size_t(0), size_t(40), size_t(700000)}) {
        SCOPED_TRACE(razmer);
        std::string text = razmer ? bolshoy_tekst(razmer) : "Короткий текст";
        std::ofstream(put, std::ios::binary) << text;
        uint64_t bylo = clip->change_count();
        {
            Protsess tk({"wish", LAD_TK_PRIEMNIK, "vladet", put});
            ASSERT_TRUE(tk.zhdat("OWNED", 10));
            ASSERT_TRUE(test::dozhdatsya([&] { return clip->change_count() > bylo; }));
            EXPECT_TRUE(clip->get_text() == text);
            EXPECT_TRUE(bufer.paste("проверка") == text);
            bylo = clip->change_count();
        }
        // Владелец ушёл: буфер пуст, и это тоже изменение.
        ASSERT_TRUE(test::dozhdatsya([&] { return clip->change_count() > bylo; }));
        EXPECT_EQ(clip->get_text(), std::nullopt);
    }
    std::remove(put.c_str());
    // Чужой владелец на своём соединении отдаёт большой текст по частям
    // (наш же владелец, но читатель у него не хозяин и идёт через сервер).
    auto drugoy = platform::make_clipboard();
    std::string bolshoy = bolshoy_tekst(1 << 20);
    uint64_t bylo = clip->change_count();
    drugoy->set_text(bolshoy);
    ASSERT_TRUE(test::dozhdatsya([&] { return clip->change_count() > bylo; }));
    EXPECT_TRUE(clip->get_text() == bolshoy);
    drugoy->set_text("Ещё раз");
    EXPECT_EQ(clip->get_text(), "Ещё раз");
}

TEST_F(XDostavka, TextOutlivesItsOwnerWhenAClipboardKeeperRuns) {
    // Без хранителя передавать некому: ждать не нужно.
    auto t0 = std::chrono::steady_clock::now();
    clip->set_text("Без хранителя");
    clip->keep_after_exit();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));

    Protsess khranitel({LAD_PRIEMNIK, "menedzher"});
    ASSERT_TRUE(khranitel.zhdat("MANAGER"));
    {
        auto svoy = platform::make_clipboard();
        svoy->set_text("Останется после выхода");
    }  // разрушение передаёт текст хранителю
    EXPECT_TRUE(khranitel.zhdat("SAVED " + v_hex("Останется после выхода")));
    EXPECT_EQ(chitat_drugim("UTF8_STRING"), "TEXT UTF8_STRING " + v_hex("Останется после выхода"));
}

TEST_F(XDostavka, PasteLandsInAnotherProcessWithStopAndBlank) {
    platform::WindowId id = 0;
    auto p = priemnik(id);
    ASSERT_NE(id, 0u);
    dat_fokus(*p, id);
    // Русская раскладка: на месте V — «м». Ctrl+V всё равно идёт клавишей 55.
    Display* x = XOpenDisplay(nullptr);
    KeySym m[2] = {0x6cd /* Cyrillic_em */, 0x6ed /* Cyrillic_EM */};
    XChangeKeyboardMapping(x, 55, 2, m, 1);
    XSync(x, False);
    XCloseDisplay(x);
    auto d = dostavka();
    size_t bylo = p->stroki().size();
    d->output_text("Привет мир");
    auto paste = p->zhdat("PASTE", 5, bylo);
    ASSERT_TRUE(paste);
    EXPECT_EQ(*paste, "PASTE " + v_hex("Привет мир. "));
    ASSERT_TRUE(p->zhdat("KEY release 37", 5, bylo));
    auto s = p->stroki();
    std::vector<std::string> klavishi;
    for (size_t i = bylo; i < s.size(); ++i)
        if (s[i].rfind("KEY", 0) == 0) klavishi.push_back(s[i]);
    // Ctrl и V по местам клавиш (37, 55); V пришла с зажатым Ctrl (маска 4).
    EXPECT_EQ(klavishi, (std::vector<std::string>{"KEY press 37 0", "KEY press 55 4", "KEY release 55 4",
                                                  "KEY release 37 4"}));
    ASSERT_TRUE(d->spot());
    EXPECT_EQ(d->spot()->window, id);
    EXPECT_EQ(clip->get_text(), "Привет мир. ");  // текст остаётся в буфере
}

TEST_F(XDostavka, WindowQueriesWithoutWindowManager) {
    platform::WindowId id = 0;
    auto p = priemnik(id, "Чужое окно", {"50", "60", "300", "200"});
    dat_fokus(*p, id);
    EXPECT_EQ(okna->foreground(), id);
    EXPECT_EQ(okna->title(id), "Чужое окно");
    EXPECT_EQ(okna->class_name(id), "Priemnik");
    EXPECT_FALSE(okna->is_own(id));
    EXPECT_FALSE(okna->desktop_or_taskbar(id));
    EXPECT_EQ(okna->window_at({100, 100}), id);
    EXPECT_EQ(okna->window_at({1000, 900}), 0u);
    EXPECT_FALSE(okna->gui_thread_info(id).ok);  // X11 не сообщает курсор

    // Своё окно (с _NET_WM_PID этого процесса) и окно-панель задач.
    Display* d = XOpenDisplay(nullptr);
    auto okno = [&](int x, const char* tip) {
        Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), x, 700, 100, 100, 0, 0, 0);
        long pid = getpid();
        XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        if (tip) {
            Atom t = XInternAtom(d, tip, False);
            XChangeProperty(d, w, XInternAtom(d, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&t), 1);
        }
        XMapWindow(d, w);
        return w;
    };
    Window svoe = okno(100, nullptr), panel = okno(300, "_NET_WM_WINDOW_TYPE_DOCK");
    XSync(d, False);
    ASSERT_TRUE(test::dozhdatsya([&] { return okna->window_at({150, 750}) == svoe; }));
    EXPECT_TRUE(okna->is_own(svoe));
    EXPECT_TRUE(okna->desktop_or_taskbar(panel));
    EXPECT_FALSE(okna->desktop_or_taskbar(svoe));
    XDestroyWindow(d, svoe);
    XSync(d, False);
    EXPECT_FALSE(okna->exists(svoe));
    EXPECT_FALSE(okna->is_own(svoe));  // окна нет: ошибка X поймана, не выход
    EXPECT_EQ(okna->title(svoe), "");
    XCloseDisplay(d);
}

TEST_F(XDostavka, PasteOffLeavesTextOnClipboardAndSendsNoKey) {
    platform::WindowId id = 0;
    auto p = priemnik(id);
    dat_fokus(*p, id);
    app.cfg().set("paste", false);
    auto d = dostavka();
    size_t bylo = p->stroki().size();
    d->output_text("Только в буфер");
    EXPECT_EQ(chitat_drugim("UTF8_STRING"), "TEXT UTF8_STRING " + v_hex("Только в буфер. "));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto s = p->stroki();
    for (size_t i = bylo; i < s.size(); ++i) EXPECT_NE(s[i].rfind("KEY", 0), 0u) << s[i];
    EXPECT_FALSE(d->spot());
}

TEST_F(XDostavka, HeldShiftIsReleasedBeforeThePaste) {
    platform::WindowId id = 0;
    auto p = priemnik(id);
    dat_fokus(*p, id);
    size_t bylo = p->stroki().size();
    ASSERT_TRUE(input->key_event(vk::LSHIFT, false));
    ASSERT_TRUE(p->zhdat("KEY press 50", 5, bylo));
    ASSERT_TRUE(input->key_held(vk::LSHIFT));
    auto d = dostavka();
    d->output_text("Без Shift");
    auto paste = p->zhdat("PASTE", 5, bylo);
    ASSERT_TRUE(paste);
    EXPECT_EQ(*paste, "PASTE " + v_hex("Без Shift. "));
    EXPECT_FALSE(input->key_held(vk::LSHIFT));
    auto s = p->stroki();
    auto gde = [&](const std::string& nachalo) {
        for (size_t i = bylo; i < s.size(); ++i)
            if (s[i].rfind(nachalo, 0) == 0) return static_cast<long>(i);
        return -1L;
    };
    ASSERT_GE(gde("KEY release 50"), 0);
    EXPECT_LT(gde("KEY release 50"), gde("KEY press 37"));
    EXPECT_EQ(s[gde("KEY press 55")], "KEY press 55 4");  // без маски Shift (1)
    // Пустая клавиша — код 8, доходит нажатием и отпусканием.
    bylo = p->stroki().size();
    klav._tap_dummy_key();
    EXPECT_TRUE(p->zhdat("KEY press 8 ", 5, bylo));
    EXPECT_TRUE(p->zhdat("KEY release 8 ", 5, bylo));
}

TEST_F(XDostavka, TkTextWidgetReceivesShortAndLargePastes) {
    Protsess tk({"wish", LAD_TK_PRIEMNIK, "okno", "Поле Tk"});
    // (большие строки сравниваются без вывода: их шестнадцатеричный вид огромен)
    platform::WindowId id = okno_iz(tk.zhdat("READY ", 10));
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(test::dozhdatsya([&] { return okna->foreground() != 0; }));
    auto d = dostavka();
    d->output_text("Съешь ещё булок");
    std::string zhdu = "Съешь ещё булок. ";
    ASSERT_TRUE(tk.zhdat("TEXT " + v_hex(zhdu), 5)) << "нет вставки в поле Tk";
    // Большой текст уходит полю Tk по частям.
    std::string bolshoy = bolshoy_tekst(600000);
    d->output_text(bolshoy, false);
    zhdu += bolshoy + " ";
    EXPECT_TRUE(tk.zhdat("TEXT " + v_hex(zhdu), 15)) << "большой текст не дошёл целиком";
}

TEST_F(XDostavkaWM, ReturnToSpotClicksOnlyWhenTheSameWindowIsUnderThePoint) {
    platform::WindowId a = 0, b = 0;
    auto pa = priemnik(a, "Окно А", {"100", "100", "400", "300"});
    auto pb = priemnik(b, "Окно Б", {"700", "100", "400", "300"});
    ASSERT_NE(a, 0u) << ::testing::PrintToString(pa->stroki());
    ASSERT_NE(b, 0u) << ::testing::PrintToString(pb->stroki());
    ASSERT_NE(a, b);
    // Курсор окна А в точке (200, 200) экрана.
    OknaSKursorom ok(*okna, a, {198, 204});
    auto d = dostavka(&ok);
    dat_fokus(*pa, a);
    EXPECT_EQ(okna->title(a), "Окно А");
    EXPECT_EQ(okna->class_name(a), "Priemnik");
    d->output_text("Первое");
    ASSERT_TRUE(pa->zhdat("PASTE"));
    ASSERT_TRUE(d->spot());
    EXPECT_EQ(d->spot()->window, a);
    EXPECT_EQ(d->spot()->point, (platform::Point{200, 200}));
    EXPECT_EQ(okna->window_at({200, 200}), a);

    // Человек ушёл в окно Б; «слушай» возвращает в А и щёлкает в курсор.
    dat_fokus(*pb, b);
    okna->move_pointer({900, 250});
    size_t bylo_a = pa->stroki().size(), bylo_b = pb->stroki().size();
    EXPECT_TRUE(d->return_to_spot());
    EXPECT_TRUE(pa->zhdat("CLICK 200 200", 5, bylo_a));
    EXPECT_TRUE(test::dozhdatsya([&] { return okna->foreground() == a; }));
    EXPECT_TRUE(test::dozhdatsya([&] { return okna->pointer() == platform::Point{900, 250}; }));
    EXPECT_TRUE(zhurnal.has("Возврат в окно 'Окно А', точка (200, 200)"));

    // Окно А отодвинуто: под точкой его больше нет — только поднять А.
    pa->poslat("move 300 600");
    ASSERT_TRUE(pa->zhdat("MOVED", 5, bylo_a));
    ASSERT_TRUE(test::dozhdatsya([&] { return okna->window_at({200, 200}) != a; }));
    dat_fokus(*pb, b);
    bylo_a = pa->stroki().size();
    bylo_b = pb->stroki().size();
    EXPECT_TRUE(d->return_to_spot());
    EXPECT_TRUE(test::dozhdatsya([&] { return okna->foreground() == a; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto* p : {pa.get(), pb.get()}) {
        auto s = p->stroki();
        for (size_t i = (p == pa.get() ? bylo_a : bylo_b); i < s.size(); ++i)
            EXPECT_NE(s[i].rfind("CLICK", 0), 0u) << s[i];
    }
    EXPECT_TRUE(zhurnal.has("Возврат: под точкой уже другое окно — только поднял окно, не щёлкаю"));

    // Окно А закрыто.
    pa.reset();
    ASSERT_TRUE(test::dozhdatsya([&] { return !okna->exists(a); }));
    EXPECT_FALSE(d->return_to_spot());
    EXPECT_TRUE(zhurnal.has("Возврат: окно уже закрыто"));
}

}  // namespace
}  // namespace lad
