// Горячие клавиши на настоящем X-сервере (Xvfb): клавиши жмёт XTest, окно
// с фокусом — другой процесс, который сообщает, какие клавиши получил.
#include <gtest/gtest.h>
// После gtest: макросы Xlib (None, Bool) мешают его заголовкам.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "hotkeys/hotkeys.h"

extern char** environ;

namespace lad {
namespace {

using namespace std::chrono_literals;

// Окно-приёмник в отдельном процессе.
class Okno {
  public:
    Okno() {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        const char* path = HOTKEYS_OKNO;
        char* argv[] = {const_cast<char*>(path), nullptr};
        if (posix_spawn(&pid_, path, &fa, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~Okno() {
        if (to_ >= 0) ::close(to_);
        if (pid_ > 0) {
            int st;
            for (int i = 0; i < 100 && waitpid(pid_, &st, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(10ms);
            if (waitpid(pid_, &st, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &st, 0);
            }
        }
        if (from_ >= 0) ::close(from_);
    }
    // Ждёт строку; все прочитанные до неё строки остаются в lines.
    bool wait_line(const std::string& want, std::chrono::milliseconds limit = 3000ms) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (true) {
            for (std::size_t i = seen_; i < lines.size(); ++i)
                if (lines[i] == want) {
                    seen_ = i + 1;
                    return true;
                }
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{from_, POLLIN, 0};
            if (::poll(&p, 1, int(left.count())) <= 0) return false;
            char buf[512];
            ssize_t n = ::read(from_, buf, sizeof buf);
            if (n <= 0) return false;
            part_.append(buf, std::size_t(n));
            std::size_t nl;
            while ((nl = part_.find('\n')) != std::string::npos) {
                lines.push_back(part_.substr(0, nl));
                part_.erase(0, nl + 1);
            }
        }
    }
    void forget() {
        lines.clear();
        seen_ = 0;
    }
    std::vector<std::string> lines;

  private:
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    std::string part_;
    std::size_t seen_ = 0;
};

// Что сработало, с ожиданием. Действия идут на отсоединённых потоках и
// могут пережить тест, поэтому запись живёт, пока жив последний из них.
class Fired {
  public:
    HotkeyAction act(std::string what) {
        return [in = in_, what] {
            std::lock_guard lock(in->mu);
            in->list.push_back(what);
            in->cv.notify_all();
        };
    }
    // Ждёт, пока действие сработает n раз.
    bool wait(const std::string& what, std::size_t n = 1, std::chrono::milliseconds limit = 3000ms) {
        std::unique_lock lock(in_->mu);
        return in_->cv.wait_for(lock, limit, [&] { return count_locked(what) >= n; });
    }
    std::size_t count(const std::string& what) {
        std::lock_guard lock(in_->mu);
        return count_locked(what);
    }

  private:
    struct Inner {
        std::mutex mu;
        std::condition_variable cv;
        std::vector<std::string> list;
    };
    std::size_t count_locked(const std::string& what) {
        return std::size_t(std::count(in_->list.begin(), in_->list.end(), what));
    }
    std::shared_ptr<Inner> in_ = std::make_shared<Inner>();
};

class X11Hotkeys : public ::testing::Test {
  protected:
    void SetUp() override {
        xt_ = XOpenDisplay(nullptr);
        ASSERT_NE(xt_, nullptr) << "нет X-сервера";
        ASSERT_TRUE(okno_.wait_line("ready")) << "окно-приёмник не запустилось";
        okno_.forget();
    }
    void TearDown() override {
        mgr_.stop();
        if (xt_) XCloseDisplay(xt_);
    }
    int kc(KeySym s) { return XKeysymToKeycode(xt_, s); }
    void key(KeySym s, bool down) { key_code(kc(s), down); }
    void key_code(int code, bool down) {
        XTestFakeKeyEvent(xt_, unsigned(code), down ? True : False, CurrentTime);
        XSync(xt_, False);
    }
    void tap(KeySym s) {
        key(s, true);
        key(s, false);
    }
    // Метка конца: F12 дошла до окна — всё, что было до неё, окно уже получило.
    std::vector<std::string> received() {
        tap(XK_F12);
        std::string mark = "release " + std::to_string(kc(XK_F12));
        EXPECT_TRUE(okno_.wait_line(mark)) << "окно не получило метку";
        std::vector<std::string> out;
        for (auto& l : okno_.lines)
            if (l != "press " + std::to_string(kc(XK_F12)) && l != mark) out.push_back(l);
        okno_.forget();
        return out;
    }
    std::string press(KeySym s) { return "press " + std::to_string(kc(s)); }
    std::string release(KeySym s) { return "release " + std::to_string(kc(s)); }

    Display* xt_ = nullptr;
    Okno okno_;
    HotkeyManager mgr_;
    Fired fired_;
};

TEST_F(X11Hotkeys, CompletingKeyIsSwallowedOthersReachTheWindow) {
    mgr_.bind("windows+alt", fired_.act("rec+"), fired_.act("rec-"));
    ASSERT_EQ(mgr_.start(), "");

    // Win, затем Alt; Alt отпущен первым.
    key(XK_Super_L, true);
    key(XK_Alt_L, true);
    ASSERT_TRUE(fired_.wait("rec+"));
    EXPECT_EQ(fired_.count("rec-"), 0u) << "отпускание до отпускания";
    key(XK_Alt_L, false);
    ASSERT_TRUE(fired_.wait("rec-"));
    key(XK_Super_L, false);
    EXPECT_EQ(received(), (std::vector<std::string>{press(XK_Super_L), release(XK_Super_L)}));

    // Win отпущен первым: отпускание Alt уже не глотается.
    key(XK_Super_L, true);
    key(XK_Alt_L, true);
    key(XK_Super_L, false);
    key(XK_Alt_L, false);
    EXPECT_EQ(received(),
              (std::vector<std::string>{press(XK_Super_L), release(XK_Super_L), release(XK_Alt_L)}));
    EXPECT_TRUE(fired_.wait("rec+", 2) && fired_.wait("rec-", 2));

    // Alt, затем Win — завершает Win.
    key(XK_Alt_L, true);
    key(XK_Super_L, true);
    key(XK_Super_L, false);
    key(XK_Alt_L, false);
    EXPECT_EQ(received(), (std::vector<std::string>{press(XK_Alt_L), release(XK_Alt_L)}));
    EXPECT_TRUE(fired_.wait("rec+", 3));

    // Обычные клавиши и лишняя клавиша при зажатом сочетании проходят.
    tap(XK_a);
    key(XK_Super_L, true);
    key(XK_Alt_L, true);
    tap(XK_c);
    key(XK_Alt_L, false);
    key(XK_Super_L, false);
    EXPECT_EQ(received(),
              (std::vector<std::string>{press(XK_a), release(XK_a), press(XK_Super_L), press(XK_c),
                                        release(XK_c), release(XK_Alt_L), release(XK_Super_L)}));
    EXPECT_TRUE(fired_.wait("rec+", 4) && fired_.wait("rec-", 3));
    std::this_thread::sleep_for(50ms);  // лишнее отпускание успело бы сработать
    EXPECT_EQ(fired_.count("rec+"), 4u);
    EXPECT_EQ(fired_.count("rec-"), 3u) << "отменённое сочетание не отпускается";
}

TEST_F(X11Hotkeys, FiresWithNumLockOnAndIgnoresTheDummyKey) {
    mgr_.bind("windows+alt", fired_.act("rec+"), fired_.act("rec-"));
    mgr_.bind("ctrl+alt+t", nullptr, fired_.act("tr"));
    ASSERT_EQ(mgr_.start(), "");
    tap(XK_Num_Lock);
    received();

    key(XK_Super_L, true);
    key_code(8, true);  // пустышка программы: скан-код 0
    key_code(8, false);
    key(XK_Alt_L, true);
    ASSERT_TRUE(fired_.wait("rec+"));
    key(XK_Alt_L, false);
    key(XK_Super_L, false);
    EXPECT_EQ(received(),
              (std::vector<std::string>{press(XK_Super_L), "press 8", "release 8", release(XK_Super_L)}));

    key(XK_Control_R, true);
    key(XK_Alt_L, true);
    tap(XK_t);
    ASSERT_TRUE(fired_.wait("tr"));
    key(XK_Alt_L, false);
    key(XK_Control_R, false);
    EXPECT_EQ(received(), (std::vector<std::string>{press(XK_Control_R), press(XK_Alt_L), release(XK_Alt_L),
                                                    release(XK_Control_R)}));
    tap(XK_Num_Lock);
    received();
}

TEST_F(X11Hotkeys, CombinationGrabbedByAnotherClientIsAnError) {
    // Другой клиент уже держит F9.
    XGrabKey(xt_, kc(XK_F9), 0, DefaultRootWindow(xt_), False, GrabModeAsync, GrabModeAsync);
    XSync(xt_, False);
    try {
        mgr_.bind("f9", fired_.act("f9"), nullptr);
        ADD_FAILURE() << "занятое сочетание привязалось";
    } catch (const HotkeyError& e) {
        EXPECT_STREQ(e.what(), "сочетание занято другой программой");
    }
    mgr_.bind("f8", fired_.act("f8"), nullptr);
    ASSERT_EQ(mgr_.start(), "");
    tap(XK_F8);
    EXPECT_TRUE(fired_.wait("f8"));
    EXPECT_EQ(received(), std::vector<std::string>{}) << "F8 проглочена целиком";
    XUngrabKey(xt_, kc(XK_F9), 0, DefaultRootWindow(xt_));
    XSync(xt_, False);
    // Снятый чужой захват больше не мешает.
    mgr_.bind("f9", fired_.act("f9"), nullptr);
    tap(XK_F9);
    EXPECT_TRUE(fired_.wait("f9"));
}

TEST_F(X11Hotkeys, SuspendLetsKeysThrough) {
    mgr_.bind("f8", fired_.act("f8"), nullptr);
    ASSERT_EQ(mgr_.start(), "");
    mgr_.suspend();
    tap(XK_F8);
    EXPECT_EQ(received(), (std::vector<std::string>{press(XK_F8), release(XK_F8)}));
    mgr_.resume();
    tap(XK_F8);
    EXPECT_TRUE(fired_.wait("f8"));
    EXPECT_EQ(received(), std::vector<std::string>{});
    EXPECT_EQ(fired_.count("f8"), 1u);
}

// Что система считает нажатым: по этому списку забываются клавиши, чьё
// отпускание перехват не увидел.
TEST_F(X11Hotkeys, KeysDownFollowsTheServer) {
    auto hook = platform::make_keyboard_hook();
    ASSERT_EQ(hook->start([](const platform::KeyEvent&) { return false; }), "");
    int shift = kc(XK_Shift_L) - 8, a = kc(XK_a) - 8;
    key(XK_Shift_L, true);
    key(XK_a, true);
    auto down = hook->keys_down();
    EXPECT_NE(std::find(down.begin(), down.end(), shift), down.end());
    EXPECT_NE(std::find(down.begin(), down.end(), a), down.end());
    key(XK_a, false);
    key(XK_Shift_L, false);
    down = hook->keys_down();
    EXPECT_EQ(std::find(down.begin(), down.end(), shift), down.end());
    EXPECT_EQ(std::find(down.begin(), down.end(), a), down.end());
    received();
}

// Так перехват нужен панели: отдельные клавиши при любых модификаторах.
TEST_F(X11Hotkeys, SingleKeysGrabbedWithAnyModifiers) {
    auto hook = platform::make_keyboard_hook();
    int eq = kc(XK_equal) - 8;
    std::atomic<int> seen{0};
    ASSERT_EQ(hook->start([&](const platform::KeyEvent& ev) {
        if (ev.scan_code != eq) return false;
        ++seen;
        return true;
    }),
              "");
    ASSERT_EQ(hook->grab(1, {platform::GrabKey{{eq}}}, true), "");
    tap(XK_equal);
    key(XK_Shift_L, true);
    tap(XK_equal);
    key(XK_Shift_L, false);
    tap(XK_a);
    EXPECT_EQ(received(),
              (std::vector<std::string>{press(XK_Shift_L), release(XK_Shift_L), press(XK_a), release(XK_a)}));
    // Отпускание захваченной клавиши сервер отдаёт, не дожидаясь ответа:
    // перехват мог ещё не дойти до него.
    for (int i = 0; i < 200 && seen.load() < 4; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(seen.load(), 4);
    hook->stop();
    hook->ungrab(1);
    tap(XK_equal);
    EXPECT_EQ(received(), (std::vector<std::string>{press(XK_equal), release(XK_equal)}));
}

// Привязки, пауза и снятие из другого потока, пока пользователь печатает:
// клавиатура не должна остаться замороженной.
TEST_F(X11Hotkeys, ConcurrentChangesNeverFreezeTheKeyboard) {
    mgr_.bind("windows+alt", fired_.act("rec+"), fired_.act("rec-"));
    mgr_.bind("ctrl+alt+t", nullptr, fired_.act("tr"));
    ASSERT_EQ(mgr_.start(), "");
    std::atomic<bool> go{true};
    std::thread changer([&] {
        for (int i = 0; go; ++i) {
            switch (i % 4) {
                case 0:
                    mgr_.suspend();
                    break;
                case 1:
                    mgr_.resume();
                    break;
                case 2:
                    mgr_.bind("f8", nullptr, nullptr);
                    break;
                case 3:
                    if (i % 20 == 3) {
                        mgr_.stop();
                        mgr_.bind("windows+alt", fired_.act("rec+"), fired_.act("rec-"));
                        mgr_.bind("ctrl+alt+t", nullptr, fired_.act("tr"));
                        mgr_.start();
                    }
                    break;
            }
        }
    });
    for (int i = 0; i < 100; ++i) {
        key(XK_Super_L, true);
        key(XK_Alt_L, true);
        tap(XK_c);
        key(XK_Alt_L, false);
        key(XK_Super_L, false);
        key(XK_Control_L, true);
        key(XK_Alt_L, true);
        tap(XK_t);
        key(XK_Alt_L, false);
        key(XK_Control_L, false);
        tap(XK_F8);
    }
    go = false;
    changer.join();
    mgr_.stop();
    received();  // метка дошла — клавиатура жива
    tap(XK_a);
    EXPECT_EQ(received(), (std::vector<std::string>{press(XK_a), release(XK_a)}));
}

// Перехват, о запуске которого узнаёт тест.
class Announcing : public platform::KeyboardHook {
  public:
    Announcing(std::unique_ptr<platform::KeyboardHook> real, std::promise<void>* started)
        : real_(std::move(real)), started_(started) {}
    std::string start(platform::KeyCallback cb) override {
        auto e = real_->start(std::move(cb));
        if (started_) started_->set_value(), started_ = nullptr;
        return e;
    }
    void stop() override { real_->stop(); }
    bool running() const override { return real_->running(); }
    std::vector<int> scan_codes(const std::string& n) override { return real_->scan_codes(n); }
    std::string key_name(int sc) override { return real_->key_name(sc); }
    std::string grab(int id, const std::vector<platform::GrabKey>& k, bool any) override {
        return real_->grab(id, k, any);
    }
    void ungrab(int id) override { real_->ungrab(id); }
    std::vector<int> keys_down() override { return real_->keys_down(); }

  private:
    std::unique_ptr<platform::KeyboardHook> real_;
    std::promise<void>* started_;
};

TEST_F(X11Hotkeys, CaptureRecordsAltCtrlR) {
    std::promise<void> started;
    int made = 0;
    HotkeyManager mgr([&]() -> std::unique_ptr<platform::KeyboardHook> {
        // Первый — перехват самого менеджера, второй — для записи.
        return std::make_unique<Announcing>(platform::make_keyboard_hook(), made++ == 1 ? &started : nullptr);
    });
    auto result = std::async(std::launch::async, [&] { return mgr.capture_hotkey(10); });
    ASSERT_EQ(started.get_future().wait_for(5s), std::future_status::ready);
    key(XK_Alt_L, true);
    key(XK_Control_L, true);
    key(XK_r, true);
    key(XK_r, false);
    key(XK_Control_L, false);
    key(XK_Alt_L, false);
    EXPECT_EQ(result.get(), "ctrl+alt+r");
    // Запись только смотрит: окно получило всё.
    EXPECT_EQ(received().size(), 6u);
}

TEST_F(X11Hotkeys, EveryKeyNameRoundTripsThroughParse) {
    auto hook = platform::make_keyboard_hook();
    int named = 0;
    for (int sc = 1; sc <= 247; ++sc) {
        std::string name = hook->key_name(sc);
        if (name.empty()) continue;
        ++named;
        std::vector<ParsedKey> keys;
        EXPECT_NO_THROW(keys = mgr_.parse(name)) << name;
        if (keys.size() == 1 && !keys[0].generic) {
            EXPECT_NE(std::find(keys[0].scan_codes.begin(), keys[0].scan_codes.end(), sc),
                      keys[0].scan_codes.end())
                << name;
        }
    }
    EXPECT_GT(named, 90);
    EXPECT_EQ(hook->key_name(kc(XK_Control_R) - 8), "right ctrl");
    EXPECT_EQ(hook->key_name(kc(XK_Super_L) - 8), "left windows");
    EXPECT_EQ(hook->key_name(kc(XK_Scroll_Lock) - 8), "scroll lock");
    EXPECT_EQ(hook->key_name(kc(XK_KP_Add) - 8), "num plus");
}

}  // namespace
}  // namespace lad
