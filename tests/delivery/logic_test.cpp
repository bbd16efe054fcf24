// Доставка текста с поддельными клавиатурой, буфером и окнами и ручными
// часами: точка и пробел, «paste» выключен, отпускание модификаторов,
// журнал буфера, напоминания, «писать некуда», место вставки и возврат к нему.
#include <gtest/gtest.h>

#include "delivery/test_app.h"
#include "dictation/delivery.h"
#include "platform/fake/clipboard_fake.h"
#include "platform/fake/input_fake.h"
#include "platform/fake/okna_fake.h"

namespace lad {
namespace {

namespace vk = platform::vk;
using Ev = platform::FakeInput::Event;
using Deystvie = platform::FakeOkna::Deystvie;

platform::FakeOkna::Okno okno(const char* title, const char* class_name) {
    platform::FakeOkna::Okno o;
    o.title = title;
    o.class_name = class_name;
    return o;
}

constexpr platform::WindowId BRAUZER = 11, PANEL = 12, NASTROYKI = 13, STOL = 14, BLOKNOT = 15;

class Dostavka_ : public ::testing::Test {
  protected:
    Dostavka_()
        : chasy(std::make_shared<test::RuchnyeChasy>()),
          app(chasy),
          klav(input, *chasy),
          bufer(clip, *chasy),
          dost(app, klav, bufer, okna, seams()) {
        platform::FakeOkna::Okno b = okno("Браузер", "Chrome_WidgetWin_1");
        b.info = {true, true, std::nullopt};
        b.x = 0, b.y = 0, b.w = 800, b.h = 600;
        okna.add(BRAUZER, b);
        platform::FakeOkna::Okno n = okno("Блокнот", "Notepad");
        n.info = {true, true, platform::Point{200, 120}};
        n.x = 100, n.y = 100, n.w = 500, n.h = 400;
        okna.add(BLOKNOT, n);
        platform::FakeOkna::Okno p = okno("панель", "TkTopLevel");
        p.own = true;
        okna.add(PANEL, p);
        platform::FakeOkna::Okno s = okno("Настройки", "TkTopLevel");
        s.own = true;
        okna.add(NASTROYKI, s);
        platform::FakeOkna::Okno st = okno("", "Progman");
        st.desktop = true;
        okna.add(STOL, st);
        okna.set_foreground(BLOKNOT);
    }

    DostavkaSeams seams() {
        DostavkaSeams s;
        s.panel = &panel;
        s.panel_window = [] { return PANEL; };
        s.panel_prev_foreground = [this] { return do_paneli; };
        s.last_click_at = [this] { return shchelchok; };
        s.warn_chirp = [this] { ++shchebet; };
        return s;
    }

    std::vector<std::string> bufer_text() { return {clip.get_text().value_or("<нет>")}; }

    std::shared_ptr<test::RuchnyeChasy> chasy;
    test::TestApp app;
    test::TestPanel panel;
    test::Zhurnal zhurnal;
    platform::FakeInput input;
    platform::FakeClipboard clip;
    platform::FakeOkna okna;
    Klaviatura klav;
    Bufer_ bufer;
    platform::WindowId do_paneli = 0;
    std::optional<double> shchelchok;
    int shchebet = 0;
    Dostavka dost;
};

const std::vector<Ev> CTRL_V = {{vk::CTRL, false}, {vk::V, false}, {vk::V, true}, {vk::CTRL, true}};

struct SluchayTochki {
    const char* text;
    bool period, auto_period, trailing_space;
    const char* v_bufere;
};

TEST_F(Dostavka_, PeriodAndTrailingBlankFollowSettings) {
    const SluchayTochki sluchai[] = {
        {"Привет мир", true, true, true, "Привет мир. "},
        {"Как дела?", true, true, true, "Как дела? "},
        {"Привет  ", true, true, true, "Привет. "},
        {"Привет мир", false, true, true, "Привет мир "},
        {"Привет мир", true, false, true, "Привет мир "},
        {"Привет мир", true, true, false, "Привет мир."},
        {"итак:", true, true, false, "итак:"},
    };
    for (const auto& s : sluchai) {
        SCOPED_TRACE(s.text);
        app.cfg().set("auto_period", s.auto_period);
        app.cfg().set("trailing_space", s.trailing_space);
        input.clear();
        dost.output_text(s.text, s.period);
        EXPECT_EQ(clip.get_text(), s.v_bufere);
        EXPECT_EQ(input.events(), CTRL_V);
    }
}

TEST_F(Dostavka_, PasteSequenceTimingAndSpot) {
    app.cfg().set("paste_warn", false);  // см. HeldModifiersAreReleasedBeforeThePaste
    double t0 = chasy->now();
    dost.output_text("Привет");
    // 50 мс до Ctrl+V, три паузы по 20 мс внутри, 150 мс после.
    EXPECT_NEAR(chasy->prospano(), 0.05 + 0.06 + 0.15, 1e-9);
    ASSERT_TRUE(dost.last_paste_at());
    EXPECT_NEAR(*dost.last_paste_at(), t0 + 0.26, 1e-9);
    auto m = dost.spot();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->window, BLOKNOT);
    EXPECT_EQ(m->point, (platform::Point{202, 116}));
    EXPECT_TRUE(zhurnal.has("Буфер: пишу (доставка текста)"));
}

TEST_F(Dostavka_, PasteOffLeavesTextOnClipboardOnly) {
    app.cfg().set("paste", false);
    dost.output_text("Привет мир");
    EXPECT_EQ(clip.get_text(), "Привет мир. ");
    EXPECT_TRUE(input.events().empty());
    EXPECT_FALSE(dost.spot());
    EXPECT_FALSE(dost.last_paste_at());
    dost.dozhdatsya_fona();
    EXPECT_TRUE(panel.hints_copy().empty());
    ASSERT_EQ(app.notices_copy().size(), 1u);
    EXPECT_EQ(app.notices_copy()[0].rfind("Подсказка: надиктованное и переведённое всегда остаётся", 0), 0u);
}

TEST_F(Dostavka_, HeldModifiersAreReleasedBeforeThePaste) {
    // Без напоминания «Не туда попало?»: его фоновый поток спит на тех же
    // часах и мог бы успеть раньше проверки.
    app.cfg().set("paste_warn", false);
    input.hold(vk::LSHIFT, true);
    input.hold(vk::RWIN, true);
    dost.output_text("Да");
    std::vector<Ev> zhdu = {{vk::LSHIFT, true}, {vk::RWIN, true}};
    zhdu.insert(zhdu.end(), CTRL_V.begin(), CTRL_V.end());
    EXPECT_EQ(input.events(), zhdu);
    // 30 мс после отпускания.
    EXPECT_NEAR(chasy->prospano(), 0.03 + 0.26, 1e-9);
}

TEST_F(Dostavka_, ForceReleaseWaitsOnlyWhenSomethingWasHeld) {
    EXPECT_TRUE(klav.force_release_modifiers().empty());
    EXPECT_EQ(chasy->prospano(), 0);
    for (int m : platform::PHYSICAL_MODIFIERS) input.hold(m, true);
    auto otpushcheny = klav.force_release_modifiers();
    EXPECT_EQ(otpushcheny,
              std::vector<int>(platform::PHYSICAL_MODIFIERS.begin(), platform::PHYSICAL_MODIFIERS.end()));
    EXPECT_NEAR(chasy->prospano(), 0.03, 1e-9);
}

TEST_F(Dostavka_, EnterAndDummyKey) {
    klav.send_enter();
    EXPECT_NEAR(chasy->prospano(), 0.02, 1e-9);
    klav._tap_dummy_key();
    klav.send_ctrl_key(vk::Z);
    std::vector<Ev> zhdu = {{vk::ENTER, false}, {vk::ENTER, true}, {vk::DUMMY, false}, {vk::DUMMY, true},
                            {vk::CTRL, false},  {vk::Z, false},    {vk::Z, true},      {vk::CTRL, true}};
    EXPECT_EQ(input.events(), zhdu);
}

TEST_F(Dostavka_, ClipboardFailureReachesTheCallerWithoutKeys) {
    clip.set_failure("буфер занят");
    EXPECT_THROW(dost.output_text("Привет"), std::runtime_error);
    auto ev = input.events();
    EXPECT_TRUE(std::find(ev.begin(), ev.end(), Ev{vk::V, false}) == ev.end());
}

TEST_F(Dostavka_, ClipboardLogLineIsLeftOutForQuickRepeats) {
    struct Shag {
        double cherez;
        bool chtenie;
        const char* kto;
        bool stroka;
    };
    const Shag shagi[] = {
        {0, true, "озвучка", true},   {0.5, true, "озвучка", false}, {1.9, true, "озвучка", false},
        {2.0, true, "озвучка", true}, {0.1, false, "озвучка", true}, {0.1, false, "перевод", true},
        {0.1, true, "перевод", true}, {0.1, true, "перевод", false},
    };
    for (const auto& s : shagi) {
        chasy->advance(s.cherez);
        zhurnal.clear();
        if (s.chtenie)
            bufer.paste(s.kto);
        else
            bufer.copy("x", s.kto);
        std::string zhdu = std::string("Буфер: ") + (s.chtenie ? "читаю" : "пишу") + " (" + s.kto + ")";
        EXPECT_EQ(zhurnal.count(zhdu), s.stroka ? 1 : 0) << zhdu;
    }
    clip.set_from_outside(std::nullopt);
    EXPECT_EQ(bufer.paste("озвучка"), "");
}

TEST_F(Dostavka_, PasteReminderStopsAfterSixtyPastes) {
    app.cache_set("paste_hint_count", 58);
    for (int i = 0; i < 3; ++i) dost.output_text("раз");
    dost.dozhdatsya_fona();
    EXPECT_EQ(app.cache_get("paste_hint_count"), 60);
    auto hints = panel.hints_copy();
    ASSERT_EQ(hints.size(), 2u);
    EXPECT_EQ(hints[0].text, "Не туда попало? Текст в буфере — Ctrl+V");
    EXPECT_DOUBLE_EQ(hints[0].secs, 3.5);  // обычная длительность панели
    // Уведомление о буфере — один раз за всю жизнь установки.
    EXPECT_EQ(app.notices_copy().size(), 1u);
    EXPECT_EQ(app.cache_get("clipboard_hint_shown"), true);
}

TEST_F(Dostavka_, PasteReminderNeedsSettingAndVisiblePanel) {
    panel.shown = false;
    dost.output_text("раз");
    dost.dozhdatsya_fona();
    EXPECT_TRUE(panel.hints_copy().empty());
    EXPECT_EQ(app.cache_get("paste_hint_count"), 1);
    app.cfg().set("paste_warn", false);
    panel.shown = true;
    dost.output_text("два");
    dost.dozhdatsya_fona();
    EXPECT_TRUE(panel.hints_copy().empty());
    EXPECT_EQ(app.cache_get("paste_hint_count"), 1);
}

struct SluchayKudaPisat {
    const char* imya;
    platform::WindowId okno;
    bool paste, paste_warn;
    bool net_polya;
    const char* stroka;  // nullptr — молчим
    int shchebet;
    double secs;
};

TEST_F(Dostavka_, NowhereToTypeSpeaksOnlyWhenSure) {
    const SluchayKudaPisat sluchai[] = {
        {"стол", STOL, true, true, false, "Запись начата, а активен рабочий стол — предупреждаю", 1, 5},
        {"без поля", BRAUZER, true, true, true, "Запись начата, а в окне нет поля ввода — подсказываю", 0, 4},
        {"браузер", BRAUZER, true, true, false, nullptr, 0, 0},
        {"своё окно", NASTROYKI, true, true, true, nullptr, 0, 0},
        {"нет окна", 0, true, true, false, nullptr, 0, 0},
        {"paste выкл", STOL, false, true, false, nullptr, 0, 0},
        {"paste_warn выкл", STOL, true, false, false, nullptr, 0, 0},
    };
    for (const auto& s : sluchai) {
        SCOPED_TRACE(s.imya);
        platform::FakeOkna::Okno b = okno("Браузер", "Chrome_WidgetWin_1");
        b.info = {true, !s.net_polya, std::nullopt};
        b.w = 800, b.h = 600;
        okna.add(BRAUZER, b);
        okna.set_foreground(s.okno);
        app.cfg().set("paste", s.paste);
        app.cfg().set("paste_warn", s.paste_warn);
        zhurnal.clear();
        shchebet = 0;
        size_t bylo = panel.hints_copy().size();
        dost._warn_nowhere_to_type();
        dost.dozhdatsya_fona();
        EXPECT_EQ(shchebet, s.shchebet);
        auto hints = panel.hints_copy();
        if (s.stroka) {
            EXPECT_TRUE(zhurnal.has(s.stroka));
            ASSERT_EQ(hints.size(), bylo + 1);
            EXPECT_EQ(hints.back(),
                      (test::TestPanel::Hint{"Курсор не в поле ввода — текст уйдёт в буфер", s.secs}));
        } else {
            EXPECT_TRUE(zhurnal.lines().empty());
            EXPECT_EQ(hints.size(), bylo);
        }
    }
}

TEST_F(Dostavka_, NowhereToTypeFailureIsLogged) {
    okna.set_failure("окна недоступны");
    dost._warn_nowhere_to_type();
    dost.dozhdatsya_fona();
    EXPECT_TRUE(zhurnal.has("проверка «куда писать» не удалась: окна недоступны"));
}

TEST_F(Dostavka_, RememberSpotSkipsPanelAndOwnWindows) {
    // Впереди панель: берётся окно, бывшее впереди до неё.
    okna.set_foreground(PANEL);
    do_paneli = BRAUZER;
    dost.remember_spot();
    ASSERT_TRUE(dost.spot());
    EXPECT_EQ(dost.spot()->window, BRAUZER);
    EXPECT_FALSE(dost.spot()->point);  // браузер не сообщает курсор
    // Своё окно настроек: прежнее место остаётся.
    okna.set_foreground(NASTROYKI);
    dost.remember_spot();
    EXPECT_EQ(dost.spot()->window, BRAUZER);
    okna.set_failure("сбой");
    dost.remember_spot();
    EXPECT_TRUE(zhurnal.has("Не удалось запомнить место вставки: сбой"));
}

TEST_F(Dostavka_, ReturnToSpotRules) {
    // Места нет: пишем в текущее чужое окно; своё окно — нельзя.
    okna.set_foreground(BRAUZER);
    EXPECT_TRUE(dost.return_to_spot());
    EXPECT_TRUE(zhurnal.has("Возврат: места не запомнено, пишу в текущее окно"));
    okna.set_foreground(NASTROYKI);
    EXPECT_FALSE(dost.return_to_spot());
    EXPECT_TRUE(zhurnal.has("Возврат: места не запомнено и активно своё окно"));

    okna.set_foreground(BLOKNOT);
    dost.output_text("Текст");
    okna.set_foreground(BRAUZER);
    okna.set_pointer({700, 500});

    // Человек щёлкнул 10 с назад — курсор не трогаем.
    shchelchok = chasy->now() - 10;
    okna.clear_deystviya();
    EXPECT_TRUE(dost.return_to_spot());
    EXPECT_TRUE(zhurnal.has("Возврат не нужен: человек сам поставил курсор"));
    EXPECT_TRUE(okna.deystviya().empty());

    // Через минуту — окно вставки впереди и щелчок в его курсор.
    chasy->advance(60);
    EXPECT_TRUE(dost.return_to_spot());
    EXPECT_TRUE(zhurnal.has("Возврат в окно 'Блокнот', точка (202, 116)"));
    std::vector<Deystvie> zhdu = {{"activate", BLOKNOT, {}},
                                  {"move", 0, {202, 116}},
                                  {"down", 0, {202, 116}},
                                  {"up", 0, {202, 116}},
                                  {"move", 0, {700, 500}}};
    EXPECT_EQ(okna.deystviya(), zhdu);

    // Окно отъехало: под точкой другое окно — только поднять, без щелчка.
    okna.move(BLOKNOT, 600, 600);
    okna.set_foreground(BRAUZER);
    okna.clear_deystviya();
    EXPECT_TRUE(dost.return_to_spot());
    EXPECT_EQ(okna.deystviya(), (std::vector<Deystvie>{{"activate", BLOKNOT, {}}}));
    EXPECT_EQ(okna.foreground(), BLOKNOT);

    // Окно закрыто.
    okna.remove(BLOKNOT);
    EXPECT_FALSE(dost.return_to_spot());
    EXPECT_TRUE(zhurnal.has("Возврат: окно уже закрыто"));

    platform::FakeOkna::Okno n = okno("Блокнот", "Notepad");
    n.w = 100, n.h = 100;
    okna.add(BLOKNOT, n);
    okna.set_failure("сбой");
    EXPECT_FALSE(dost.return_to_spot());
    EXPECT_TRUE(zhurnal.has("Не удалось вернуться к месту вставки: сбой"));
}

TEST_F(Dostavka_, UserTextInTheLogIsQuoted) {
    platform::FakeOkna::Okno n = okno("Письмо 'Марине'\nчерновик", "Notepad");
    n.info = {true, true, std::nullopt};
    n.w = 100, n.h = 100;
    okna.add(BLOKNOT, n);
    okna.set_foreground(BLOKNOT);
    dost.output_text("секрет");
    chasy->advance(60);
    EXPECT_TRUE(dost.return_to_spot());
    EXPECT_TRUE(zhurnal.has("Возврат в окно 'Письмо \\'Марине\\'\\nчерновик', точка нет"));
    for (const auto& l : zhurnal.lines()) EXPECT_EQ(l.find("секрет"), std::string::npos) << l;
}

}  // namespace
}  // namespace lad
