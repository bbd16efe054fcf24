// Сторож щелчков и «своё ли окно» на настоящем X-сервере (Xvfb в
// scripts/test-env): окна этого процесса против окна другого процесса (wish),
// щелчки — через XTest.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include "dictation/prebuffer.h"
#include "platform/fake/audio_fake.h"
#include "platform/pointer.h"
#include "prebuffer/test_app.h"

extern char** environ;

namespace lad {
namespace {

using platform::WindowId;

// Окно другого процесса: wish печатает id своего окна верхнего уровня.
class ForeignWindow {
  public:
    ForeignWindow(int x, int y) {
        int to_child[2], from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, to_child[0], 0);
        posix_spawn_file_actions_adddup2(&fa, from_child[1], 1);
        posix_spawn_file_actions_addclose(&fa, to_child[1]);
        posix_spawn_file_actions_addclose(&fa, from_child[0]);
        const char* argv[] = {"wish", nullptr};
        if (posix_spawnp(&pid_, "wish", &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&fa);
        close(to_child[0]);
        close(from_child[1]);
        in_ = fdopen(to_child[1], "w");
        out_ = fdopen(from_child[0], "r");
        std::fprintf(in_,
                     "wm overrideredirect . 1\nwm geometry . 200x100+%d+%d\nupdate\n"
                     "puts [wm frame .]\nflush stdout\n",
                     x, y);
        std::fflush(in_);
        char line[64] = {0};
        if (std::fgets(line, sizeof line, out_)) id_ = std::strtoull(line, nullptr, 0);
    }
    ~ForeignWindow() {
        if (in_) std::fclose(in_);  // конец ввода — wish выходит
        if (out_) std::fclose(out_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    WindowId id() const { return id_; }

  private:
    pid_t pid_ = 0;
    FILE* in_ = nullptr;
    FILE* out_ = nullptr;
    WindowId id_ = 0;
};

class PrebufferPointer : public ::testing::Test {
  protected:
    void SetUp() override {
        d_ = XOpenDisplay(nullptr);
        if (!d_) GTEST_SKIP() << "нет X-сервера (нужен scripts/test-env)";
        panel_ = make_window(10, 10);
        panel_child_ = XCreateSimpleWindow(d_, panel_, 5, 5, 50, 50, 0, 0, 0);
        XMapWindow(d_, panel_child_);
        other_own_ = make_window(300, 10);
        XSync(d_, False);
    }
    void TearDown() override {
        if (d_) XCloseDisplay(d_);
    }

    Window make_window(int x, int y) {
        XSetWindowAttributes a{};
        a.override_redirect = True;
        Window w = XCreateWindow(d_, DefaultRootWindow(d_), x, y, 200, 100, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect, &a);
        XMapRaised(d_, w);
        return w;
    }

    // Щелчок кнопкой устройства knopka; derzhat_ms — сколько она зажата
    // (0 — нажатие и отпускание подряд: опросом такой не поймать).
    void click(int x, int y, int knopka = 1, int derzhat_ms = 300) {
        XTestFakeMotionEvent(d_, DefaultScreen(d_), x, y, CurrentTime);
        XTestFakeButtonEvent(d_, knopka, True, CurrentTime);
        XSync(d_, False);
        if (derzhat_ms) std::this_thread::sleep_for(std::chrono::milliseconds(derzhat_ms));
        XTestFakeButtonEvent(d_, knopka, False, CurrentTime);
        XSync(d_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }

    // Кнопки 1 и 3 меняются местами (мышь левши) или возвращаются.
    void levsha(bool da) {
        unsigned char map[256];
        int n = XGetPointerMapping(d_, map, sizeof map);
        for (int i = 0; i < n; ++i) map[i] = static_cast<unsigned char>(i + 1);
        if (da && n >= 3) map[0] = 3, map[2] = 1;
        for (int i = 0; i < 100 && XSetPointerMapping(d_, map, n) == MappingBusy; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        XSync(d_, False);
    }

    Display* d_ = nullptr;
    Window panel_ = 0, panel_child_ = 0, other_own_ = 0;
};

TEST_F(PrebufferPointer, OwnWindowsAreOursAndAnotherProcessWindowIsNot) {
    ForeignWindow foreign(600, 10);
    ASSERT_NE(foreign.id(), 0u);
    auto p = platform::make_pointer();
    struct Case {
        const char* name;
        WindowId w;
        bool own;
    } cases[] = {
        {"панель", panel_, true},
        {"окно внутри панели", panel_child_, true},
        {"другое своё окно", other_own_, true},
        {"окно другого процесса", foreign.id(), false},
        {"корень", DefaultRootWindow(d_), false},
        {"нет окна", 0, false},
        {"несуществующее окно", 0x7ffffff0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(p->is_own_window(c.w), c.own) << c.name;

    test::TestApp app(real_clock());
    Prebuffer pre(Prebuffer::Deps{app, nullptr, std::move(p), nullptr, nullptr});
    EXPECT_TRUE(pre._is_own_window(panel_));
    EXPECT_FALSE(pre._is_own_window(foreign.id()));
}

TEST_F(PrebufferPointer, RootAncestorsOfWindowsAndPoints) {
    auto p = platform::make_pointer();
    EXPECT_EQ(p->root_of(panel_child_), panel_);
    EXPECT_EQ(p->root_of(panel_), panel_);
    EXPECT_EQ(p->root_window_at(30, 30), panel_);
    EXPECT_EQ(p->root_window_at(350, 50), other_own_);
    EXPECT_EQ(p->root_window_at(1000, 900), 0u);
    EXPECT_EQ(p->root_of(0x7ffffff0), 0u);
}

// Каждая кнопка видна своим вопросом и только им (XTest: 1 — левая,
// 2 — средняя, 3 — правая).
TEST_F(PrebufferPointer, EachButtonIsHeldOnItsOwn) {
    auto p = platform::make_pointer();
    auto zazhaty = [&] {
        return std::array<bool, 3>{p->left_button_held(), p->middle_button_held(), p->right_button_held()};
    };
    EXPECT_EQ(zazhaty(), (std::array<bool, 3>{false, false, false}));
    for (unsigned b = 1; b <= 3; ++b) {
        XTestFakeButtonEvent(d_, b, True, CurrentTime);
        XSync(d_, False);
        std::array<bool, 3> zhdem{};
        zhdem[b - 1] = true;
        EXPECT_EQ(zazhaty(), zhdem) << "кнопка " << b;
        XTestFakeButtonEvent(d_, b, False, CurrentTime);
        XSync(d_, False);
        EXPECT_EQ(zazhaty(), (std::array<bool, 3>{false, false, false})) << "кнопка " << b;
    }
}

// Сторож щелчков: щелчок по панели не считается, любой другой — да.
TEST_F(PrebufferPointer, ClickWatcherRemembersClicksOutsideThePanel) {
    ForeignWindow foreign(600, 10);
    ASSERT_NE(foreign.id(), 0u);
    XSync(d_, False);
    auto clock = real_clock();
    test::TestApp app(clock);
    auto audio = std::make_shared<platform::FakeAudioInput>();
    std::atomic<WindowId> panel_shown{panel_child_};  // панель отдаёт любое своё окно
    Prebuffer::Deps deps{app, audio, platform::make_pointer(), [&] { return panel_shown.load(); }, nullptr};
    deps.click_period = 0.01;
    Prebuffer pre(deps);
    pre.start_prebuffer();
    EXPECT_FALSE(pre.last_click().has_value());

    struct Case {
        const char* name;
        int x, y;
        bool panel_visible;
        bool counts;
        int knopka = 1;
        int derzhat_ms = 300;
        bool levsha = false;
    } cases[] = {
        {"по панели", 40, 40, true, false},
        {"окно другого процесса", 650, 50, true, true},
        {"по панели снова", 100, 90, true, false},
        {"другое своё окно", 350, 50, true, true},
        {"стол", 900, 800, true, true},
        {"место панели, панель скрыта", 40, 40, false, true},
        {"быстрый щелчок", 700, 60, true, true, 1, 0},
        {"быстрый щелчок по столу", 910, 810, true, true, 1, 0},
        {"правая кнопка", 920, 820, true, false, 3, 0},
        {"мышь левши: правая кнопка устройства — левая", 930, 830, true, true, 3, 0, true},
        {"мышь левши: левая кнопка устройства — правая", 940, 840, true, false, 1, 0, true},
    };
    // Карта кнопок общая для всего X-сервера прогона: вернуть при любом исходе.
    struct Vernut {
        std::function<void()> f;
        ~Vernut() { f(); }
    } vernut{[this] { levsha(false); }};
    std::optional<LastClick> before;
    for (const auto& c : cases) {
        panel_shown = c.panel_visible ? panel_child_ : 0;
        levsha(c.levsha);
        double t0 = clock->now();
        click(c.x, c.y, c.knopka, c.derzhat_ms);
        auto now = pre.last_click();
        for (int i = 0; c.counts && i < 100 && !(now && now->x == c.x && now->y == c.y); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            now = pre.last_click();
        }
        if (c.counts) {
            ASSERT_TRUE(now.has_value()) << c.name;
            EXPECT_EQ(now->x, c.x) << c.name;
            EXPECT_EQ(now->y, c.y) << c.name;
            EXPECT_GE(now->time, t0) << c.name;
        } else {
            EXPECT_EQ(now.has_value(), before.has_value()) << c.name;
            if (now && before) {
                EXPECT_EQ(now->time, before->time) << c.name;
            }
        }
        before = now;
    }
}

}  // namespace
}  // namespace lad
