// Автомат горячих клавиш на поддельном перехвате: ответы «проглотить или
// пропустить» на каждое событие и действия, которые сработали.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include "app/hotkey_actions.h"
#include "core/config.h"
#include "core/log.h"
#include "core/services.h"
#include "core/test_app.h"
#include "hotkeys/hotkeys.h"
#include "platform/fake/keyboard_fake.h"

namespace lad {
namespace {

using platform::FakeKeyboard;
using platform::KeyEvent;

// Короткие имена клавиш для таблиц.
int sc(const std::string& k) {
    static const std::map<std::string, std::string> names = {
        {"lwin", "left windows"},
        {"rwin", "right windows"},
        {"lalt", "left alt"},
        {"ralt", "right alt"},
        {"lctrl", "left ctrl"},
        {"rctrl", "right ctrl"},
        {"lshift", "left shift"},
        {"space", "space"},
        {"c", "c"},
        {"t", "t"},
        {"r", "r"},
        {"1", "1"},
        {"f8", "f8"},
    };
    if (!k.empty() && k[0] == '#') return std::stoi(k.substr(1));
    auto it = names.find(k);
    return it == names.end() ? 0 : FakeKeyboard::code(it->second);
}

struct Rig {
    FakeKeyboard* kbd = nullptr;
    std::vector<std::string> fired;
    int dummies = 0;
    std::mutex mu;
    std::unique_ptr<HotkeyManager> mgr;

    Rig() {
        auto k = std::make_unique<FakeKeyboard>();
        kbd = k.get();
        auto owned = std::make_shared<std::unique_ptr<platform::KeyboardHook>>(std::move(k));
        // Действия выполняются сразу, на том же потоке: порядок виден тесту.
        mgr = std::make_unique<HotkeyManager>(
            [owned]() -> std::unique_ptr<platform::KeyboardHook> {
                if (*owned) return std::move(*owned);
                return std::make_unique<FakeKeyboard>();
            },
            [this] { ++dummies; }, [](std::function<void()> f) { f(); });
    }
    HotkeyAction act(std::string what) {
        return [this, what] {
            std::lock_guard lock(mu);
            fired.push_back(what);
        };
    }
    // "+lwin +lalt ~lalt -lalt" → ответы, P — пропустить, S — проглотить.
    // «~» — автоповтор (ещё одно нажатие без отпускания), «!» — отпускание,
    // которого перехват не увидел; «0» — событие без скан-кода.
    std::string play(const std::string& seq) {
        std::istringstream in(seq);
        std::string tok, out;
        while (in >> tok) {
            char op = tok[0];
            std::string key = tok.substr(1);
            if (op == '!') {
                kbd->lose_release(sc(key));
                continue;
            }
            bool ans;
            if (key == "0")
                ans = kbd->send({0, "", op != '-'});
            else
                ans = op == '-' ? kbd->release(sc(key)) : kbd->press(sc(key));
            out += ans ? 'S' : 'P';
        }
        return out;
    }
    std::string fired_text() {
        std::string s;
        for (auto& f : fired) s += (s.empty() ? "" : " ") + f;
        return s;
    }
};

struct Binding {
    std::string combo;
    std::string name;  // действия: name+ при нажатии, name- при отпускании
    bool press = true, release = true;
};

struct SequenceCase {
    const char* title;
    std::vector<Binding> bindings;
    const char* events;
    const char* answers;
    const char* fired;
};

void PrintTo(const SequenceCase& c, std::ostream* os) {
    *os << c.events;
}

class Sequences : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(Sequences, SwallowAndActions) {
    const auto& c = GetParam();
    Rig rig;
    for (const auto& b : c.bindings)
        rig.mgr->bind(b.combo, b.press ? rig.act(b.name + "+") : nullptr,
                      b.release ? rig.act(b.name + "-") : nullptr);
    ASSERT_EQ(rig.mgr->start(), "");
    EXPECT_EQ(rig.play(c.events), c.answers) << c.title;
    EXPECT_EQ(rig.fired_text(), c.fired) << c.title;
}

const Binding REC{"windows+alt", "rec"};
const Binding SPEAK{"windows+ctrl", "speak", false, true};

INSTANTIATE_TEST_SUITE_P(
    Table, Sequences,
    ::testing::Values(
        SequenceCase{
            "Win, затем Alt; Alt отпущен первым", {REC}, "+lwin +lalt -lalt -lwin", "PSSP", "rec+ rec-"},
        SequenceCase{"Alt, затем Win", {REC}, "+lalt +lwin -lwin -lalt", "PSSP", "rec+ rec-"},
        SequenceCase{"Win отпущен первым: отпускание Alt проходит",
                     {REC},
                     "+lwin +lalt -lwin -lalt",
                     "PSPP",
                     "rec+ rec-"},
        SequenceCase{"правые клавиши тоже общие", {REC}, "+rwin +ralt -ralt -rwin", "PSSP", "rec+ rec-"},
        SequenceCase{"автоповтор проглочен, второй раз не срабатывает",
                     {REC},
                     "+lwin +lalt +lalt +lalt -lalt -lwin",
                     "PSSSSP",
                     "rec+ rec-"},
        SequenceCase{"лишняя клавиша отменяет без отпускания",
                     {REC},
                     "+lwin +lalt +c -c -lalt -lwin",
                     "PSPPPP",
                     "rec+"},
        SequenceCase{
            "Ctrl+Win с зажатой C не срабатывает", {SPEAK}, "+c +lctrl +lwin -lwin -lctrl -c", "PPPPPP", ""},
        SequenceCase{
            "Win+Ctrl срабатывает на отпускании", {SPEAK}, "+lctrl +lwin -lwin -lctrl", "PSSP", "speak-"},
        SequenceCase{"Shift мешает windows+space, но windows+shift+space срабатывает",
                     {{"windows+space", "scr", false, true}, {"windows+shift+space", "scrtr", false, true}},
                     "+lwin +lshift +space -space -lshift -lwin",
                     "PPSSPP",
                     "scrtr-"},
        SequenceCase{"windows+space без Shift",
                     {{"windows+space", "scr", false, true}, {"windows+shift+space", "scrtr", false, true}},
                     "+lwin +space -space -lwin",
                     "PSSP",
                     "scr-"},
        SequenceCase{"right ctrl — только правый",
                     {{"right ctrl", "r", true, false}},
                     "+lctrl -lctrl +rctrl -rctrl",
                     "PPSS",
                     "r+"},
        SequenceCase{
            "ctrl — любой", {{"ctrl", "c", true, false}}, "+lctrl -lctrl +rctrl -rctrl", "SSSS", "c+ c+"},
        SequenceCase{"событие без скан-кода проходит и не мешает",
                     {REC},
                     "+lwin +0 -0 +lalt -lalt -lwin",
                     "PPPSSP",
                     "rec+ rec-"},
        SequenceCase{"ctrl+alt+t: только T проглочена",
                     {{"ctrl+alt+t", "tr", false, true}},
                     "+lctrl +lalt +t -t -lalt -lctrl",
                     "PPSSPP",
                     "tr-"},
        SequenceCase{"alt+1 после отмены снова срабатывает",
                     {{"alt+1", "win", true, false}},
                     "+lalt +1 -1 +1 +c -c -1 +1 -1 -lalt",
                     "PSSSPPPSSP",
                     "win+ win+ win+"},
        SequenceCase{"потерянное отпускание не убивает сочетания",
                     {REC},
                     "+lctrl !lctrl +lwin +lalt -lalt -lwin",
                     "PPSSP",
                     "rec+ rec-"},
        SequenceCase{"одна клавиша f8", {{"f8", "f", true, true}}, "+f8 +f8 -f8", "SSS", "f+ f-"}));

TEST(HotkeyManager, DummyKeyOnlyAfterSeveralKeys) {
    Rig rig;
    rig.mgr->bind("windows+alt", rig.act("rec+"), nullptr);
    rig.mgr->bind("f8", rig.act("f+"), nullptr);
    ASSERT_EQ(rig.mgr->start(), "");
    rig.play("+f8 -f8");
    EXPECT_EQ(rig.dummies, 0);
    rig.play("+lwin +lalt +lalt -lalt -lwin");
    EXPECT_EQ(rig.dummies, 1);
}

TEST(HotkeyManager, SuspendClearsEverythingAndResumeRestores) {
    Rig rig;
    rig.mgr->bind("windows+alt", rig.act("rec+"), rig.act("rec-"));
    ASSERT_EQ(rig.mgr->start(), "");
    EXPECT_EQ(rig.play("+lwin +lalt"), "PS");
    EXPECT_TRUE(rig.mgr->any_pressed());

    rig.mgr->suspend();
    EXPECT_FALSE(rig.mgr->any_pressed());
    EXPECT_FALSE(rig.kbd->running());
    EXPECT_EQ(rig.kbd->grabs().size(), 1u);  // привязки остались
    // Пока перехват снят, программа сама жмёт клавиши: ничего не глотается.
    EXPECT_EQ(rig.play("+lctrl +c -c -lctrl"), "PPPP");

    rig.mgr->resume();
    EXPECT_TRUE(rig.kbd->running());
    // Сочетание после suspend неактивно: отпускание проходит, без действия.
    EXPECT_EQ(rig.play("-lalt -lwin"), "PP");
    EXPECT_EQ(rig.fired_text(), "rec+");
    // И снова работает.
    EXPECT_EQ(rig.play("+lwin +lalt -lalt -lwin"), "PSSP");
    EXPECT_EQ(rig.fired_text(), "rec+ rec+ rec-");
}

TEST(HotkeyManager, StopRemovesBindingsAndGrabs) {
    Rig rig;
    rig.mgr->bind("windows+alt", rig.act("rec+"), nullptr);
    ASSERT_EQ(rig.mgr->start(), "");
    rig.play("+lwin");
    rig.mgr->stop();
    EXPECT_FALSE(rig.kbd->running());
    EXPECT_TRUE(rig.kbd->grabs().empty());
    EXPECT_FALSE(rig.mgr->any_pressed());
    rig.mgr->resume();  // привязок нет — перехват не ставится
    EXPECT_FALSE(rig.kbd->running());
}

TEST(HotkeyManager, GrabCoversBothSidesOfGenericModifiers) {
    Rig rig;
    rig.mgr->bind("windows+alt", nullptr, nullptr);
    auto g = rig.kbd->grabs();
    ASSERT_EQ(g.size(), 1u);
    auto keys = g.begin()->second;
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].scan_codes, (std::vector<int>{125, 126}));
    EXPECT_EQ(keys[1].scan_codes, (std::vector<int>{56, 100}));  // alt gr в этой раскладке нет
}

struct ParseCase {
    const char* combo;
    const char* result;  // "имя/g или имя:коды|…" или текст ошибки
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"' << c.combo << '"';
}

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, Table) {
    Rig rig;
    std::string got;
    try {
        for (const auto& k : rig.mgr->parse(GetParam().combo)) {
            if (!got.empty()) got += "|";
            got += k.name;
            if (k.generic) {
                got += "/g";
                EXPECT_TRUE(k.scan_codes.empty());
            } else {
                got += ":";
                for (int c : k.scan_codes) got += std::to_string(c);
            }
        }
    } catch (const HotkeyError& e) {
        got = e.what();
    }
    EXPECT_EQ(got, GetParam().result) << GetParam().combo;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Parse,
    ::testing::Values(ParseCase{"", "пустое сочетание"}, ParseCase{"+", "пустое сочетание"},
                      ParseCase{" + +  ", "пустое сочетание"},
                      ParseCase{"ctrl+фыв", "неизвестная клавиша «фыв»"},
                      ParseCase{"Ctrl+Alt+Zz", "неизвестная клавиша «zz»"},
                      ParseCase{"Win + ALT", "windows/g|alt/g"},
                      ParseCase{"super+cmd+control+shift", "windows/g|windows/g|ctrl/g|shift/g"},
                      ParseCase{"right ctrl", "right ctrl:97"}, ParseCase{"Scroll Lock", "scroll lock:70"},
                      ParseCase{"ctrl++t", "ctrl/g|t:20"}, ParseCase{"F8", "f8:66"}));

// Перехват, который принадлежит тесту: менеджер получает лишь ссылку.
class Borrowed : public platform::KeyboardHook {
  public:
    explicit Borrowed(FakeKeyboard* k) : k_(k) {}
    std::string start(platform::KeyCallback cb) override { return k_->start(std::move(cb)); }
    void stop() override { k_->stop(); }
    bool running() const override { return k_->running(); }
    std::vector<int> scan_codes(const std::string& n) override { return k_->scan_codes(n); }
    std::string key_name(int sc) override { return k_->key_name(sc); }
    std::string grab(int id, const std::vector<platform::GrabKey>& k, bool any) override {
        return k_->grab(id, k, any);
    }
    void ungrab(int id) override { k_->ungrab(id); }
    std::vector<int> keys_down() override { return k_->keys_down(); }

  private:
    FakeKeyboard* k_;
};

// Поддельный перехват, который тест держит, пока HotkeyManager берёт новый
// на время записи сочетания.
struct CaptureRig {
    FakeKeyboard* watch = nullptr;
    std::vector<std::unique_ptr<FakeKeyboard>> all;
    std::mutex mu;
    std::condition_variable cv;
    std::unique_ptr<HotkeyManager> mgr;
    CaptureRig() {
        mgr = std::make_unique<HotkeyManager>([this]() -> std::unique_ptr<platform::KeyboardHook> {
            std::lock_guard lock(mu);
            all.push_back(std::make_unique<FakeKeyboard>());
            watch = all.back().get();
            cv.notify_all();
            return std::make_unique<Borrowed>(watch);
        });
    }
    // Запускает запись сочетания и подаёт события, когда перехват встал.
    std::string capture(const std::string& seq, double timeout = 5) {
        {
            std::lock_guard lock(mu);
            watch = nullptr;
        }
        std::string result;
        std::thread t([&] { result = mgr->capture_hotkey(timeout); });
        FakeKeyboard* w;
        {
            std::unique_lock lock(mu);
            cv.wait(lock, [&] { return watch != nullptr; });
            w = watch;
        }
        while (!seq.empty() && !w->running()) std::this_thread::yield();
        std::istringstream in(seq);
        std::string tok;
        while (in >> tok) {
            std::string key = tok.substr(1);
            bool ans = key == "0" ? w->send({0, "", tok[0] == '+'})
                                  : (tok[0] == '+' ? w->press(sc(key)) : w->release(sc(key)));
            EXPECT_FALSE(ans) << "запись сочетания ничего не глотает";
        }
        t.join();
        return result;
    }
};

struct CaptureCase {
    const char* events;
    const char* result;
};

void PrintTo(const CaptureCase& c, std::ostream* os) {
    *os << c.events;
}

class Capture : public ::testing::TestWithParam<CaptureCase> {};

TEST_P(Capture, Table) {
    CaptureRig rig;
    EXPECT_EQ(rig.capture(GetParam().events), GetParam().result) << GetParam().events;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Capture,
    ::testing::Values(CaptureCase{"+lalt +lctrl +r -r -lctrl -lalt", "ctrl+alt+r"},
                      CaptureCase{"+lwin +lshift +space -space -lshift -lwin", "shift+windows+space"},
                      CaptureCase{"+rctrl -rctrl", "right ctrl"},
                      CaptureCase{"+lshift -lshift", "left shift"},
                      CaptureCase{"+lctrl +rctrl -rctrl -lctrl", "ctrl"},
                      CaptureCase{"+rwin +ralt -ralt -rwin", "alt+windows"},
                      CaptureCase{"+0 -0 +f8 -f8", "f8"}, CaptureCase{"+t +1 -1 -t", "t+1"}));

TEST(Capture, NothingPressedGivesEmptyAfterTimeout) {
    CaptureRig rig;
    EXPECT_EQ(rig.capture("", 0.05), "");
    EXPECT_FALSE(rig.watch->running());
}

TEST(Capture, EveryCapturedNameIsAcceptedByParse) {
    CaptureRig rig;
    FakeKeyboard names;
    int checked = 0;
    for (int c = 1; c < 256; ++c) {
        if (names.key_name(c).empty()) continue;
        std::string key = "#" + std::to_string(c);
        std::string got = rig.capture("+" + key + " -" + key);
        EXPECT_FALSE(got.empty()) << c;
        EXPECT_NO_THROW(rig.mgr->parse(got)) << got;
        ++checked;
    }
    EXPECT_GT(checked, 90);
}

// --- назначение из настроек ---

struct LogLines {
    std::mutex mu;
    std::vector<std::string> lines;
    LogLines() {
        log_set_observer([this](const std::string& l) {
            std::lock_guard lock(mu);
            lines.push_back(l);
        });
    }
    ~LogLines() { log_set_observer(nullptr); }
    bool has(const std::string& l) {
        std::lock_guard lock(mu);
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    }
};

struct RegisterRig : Rig {
    test::TestApp app{real_clock()};
    HotkeyActions actions() {
        HotkeyActions a;
        a.on_rec_press = act("rec+");
        a.on_rec_release = act("rec-");
        a.speak_selection = act("speak");
        a.screenshot_read = act("scr");
        a.screenshot_translate = act("scrtr");
        a.translate_selection = act("tr");
        a.open_text_window = act("win");
        return a;
    }
};

TEST(RegisterHotkeys, DefaultsBindAllSixAndLog) {
    LogLines log;
    RegisterRig rig;
    auto errors = register_hotkeys(*rig.mgr, rig.app.cfg(), rig.app, rig.actions());
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(rig.app.notices.empty());
    EXPECT_TRUE(rig.kbd->running());
    EXPECT_EQ(rig.kbd->grabs().size(), 6u);
    EXPECT_TRUE(
        log.has("Горячие клавиши: WINDOWS+ALT запись, WINDOWS+CTRL озвучка, WINDOWS+SPACE экран, "
                "WINDOWS+SHIFT+SPACE перевод-экран, CTRL+ALT+T перевод, ALT+1 окно"));

    // Какое действие на каком событии.
    rig.play("+lwin +lalt -lalt -lwin +lwin +lctrl -lctrl -lwin +lwin +space -space -lwin");
    rig.play("+lwin +lshift +space -space -lshift -lwin +lctrl +lalt +t -t -lalt -lctrl +lalt +1 -1 -lalt");
    EXPECT_EQ(rig.fired_text(), "rec+ rec- speak scr scrtr tr win");
    EXPECT_TRUE(log.has("Клавиши: windows+alt (нажатие)"));
    EXPECT_TRUE(log.has("Клавиши: windows+alt (отпускание)"));
}

TEST(RegisterHotkeys, ErrorsAreCollectedAndNotified) {
    LogLines log;
    RegisterRig rig;
    rig.app.cfg().set("hotkey_record", "  Ctrl+ZZZ ");
    rig.app.cfg().set("hotkey_translate", "");
    rig.app.cfg().set("hotkey_screenshot", "ctrl+ф");
    rig.app.cfg().set("hotkey_window", "");
    rig.kbd->busy_scan_codes = {FakeKeyboard::code("space")};  // windows+shift+space занято
    auto errors = register_hotkeys(*rig.mgr, rig.app.cfg(), rig.app, rig.actions());
    std::vector<std::string> want = {
        "запись «ctrl+zzz»: неизвестная клавиша «zzz»", "чтение с экрана «ctrl+ф»: неизвестная клавиша «ф»",
        "перевод с экрана «windows+shift+space»: сочетание занято другой программой",
        "окно «»: пустое сочетание"};
    EXPECT_EQ(errors, want);
    ASSERT_EQ(rig.app.notices.size(), 1u);
    EXPECT_EQ(rig.app.notices[0],
              "Не удалось назначить: " + want[0] + "; " + want[1] + "; " + want[2] + "; " + want[3]);
    EXPECT_TRUE(
        log.has("Горячие клавиши: CTRL+ZZZ запись, WINDOWS+CTRL озвучка, CTRL+Ф экран, "
                "WINDOWS+SHIFT+SPACE перевод-экран, — перевод,  окно"));
    // Перехват стоит, остальное работает.
    EXPECT_TRUE(rig.kbd->running());
    EXPECT_EQ(rig.play("+lctrl +lwin -lwin -lctrl"), "PSSP");
    EXPECT_EQ(rig.fired_text(), "speak");
}

// Два текста одних клавиш сработали бы от одного нажатия разом; одинокий
// общий или левый модификатор забрал бы все нажатия этой клавиши.
TEST(RegisterHotkeys, DubliISOdinokieModifikatoryOtkazany) {
    RegisterRig rig;
    rig.app.cfg().set("hotkey_record", "ctrl");
    rig.app.cfg().set("hotkey_speak", "left ctrl");
    rig.app.cfg().set("hotkey_screenshot", "right ctrl");
    rig.app.cfg().set("hotkey_screentranslate", "f8");
    rig.app.cfg().set("hotkey_translate", "ctrl+alt+t");
    rig.app.cfg().set("hotkey_window", "alt+control+t");
    auto errors = register_hotkeys(*rig.mgr, rig.app.cfg(), rig.app, rig.actions());
    std::vector<std::string> want = {"запись «ctrl»: одна клавиша-модификатор заберёт все её нажатия",
                                     "озвучка «left ctrl»: одна клавиша-модификатор заберёт все её нажатия",
                                     "окно «alt+control+t»: то же сочетание, что у «перевод»"};
    EXPECT_EQ(errors, want);
    EXPECT_EQ(rig.kbd->grabs().size(), 3u);
    rig.play("+lctrl +lalt +t -t -lalt -lctrl +rctrl -rctrl");
    EXPECT_EQ(rig.fired_text(), "tr scr");
}

TEST(OdnoSochetanie, ObshchiyModifikatorSovpadaetSLyuboyStoronoy) {
    Rig rig;
    const std::tuple<const char*, const char*, bool> sluchai[] = {{"ctrl+alt+t", "alt+control+t", true},
                                                                  {"ctrl+t", "right ctrl+t", true},
                                                                  {"left ctrl+t", "right ctrl+t", false},
                                                                  {"ctrl+t", "ctrl+shift+t", false},
                                                                  {"alt+1", "alt+2", false}};
    for (auto [a, b, odno] : sluchai)
        EXPECT_EQ(odno_sochetanie(rig.mgr->parse(a), rig.mgr->parse(b)), odno) << a << " / " << b;
}

TEST(RegisterHotkeys, HookFailureIsReported) {
    RegisterRig rig;
    rig.kbd->start_error = "нет связи с X-сервером";
    auto errors = register_hotkeys(*rig.mgr, rig.app.cfg(), rig.app, rig.actions());
    EXPECT_EQ(errors, (std::vector<std::string>{"перехват клавиатуры: нет связи с X-сервером"}));
    ASSERT_EQ(rig.app.notices.size(), 1u);
}

TEST(RegisterHotkeys, RegisteringAgainReplacesBindings) {
    RegisterRig rig;
    register_hotkeys(*rig.mgr, rig.app.cfg(), rig.app, rig.actions());
    rig.app.cfg().set("hotkey_record", "f8");
    register_hotkeys(*rig.mgr, rig.app.cfg(), rig.app, rig.actions());
    EXPECT_EQ(rig.kbd->grabs().size(), 6u);
    EXPECT_EQ(rig.play("+lwin +lalt -lalt -lwin +f8 -f8"), "PPPPSS");
    EXPECT_EQ(rig.fired_text(), "rec+ rec-");
}

// Привязка, снятие и пауза из других потоков, пока идут события.
TEST(HotkeyManager, ConcurrentBindSuspendStop) {
    Rig rig;
    rig.mgr->bind("windows+alt", rig.act("rec+"), rig.act("rec-"));
    ASSERT_EQ(rig.mgr->start(), "");
    std::atomic<bool> go{true};
    std::thread typist([&] {
        while (go) rig.play("+lwin +lalt -lalt -lwin +c -c");
    });
    for (int i = 0; i < 200; ++i) {
        rig.mgr->suspend();
        rig.mgr->resume();
        rig.mgr->bind("ctrl+alt+t", nullptr, nullptr);
        if (i % 50 == 0) {
            rig.mgr->stop();
            rig.mgr->bind("windows+alt", rig.act("rec+"), rig.act("rec-"));
            rig.mgr->start();
        }
    }
    go = false;
    typist.join();
    rig.mgr->stop();
    EXPECT_FALSE(rig.mgr->any_pressed());
}

}  // namespace
}  // namespace lad
