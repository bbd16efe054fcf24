// Автомат горячих клавиш на поддельном перехвате: ответы «проглотить или
// пропустить» на каждое событие и действия, которые сработали.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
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

    // spawn — запуск действий; по умолчанию они выполняются сразу, на том же
    // потоке: порядок виден тесту.
    explicit Rig(SpawnAction spawn = [](std::function<void()> f) { f(); }) {
        auto k = std::make_unique<FakeKeyboard>();
        kbd = k.get();
        auto owned = std::make_shared<std::unique_ptr<platform::KeyboardHook>>(std::move(k));
        mgr = std::make_unique<HotkeyManager>(
            [owned]() -> std::unique_ptr<platform::KeyboardHook> {
                if (*owned) return std::move(*owned);
                return std::make_unique<FakeKeyboard>();
            },
            [this] { ++dummies; }, std::move(spawn));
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

struct LogLines {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> lines;
    LogLines() {
        log_set_observer([this](const std::string& l) {
            {
                std::lock_guard lock(mu);
                lines.push_back(l);
            }
            cv.notify_all();
        });
    }
    ~LogLines() { log_set_observer(nullptr); }
    bool has(const std::string& l) {
        std::lock_guard lock(mu);
        return std::find(lines.begin(), lines.end(), l) != lines.end();
    }
    // Ждёт строку (срок с запасом на занятую машину).
    bool zhdat(const std::string& l) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(30),
                           [&] { return std::find(lines.begin(), lines.end(), l) != lines.end(); });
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

// --- порядок действий одной привязки ---

// Действия, которые запуск отложил: тест сам решает, какой поток пойдёт первым.
struct Otlozhennye {
    std::vector<std::function<void()>> dela;
    SpawnAction spawn() {
        return [this](std::function<void()> f) { dela.push_back(std::move(f)); };
    }
};

const std::string NE_DOZHDALOS = "Клавиши: f8 (отпускание) — нажатие не закончилось за";

bool est_nachalo(LogLines& log, const std::string& nachalo) {
    std::lock_guard lock(log.mu);
    return std::any_of(log.lines.begin(), log.lines.end(),
                       [&](const std::string& l) { return l.rfind(nachalo, 0) == 0; });
}

// Поток отпускания пошёл раньше потока нажатия: отпускание ждёт, пока нажатие
// кончится, и знает, сколько ждало.
TEST(PoryadokDeystviy, OtpuskanieZhdyotSvoyoNazhatie) {
    LogLines log;
    Otlozhennye o;
    Rig rig(o.spawn());
    rig.mgr->_set_press_wait(600);
    std::atomic<bool> nazhatie_konchilos{false};
    bool videlo_nazhatie = false;
    double opozdanie = -1;
    rig.mgr->bind(
        "f8",
        [&] {
            rig.act("f+")();
            nazhatie_konchilos = true;
        },
        [&] {
            videlo_nazhatie = nazhatie_konchilos;
            opozdanie = hotkey_delay_sec();
            rig.act("f-")();
        });
    ASSERT_EQ(rig.mgr->start(), "");
    EXPECT_EQ(rig.play("+f8 -f8"), "SS");
    ASSERT_EQ(o.dela.size(), 2u);

    std::thread otpuskanie(o.dela[1]);
    ASSERT_TRUE(log.zhdat("Клавиши: f8 (отпускание)"));  // поток отпускания уже идёт
    EXPECT_EQ(rig.fired_text(), "");
    o.dela[0]();  // нажатие — после него
    otpuskanie.join();
    EXPECT_EQ(rig.fired_text(), "f+ f-");
    EXPECT_TRUE(videlo_nazhatie);
    EXPECT_GT(opozdanie, 0.0);
    EXPECT_EQ(hotkey_delay_sec(), 0.0);  // у потока без ожидания поправки нет
    EXPECT_FALSE(est_nachalo(log, NE_DOZHDALOS));
}

// Нажатия и отпускания разных привязок друг друга не ждут: нажатие f8
// кончается лишь после всего, что сделала right ctrl, а её нажатие начинается
// лишь после начала нажатия f8. Поток перехвата при этом не ждёт никого.
TEST(PoryadokDeystviy, RaznyePrivyazkiNezavisimy) {
    std::mutex mu;
    std::condition_variable cv;
    std::set<std::string> bylo;
    auto otmetit = [&](const std::string& s) {
        {
            std::lock_guard lock(mu);
            bylo.insert(s);
        }
        cv.notify_all();
    };
    auto zhdat = [&](const std::string& s) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::seconds(30), [&] { return bylo.count(s) > 0; });
    };
    auto est = [&](const std::string& s) {
        std::lock_guard lock(mu);
        return bylo.count(s) > 0;
    };

    std::vector<std::thread> potoki;
    Rig rig([&](std::function<void()> f) { potoki.emplace_back(std::move(f)); });
    rig.mgr->_set_press_wait(600);
    std::atomic<bool> f_dozhdalos{false}, r_dozhdalos{false}, f_posle{false}, r_posle{false};
    rig.mgr->bind(
        "f8",
        [&] {
            otmetit("f+ начато");
            f_dozhdalos = zhdat("r-");
            otmetit("f+");
        },
        [&] {
            f_posle = est("f+");
            otmetit("f-");
        });
    rig.mgr->bind(
        "right ctrl",
        [&] {
            r_dozhdalos = zhdat("f+ начато");
            otmetit("r+");
        },
        [&] {
            r_posle = est("r+");
            otmetit("r-");
        });
    ASSERT_EQ(rig.mgr->start(), "");
    EXPECT_EQ(rig.play("+f8 -f8 +rctrl -rctrl"), "SSSS");
    for (auto& t : potoki) t.join();
    EXPECT_TRUE(f_dozhdalos);
    EXPECT_TRUE(r_dozhdalos);
    EXPECT_TRUE(f_posle);
    EXPECT_TRUE(r_posle);
    EXPECT_TRUE(est("f-"));
}

// Нажатие, которое не кончается, держит отпускание лишь до срока; тот, кто
// ждал, пишет об этом в журнал.
TEST(PoryadokDeystviy, ZavissheeNazhatieNeDerzhitOtpuskanieVechno) {
    LogLines log;
    Otlozhennye o;
    Rig rig(o.spawn());
    rig.mgr->_set_press_wait(0.05);
    std::mutex mu;
    std::condition_variable cv;
    bool otpustit = false;
    rig.mgr->bind(
        "f8",
        [&] {
            std::unique_lock lock(mu);
            cv.wait(lock, [&] { return otpustit; });
        },
        rig.act("f-"));
    ASSERT_EQ(rig.mgr->start(), "");
    EXPECT_EQ(rig.play("+f8 -f8"), "SS");
    ASSERT_EQ(o.dela.size(), 2u);
    std::thread nazhatie(o.dela[0]);
    o.dela[1]();  // отпускание — на потоке теста: вернётся по сроку
    EXPECT_EQ(rig.fired_text(), "f-");
    EXPECT_TRUE(log.has(NE_DOZHDALOS + " 0.05 с, выполняется без него"));
    {
        std::lock_guard lock(mu);
        otpustit = true;
    }
    cv.notify_all();
    nazhatie.join();
}

// Поток нажатия не запустился: его действие пропало, отпускание не ждёт
// его срока, а поток перехвата не падает.
TEST(PoryadokDeystviy, NezapushchennoeNazhatieNeZaderzhivaetOtpuskanie) {
    LogLines log;
    Otlozhennye o;
    int zapuskov = 0;
    Rig rig([&](std::function<void()> f) {
        if (zapuskov++ % 2 == 0)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        o.dela.push_back(std::move(f));
    });
    rig.mgr->_set_press_wait(600);
    rig.mgr->bind("f8", rig.act("f+"), rig.act("f-"));
    ASSERT_EQ(rig.mgr->start(), "");
    EXPECT_EQ(rig.play("+f8 -f8 +f8 -f8"), "SSSS");
    ASSERT_EQ(o.dela.size(), 2u);
    for (auto& d : o.dela) d();
    EXPECT_EQ(rig.fired_text(), "f- f-");
    EXPECT_FALSE(est_nachalo(log, NE_DOZHDALOS));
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
