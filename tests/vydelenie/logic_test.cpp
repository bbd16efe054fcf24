// Выделенное на подделках: путь Ctrl+C с маркером и возвратом буфера, путь
// PRIMARY, свежая копия пользователя по ручным часам, чтение выделенного.
#include <gtest/gtest.h>

#include <thread>

#include "delivery/test_app.h"
#include "platform/fake/clipboard_fake.h"
#include "platform/fake/input_fake.h"
#include "speech/vydelenie.h"

namespace lad {
namespace {

using platform::ClipSnimok;
using platform::FakeClipboard;

struct Stend {
    explicit Stend(bool primary = false) {
        input.set_observer([this](int vk, bool up) {
            if (vk == platform::vk::C && !up && input.key_held(platform::vk::CTRL)) clip.ctrl_c();
        });
        VydelenieSvyazi s;
        s.primary = primary;
        s.suspend_hotkeys = [this] { ++snyato; };
        s.resume_hotkeys = [this] { ++vozvrashcheno; };
        s.speak = [this](const std::string& t, const std::string& l) {
            std::lock_guard lock(mu);
            prochitano.emplace_back(t, l);
        };
        s.stop_speaking = [this] { ++ostanovok; };
        s.proshloe_chtenie = [this] { return proshloe; };
        s.detect_lang = [](const std::string& t) -> std::optional<std::string> {
            return t.find("Hello") != std::string::npos ? "eng_Latn" : "rus_Cyrl";
        };
        s.snyat_zanyatost = [this] { ++snyata_zanyatost; };
        v = std::make_unique<Vydelenie>(app, bufer, klav, input, std::move(s));
    }
    test::RuchnyeChasy& chasy() { return static_cast<test::RuchnyeChasy&>(app.clock()); }

    test::TestApp app;
    FakeClipboard clip;
    platform::FakeInput input;
    Bufer_ bufer{clip, app.clock()};
    Klaviatura klav{input, app.clock()};
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> prochitano;
    std::pair<std::string, std::string> proshloe;
    std::atomic<int> snyato{0}, vozvrashcheno{0}, ostanovok{0}, snyata_zanyatost{0};
    std::unique_ptr<Vydelenie> v;
};

ClipSnimok prezhniy_bufer() {
    return {{{FakeClipboard::TEKST, FakeClipboard::TEKST, 8, "прежний текст"},
             {"application/x-svoy", "application/x-svoy", 8, std::string("\x01\x02", 2)}}};
}

TEST(VydelenieCtrlC, CopyArrivesAndStaysInClipboard) {
    Stend s;
    s.clip.set_from_outside(prezhniy_bufer());
    s.clip.set_prilozhenie(&s.app.clock(), "  выделенный текст \n", 0.3);
    test::Zhurnal zh;
    auto k = s.v->copy_selection();
    EXPECT_TRUE(k.got);
    EXPECT_EQ(k.text, "выделенный текст");
    EXPECT_EQ(s.clip.get_text(), "  выделенный текст \n");
    EXPECT_EQ(s.clip.ctrl_c_count(), 1);
    EXPECT_EQ(s.snyato, 1);
    EXPECT_EQ(s.vozvrashcheno, 1);
    EXPECT_TRUE(zh.has("Ctrl+C: получено 16 символов"));
    EXPECT_FALSE(s.v->_clip_busy);
}

TEST(VydelenieCtrlC, NothingSelectedRestoresEveryFormatNeverMarker) {
    Stend s;
    s.clip.set_from_outside(prezhniy_bufer());
    s.clip.set_prilozhenie(&s.app.clock(), std::nullopt);
    test::Zhurnal zh;
    auto k = s.v->copy_selection();
    EXPECT_FALSE(k.got);
    EXPECT_EQ(s.clip.ctrl_c_count(), 3);
    // Три попытки по 1,0 с с паузами 0,15 с.
    EXPECT_GE(s.chasy().prospano(), 3.4);
    EXPECT_EQ(s.clip.get_text(), "прежний текст");
    EXPECT_EQ(s.clip.vid("application/x-svoy"), std::string("\x01\x02", 2));
    EXPECT_EQ(s.vozvrashcheno, 1);
    EXPECT_TRUE(zh.has("Ctrl+C: не удалось скопировать выделенное"));
}

TEST(VydelenieCtrlC, HeldModifiersAreWaitedForThenReleased) {
    Stend s;
    s.clip.set_prilozhenie(&s.app.clock(), "текст", 0.05);
    s.input.hold(platform::vk::LWIN, true);
    s.input.hold(platform::vk::LCTRL, true);
    double t0 = s.app.clock().now();
    auto k = s.v->copy_selection();
    EXPECT_TRUE(k.got);
    auto ev = s.input.events();
    ASSERT_FALSE(ev.empty());
    // Сначала отпущены зажатые модификаторы, потом уже Ctrl+C.
    EXPECT_EQ(ev[0].up, true);
    auto c = std::find(ev.begin(), ev.end(), platform::FakeInput::Event{platform::vk::C, false});
    ASSERT_NE(c, ev.end());
    for (auto it = ev.begin(); it != c; ++it)
        if (it->vk == platform::vk::LWIN) EXPECT_TRUE(it->up);
    EXPECT_GE(s.app.clock().now() - t0, 4.0);
}

TEST(VydelenieCtrlC, TwoCopiesAtOnceNeverLeaveMarker) {
    Stend s;
    s.clip.set_from_outside(prezhniy_bufer());
    s.clip.set_prilozhenie(&s.app.clock(), std::nullopt);
    std::thread a([&] { s.v->copy_selection(); });
    std::thread b([&] { s.v->copy_selection(); });
    a.join();
    b.join();
    EXPECT_EQ(s.clip.get_text(), "прежний текст");
    EXPECT_EQ(s.clip.vid("application/x-svoy"), std::string("\x01\x02", 2));
}

TEST(VydeleniePrimary, SelectionIsTakenWithoutKeysAndClipboardUntouched) {
    Stend s(true);
    s.clip.set_from_outside(prezhniy_bufer());
    s.clip.set_selection(" из терминала ");
    test::Zhurnal zh;
    auto k = s.v->copy_selection();
    EXPECT_TRUE(k.got);
    EXPECT_EQ(k.text, "из терминала");
    EXPECT_TRUE(s.input.events().empty());
    EXPECT_EQ(s.clip.writes(), 0);
    EXPECT_TRUE(zh.has("Выделение: получено 12 символов"));

    s.clip.set_selection("   ");
    EXPECT_FALSE(s.v->copy_selection().got);
    EXPECT_TRUE(zh.has("Выделение: не удалось скопировать выделенное"));
}

TEST(VydelenieSvezhee, UserCopyIsFreshForTheSetTime) {
    Stend s;
    s.v->_watch_clipboard();  // первый взгляд: то, что уже было, — не копия
    EXPECT_EQ(s.v->_fresh_clipboard_text(), "");
    s.clip.set_from_outside(" скопировано кнопкой ");
    s.v->_watch_clipboard();
    s.chasy().advance(30);
    EXPECT_EQ(s.v->_fresh_clipboard_text(), "скопировано кнопкой");
    s.chasy().advance(91);
    EXPECT_EQ(s.v->_fresh_clipboard_text(), "");
}

TEST(VydelenieSvezhee, ProgramsOwnWritesAreNeverFresh) {
    Stend s;
    s.v->_watch_clipboard();
    s.bufer.copy("надиктованный текст", "доставка");
    s.v->_watch_clipboard();
    EXPECT_EQ(s.v->_clip_user_at, 0.0);
    EXPECT_EQ(s.v->_fresh_clipboard_text(), "");
    // Застрявший флаг своей копии снимается через 15 с.
    s.v->svoya_zapis_nachalo();
    s.chasy().advance(16);
    s.v->_watch_clipboard();
    EXPECT_FALSE(s.v->_clip_busy);
}

TEST(VydelenieChtenie, WhatIsRead) {
    struct Sluchai {
        const char* name;
        std::optional<std::string> vydelenie;
        std::optional<std::string> svezhee;
        std::pair<std::string, std::string> proshloe;
        std::vector<std::pair<std::string, std::string>> prochitano;
        const char* zhurnal;
    };
    const Sluchai sluchai[] = {
        {"выделение",
         "Hello world",
         std::nullopt,
         {},
         {{"Hello world", "eng_Latn"}},
         "Озвучиваю выделенное (11 символов), язык eng_Latn"},
        {"свежая копия",
         std::nullopt,
         "Привет",
         {},
         {{"Привет", "rus_Cyrl"}},
         "Выделенного нет — озвучиваю свежескопированное (6 символов), язык rus_Cyrl"},
        {"прежнее чтение",
         std::nullopt,
         std::nullopt,
         {"Прочитанное", "ukr_Cyrl"},
         {{"Прочитанное", "ukr_Cyrl"}},
         "Повторяю прочитанное (11 символов), язык ukr_Cyrl"},
        {"нечего", std::nullopt, std::nullopt, {}, {}, nullptr},
    };
    for (const auto& c : sluchai) {
        SCOPED_TRACE(c.name);
        Stend s(true);
        s.v->_watch_clipboard();
        if (c.svezhee) {
            s.clip.set_from_outside(*c.svezhee);
            s.v->_watch_clipboard();
        }
        s.clip.set_selection(c.vydelenie);
        s.proshloe = c.proshloe;
        test::Zhurnal zh;
        s.v->speak_selection();
        s.v->wait_idle();
        EXPECT_EQ(s.prochitano, c.prochitano);
        ASSERT_FALSE(s.app.beeps_copy().empty());
        EXPECT_EQ(s.app.beeps_copy()[0].freq, 523);
        EXPECT_EQ(s.app.busy, std::vector<std::string>{"speak|Читаю выделенное…"});
        if (c.zhurnal) {
            EXPECT_TRUE(zh.has(c.zhurnal));
            EXPECT_EQ(s.snyata_zanyatost, 0);
        } else {
            EXPECT_EQ(s.app.notices_copy(),
                      std::vector<std::string>{
                          "Нечего читать. Выделите текст или скопируйте его — и нажмите ещё раз."});
            EXPECT_EQ(s.app.last_status(), "готов");
            EXPECT_EQ(s.snyata_zanyatost, 1);
            EXPECT_EQ(s.app.icons.back(), Icon::IDLE);
        }
    }
}

TEST(VydelenieChtenie, KeyDuringReadingOnlyStops) {
    Stend s(true);
    s.clip.set_selection("текст");
    s.app.speaking = true;
    s.v->speak_selection();
    s.v->wait_idle();
    EXPECT_EQ(s.ostanovok, 1);
    EXPECT_TRUE(s.prochitano.empty());
    EXPECT_TRUE(s.app.beeps_copy().empty());
}

}  // namespace
}  // namespace lad
