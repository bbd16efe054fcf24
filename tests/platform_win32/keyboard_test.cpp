// Перехват клавиатуры Win32 (WH_KEYBOARD_LL) и синтетическая клавиатура:
// клавиши идут через SendInput в окно с полем ввода на потоке теста, хук
// видит их со скан-кодами и может проглотить.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/input.h"
#include "platform/keyboard.h"
#include "win_sreda.h"

namespace lad::platform {
namespace {

const char* WINE_E0 =
    "Wine: MapVirtualKeyW теряет приставку 0xE0 у расширенных клавиш (кроме правых Ctrl и Alt в сторону "
    "скан-кода): key_name(0xE01D) читает «left ctrl», Insert — 0x52, Print Screen — 0x37, как «num *»";

struct Sobytie {
    KeyEvent ev;
    std::vector<int> nazhaty;  // keys_down() в момент события
};

// События перехвата; обработчик пишет их с потока хука.
class Zhurnal {
  public:
    void add(const KeyEvent& ev, std::vector<int> nazhaty = {}) {
        std::lock_guard lock(mu_);
        list_.push_back({ev, std::move(nazhaty)});
    }
    // Первое событие клавиши sc (нажатие или отпускание) после уже найденных.
    std::optional<Sobytie> naiti(int sc, bool down) {
        std::lock_guard lock(mu_);
        for (std::size_t i = seen_; i < list_.size(); ++i)
            if (list_[i].ev.scan_code == sc && list_[i].ev.down == down) {
                seen_ = i + 1;
                return list_[i];
            }
        return std::nullopt;
    }
    bool est(int sc) {
        std::lock_guard lock(mu_);
        return std::any_of(list_.begin(), list_.end(),
                           [&](const Sobytie& s) { return s.ev.scan_code == sc; });
    }

  private:
    std::mutex mu_;
    std::vector<Sobytie> list_;
    std::size_t seen_ = 0;
};

// Перехват без окон: у окна, получившего фокус X, Wine сверяет состояние
// клавиш с X-сервером и отпускает нажатые через SendInput.
class Perekhvat : public ::testing::Test {
  protected:
    void TearDown() override { hook_->stop(); }

    // Обработчик, который записывает всё и глотает клавишу glotat.
    KeyCallback zapisyvat(int glotat = -1, bool s_nazhatymi = false) {
        return [this, glotat, s_nazhatymi](const KeyEvent& ev) {
            zhurnal_.add(ev, s_nazhatymi ? hook_->keys_down() : std::vector<int>{});
            return ev.scan_code == glotat;
        };
    }
    std::optional<Sobytie> zhdat(int sc, bool down) {
        std::optional<Sobytie> s;
        win_test::zhdat([&] { return (s = zhurnal_.naiti(sc, down)).has_value(); });
        return s;
    }
    void nazhat(int v) {
        ASSERT_TRUE(input_->key_event(v, false));
        ASSERT_TRUE(input_->key_event(v, true));
    }

    Zhurnal zhurnal_;
    std::unique_ptr<KeyboardHook> hook_ = make_keyboard_hook();
    std::unique_ptr<Input> input_ = make_input();
};

// То же с полем ввода в фокусе, на потоке теста.
class PerekhvatSPolem : public Perekhvat {
  protected:
    void SetUp() override {
        ASSERT_NE(pole_, nullptr);
        SetForegroundWindow(okno_);
        SetFocus(pole_);
        ASSERT_TRUE(win_test::zhdat([&] { return GetForegroundWindow() == okno_ && GetFocus() == pole_; }))
            << "поле ввода не получило фокус";
    }
    std::wstring tekst() {
        wchar_t buf[256];
        int n = GetWindowTextW(pole_, buf, 256);
        return std::wstring(buf, std::size_t(std::max(n, 0)));
    }

    win_test::ProbnoeOkno probnoe_{L"Ладослов — проба клавиш", {200, 200, 500, 300}};
    HWND okno_ = probnoe_.okno;
    HWND pole_ = probnoe_.pole;
};

TEST_F(PerekhvatSPolem, SeesSentKeysWithScanCodesAndTheDummyWithout) {
    ASSERT_EQ(hook_->start(zapisyvat()), "");
    EXPECT_TRUE(hook_->running());
    nazhat(vk::A);
    input_->tap_dummy_key();

    for (bool down : {true, false}) {
        auto a = zhdat(0x1E, down);
        ASSERT_TRUE(a) << "перехват не увидел A";
        EXPECT_EQ(a->ev.name, "a");
    }
    auto d = zhdat(0, true);
    ASSERT_TRUE(d) << "перехват не увидел пустую клавишу";
    EXPECT_TRUE(zhdat(0, false));
    EXPECT_TRUE(win_test::zhdat([&] { return tekst() == L"a"; }))
        << "в поле: " << tekst().size() << " знаков";
    EXPECT_EQ(hook_->key_name(0x1E), "a");
    EXPECT_EQ(hook_->scan_codes("a"), std::vector<int>{0x1E});
}

TEST_F(PerekhvatSPolem, SwallowedKeyNeverReachesTheFocusedEdit) {
    const int B = 0x30;
    ASSERT_EQ(hook_->start(zapisyvat(B)), "");
    nazhat('B');
    nazhat('C');
    // C пришла после B: раз её видно, B уже не придёт.
    EXPECT_TRUE(win_test::zhdat([&] { return tekst().find(L'c') != std::wstring::npos; }));
    EXPECT_EQ(tekst(), L"c");
    EXPECT_TRUE(zhurnal_.naiti(B, true));
    EXPECT_TRUE(zhurnal_.naiti(B, false));

    // Снятый перехват больше не глотает.
    hook_->stop();
    EXPECT_FALSE(hook_->running());
    nazhat('B');
    EXPECT_TRUE(win_test::zhdat([&] { return tekst() == L"cb"; }));
}

// Обработчик хранит страж; страж, разрушенный раньше времени, отмечается здесь.
std::atomic<bool> g_strazh_razrushen{false};
struct Strazh {
    bool zhivoy = true;
    Strazh() = default;
    Strazh(const Strazh& o) : zhivoy(o.zhivoy) {}
    Strazh(Strazh&& o) noexcept : zhivoy(o.zhivoy) { o.zhivoy = false; }
    ~Strazh() {
        if (zhivoy) g_strazh_razrushen = true;
    }
};

TEST_F(Perekhvat, StopFromInsideTheCallbackThenRestart) {
    const int D = 0x20, F = 0x21;
    std::atomic<int> posle_stop{-1};  // разрушен ли страж сразу после stop: 0/1
    g_strazh_razrushen = false;
    {
        Strazh strazh;
        ASSERT_EQ(hook_->start([this, &posle_stop, strazh = std::move(strazh)](const KeyEvent& ev) {
            if (ev.scan_code == D && ev.down) {
                hook_->stop();
                // Обработчик ещё работает: его захваты должны быть целы.
                posle_stop = g_strazh_razrushen ? 1 : 0;
            }
            return false;
        }),
                  "");
    }
    nazhat('D');
    ASSERT_TRUE(win_test::zhdat([&] { return posle_stop >= 0; })) << "обработчик не увидел D";
    EXPECT_EQ(posle_stop, 0) << "stop из обработчика разрушил сам обработчик";
    EXPECT_FALSE(hook_->running());

    // Сразу же заново: поток прежнего хука ещё может доживать.
    Zhurnal& z = zhurnal_;
    ASSERT_EQ(hook_->start([&z](const KeyEvent& ev) {
        z.add(ev);
        return false;
    }),
              "");
    EXPECT_TRUE(hook_->running());
    nazhat('F');
    EXPECT_TRUE(zhdat(F, true)) << "новый перехват не видит клавиш";
}

// Синтетические модификаторы: правые — расширенные клавиши, и перехват видит
// их нажатие и отпускание с тем же скан-кодом, что и у настоящих.
TEST_F(Perekhvat, SyntheticModifiersKeepTheirSideAndRelease) {
    struct Sluchay {
        int vk;
        int sc;
        const char* name;
    };
    const Sluchay sluchai[] = {
        {vk::RCTRL, 0xE01D, "right ctrl"},
        {vk::RALT, 0xE038, "right alt"},
        {vk::LCTRL, 0x1D, "left ctrl"},
        {vk::LALT, 0x38, "left alt"},
    };
    ASSERT_EQ(hook_->start(zapisyvat(-1, true)), "");
    for (const auto& s : sluchai) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(input_->key_event(s.vk, false));
        auto down = zhdat(s.sc, true);
        ASSERT_TRUE(down) << "нажатие не увидено со своим скан-кодом";
        EXPECT_EQ(down->ev.name, s.name);
        EXPECT_TRUE(win_test::zhdat([&] { return input_->key_held(s.vk); }));
        // Пустая клавиша, пока модификатор зажат: система считает его нажатым
        // (и Alt не откроет меню окна).
        input_->tap_dummy_key();
        auto dummy = zhdat(0, true);
        ASSERT_TRUE(dummy);
        EXPECT_NE(std::find(dummy->nazhaty.begin(), dummy->nazhaty.end(), s.sc), dummy->nazhaty.end());

        ASSERT_TRUE(input_->key_event(s.vk, true));
        auto up = zhdat(s.sc, false);
        ASSERT_TRUE(up) << "отпускание не совпало с нажатием";
        EXPECT_EQ(up->ev.name, s.name);
        EXPECT_TRUE(win_test::zhdat([&] { return !input_->key_held(s.vk); })) << "клавиша осталась зажатой";
    }
    for (int v : PHYSICAL_MODIFIERS) EXPECT_FALSE(input_->key_held(v)) << v;
}

TEST_F(Perekhvat, PauseIsItsOwnKey) {
    ASSERT_EQ(hook_->start(zapisyvat()), "");
    // Так Pause приходит от настоящей клавиатуры: 0x45 без признака
    // расширенной клавиши (у NumLock он есть).
    INPUT in[2] = {};
    for (auto& i : in) {
        i.type = INPUT_KEYBOARD;
        i.ki.wVk = VK_PAUSE;
        i.ki.wScan = 0x45;
    }
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
    auto p = zhdat(0x45, true);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->ev.name, "pause");
    EXPECT_EQ(hook_->key_name(p->ev.scan_code), "pause");
    EXPECT_EQ(hook_->scan_codes("pause"), std::vector<int>{0x45});
}

TEST(Win32KeyNames, NamesAndScanCodesMatchBothWays) {
    auto hook = make_keyboard_hook();
    const char* names[] = {"a",           "z",        "1",          "f1",          "f8",        "f12",
                           "space",       "enter",    "esc",        "tab",         "backspace", "caps lock",
                           "left ctrl",   "left alt", "left shift", "right shift", "pause",     "num lock",
                           "scroll lock", "num 1",    "num 0",      "num plus",    "num minus"};
    std::vector<int> seen;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        auto codes = hook->scan_codes(name);
        ASSERT_FALSE(codes.empty());
        EXPECT_EQ(hook->key_name(codes[0]), name);
        for (int c : codes) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), c), 0)
                << "скан-код " << c << " уже у другого имени";
            seen.push_back(c);
        }
    }
    EXPECT_EQ(hook->scan_codes("pause"), std::vector<int>{0x45});
    EXPECT_EQ(hook->scan_codes("num lock"), std::vector<int>{0xE045});
    EXPECT_TRUE(hook->scan_codes("нет такой клавиши").empty());
    EXPECT_EQ(hook->key_name(0), "");
}

TEST(Win32KeyNames, ExtendedKeysCarryTheE0Prefix) {
    auto hook = make_keyboard_hook();
    struct Sluchay {
        const char* name;
        int sc;
    };
    const Sluchay sluchai[] = {
        {"right ctrl", 0xE01D},    {"right alt", 0xE038},    {"insert", 0xE052},
        {"delete", 0xE053},        {"home", 0xE047},         {"up", 0xE048},
        {"num enter", 0xE01C},     {"num /", 0xE035},        {"left windows", 0xE05B},
        {"right windows", 0xE05C}, {"print screen", 0xE037}, {"num *", 0x37},
    };
    EXPECT_EQ(hook->scan_codes("right ctrl"), std::vector<int>{0xE01D});
    EXPECT_EQ(hook->scan_codes("right alt"), std::vector<int>{0xE038});
    if (win_test::pod_wine()) GTEST_SKIP() << WINE_E0;
    for (const auto& s : sluchai) {
        SCOPED_TRACE(s.name);
        auto codes = hook->scan_codes(s.name);
        EXPECT_NE(std::find(codes.begin(), codes.end(), s.sc), codes.end());
        EXPECT_EQ(hook->key_name(s.sc), s.name);
    }
}

}  // namespace
}  // namespace lad::platform
