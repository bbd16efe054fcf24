// Перехват клавиатуры в Windows: низкоуровневый хук WH_KEYBOARD_LL на своём
// потоке с циклом сообщений. Ответ 1 из хука глотает событие; захваты
// сочетаний не нужны — хук и так видит и может проглотить любую клавишу.
// Скан-код расширенной клавиши несёт признак 0xE000 (правый Ctrl — 0xE01D),
// чтобы левая и правая клавиши не сливались.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/keyboard.h"

namespace lad::platform {
namespace {

struct VkName {
    UINT vk;
    const char* name;
};

constexpr VkName NAMED[] = {
    {VK_SPACE, "space"},
    {VK_RETURN, "enter"},
    {VK_ESCAPE, "esc"},
    {VK_BACK, "backspace"},
    {VK_TAB, "tab"},
    {VK_CAPITAL, "caps lock"},
    {VK_NUMLOCK, "num lock"},
    {VK_SCROLL, "scroll lock"},
    {VK_SNAPSHOT, "print screen"},
    {VK_PAUSE, "pause"},
    {VK_INSERT, "insert"},
    {VK_DELETE, "delete"},
    {VK_HOME, "home"},
    {VK_END, "end"},
    {VK_PRIOR, "page up"},
    {VK_NEXT, "page down"},
    {VK_UP, "up"},
    {VK_DOWN, "down"},
    {VK_LEFT, "left"},
    {VK_RIGHT, "right"},
    {VK_APPS, "context menu"},
    {VK_LCONTROL, "left ctrl"},
    {VK_RCONTROL, "right ctrl"},
    {VK_LSHIFT, "left shift"},
    {VK_RSHIFT, "right shift"},
    {VK_LMENU, "left alt"},
    {VK_RMENU, "right alt"},
    {VK_LWIN, "left windows"},
    {VK_RWIN, "right windows"},
    {VK_NUMPAD0, "num 0"},
    {VK_NUMPAD1, "num 1"},
    {VK_NUMPAD2, "num 2"},
    {VK_NUMPAD3, "num 3"},
    {VK_NUMPAD4, "num 4"},
    {VK_NUMPAD5, "num 5"},
    {VK_NUMPAD6, "num 6"},
    {VK_NUMPAD7, "num 7"},
    {VK_NUMPAD8, "num 8"},
    {VK_NUMPAD9, "num 9"},
    {VK_DECIMAL, "num ."},
    {VK_ADD, "num plus"},
    {VK_SUBTRACT, "num minus"},
    {VK_MULTIPLY, "num *"},
    {VK_DIVIDE, "num /"},
};

// Клавиши цифрового блока без NumLock приходят как стрелки и Home/End, но
// без признака расширенной клавиши.
constexpr VkName KEYPAD_NAV[] = {
    {VK_INSERT, "num 0"}, {VK_END, "num 1"},   {VK_DOWN, "num 2"},   {VK_NEXT, "num 3"},
    {VK_LEFT, "num 4"},   {VK_CLEAR, "num 5"}, {VK_RIGHT, "num 6"},  {VK_HOME, "num 7"},
    {VK_UP, "num 8"},     {VK_PRIOR, "num 9"}, {VK_DELETE, "num ."},
};

std::string utf8(wchar_t c) {
    std::string out;
    auto u = static_cast<unsigned>(c);
    if (u < 0x80) {
        out += char(u);
    } else if (u < 0x800) {
        out += char(0xC0 | (u >> 6));
        out += char(0x80 | (u & 0x3F));
    } else {
        out += char(0xE0 | (u >> 12));
        out += char(0x80 | ((u >> 6) & 0x3F));
        out += char(0x80 | (u & 0x3F));
    }
    return out;
}

// Один символ UTF-8 → UTF-16; 0 — не один символ из основной плоскости.
wchar_t single_char(const std::string& s) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.size() == 1 && b(0) < 0x80) return wchar_t(b(0));
    if (s.size() == 2 && (b(0) & 0xE0) == 0xC0) return wchar_t(((b(0) & 0x1F) << 6) | (b(1) & 0x3F));
    if (s.size() == 3 && (b(0) & 0xF0) == 0xE0)
        return wchar_t(((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F));
    return 0;
}

std::string char_name(wchar_t c) {
    if (c == 0 || c == L'+') return "";  // «+» разделяет части сочетания
    wchar_t buf[2] = {c, 0};
    CharLowerBuffW(buf, 1);
    return utf8(buf[0]);
}

std::string vk_name(UINT vk, bool extended) {
    if (vk == VK_RETURN && extended) return "num enter";
    if (!extended)
        for (const auto& r : KEYPAD_NAV)
            if (r.vk == vk) return r.name;
    for (const auto& r : NAMED)
        if (r.vk == vk) return r.name;
    if (vk >= VK_F1 && vk <= VK_F24) return "f" + std::to_string(vk - VK_F1 + 1);
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return char_name(wchar_t(vk));
    UINT ch = MapVirtualKeyW(vk, MAPVK_VK_TO_CHAR) & 0x7FFF;  // старший бит — «мёртвая» клавиша
    return char_name(wchar_t(ch));
}

// Pause и NumLock делят скан-код 0x45. Перехват видит Pause как 0x45 без
// признака расширенной клавиши, а NumLock — с ним, хотя MapVirtualKeyW даёт
// Pause 0xE11D (его последовательность E1 1D 45), а NumLock — 0x45. Свести
// приставку 0xE1 к 0xE000 значило бы сделать Pause правым Ctrl (0xE01D).
constexpr int SC_PAUSE = 0x45;
constexpr int SC_NUMLOCK = 0xE045;

int scan_of(UINT vk, HKL hkl = nullptr) {
    if (vk == VK_PAUSE) return SC_PAUSE;
    if (vk == VK_NUMLOCK) return SC_NUMLOCK;
    UINT sc = hkl ? MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC_EX, hkl) : MapVirtualKeyW(vk, MAPVK_VK_TO_VSC_EX);
    if ((sc & 0xFF00) == 0xE000) return int(0xE000 | (sc & 0xFF));
    if (sc & 0xFF00) return 0;  // другой приставки у клавиш нет
    return int(sc);
}

class Win32Keyboard;
thread_local Win32Keyboard* tl_self = nullptr;

class Win32Keyboard final : public KeyboardHook {
  public:
    ~Win32Keyboard() override { stop_thread(); }

    std::string start(KeyCallback cb) override {
        auto novyi = std::make_shared<const KeyCallback>(std::move(cb));
        {
            std::lock_guard lock(cb_mu_);
            cb_ = std::move(novyi);
        }
        std::unique_lock lock(life_mu_);
        if (alive_) {
            running_ = true;
            return "";
        }
        if (thread_.joinable()) {
            // Поток, снятый из своего же обработчика, ещё может доживать.
            if (GetCurrentThreadId() == thread_id_)
                return "перехват нельзя поставить заново из его обработчика";
            std::thread staryi = std::move(thread_);
            lock.unlock();
            staryi.join();
            lock.lock();
        }
        ready_ = false;
        error_.clear();
        thread_ = std::thread([this] { run(); });
        life_cv_.wait(lock, [&] { return ready_; });
        running_ = error_.empty();
        return error_;
    }

    void stop() override {
        {
            std::lock_guard lock(cb_mu_);
            cb_.reset();
        }
        running_ = false;
        stop_thread();
    }

    bool running() const override { return running_; }

    std::vector<int> scan_codes(const std::string& name) override {
        std::vector<int> out;
        auto add = [&](int sc) {
            if (sc && std::find(out.begin(), out.end(), sc) == out.end()) out.push_back(sc);
        };
        if (name == "num enter") add(0xE01C);
        for (const auto& r : KEYPAD_NAV)
            if (name == r.name) add(scan_of(r.vk) & 0xFF);
        for (const auto& r : NAMED)
            if (name == r.name) add(scan_of(r.vk));
        for (UINT vk = VK_F1; vk <= VK_F24; ++vk)
            if (name == "f" + std::to_string(vk - VK_F1 + 1)) add(scan_of(vk));
        if (wchar_t c = single_char(name)) {
            HKL layouts[16];
            int n = GetKeyboardLayoutList(16, layouts);
            if (n <= 0) layouts[0] = GetKeyboardLayout(0), n = 1;
            wchar_t up[2] = {c, 0};
            CharUpperBuffW(up, 1);
            for (int i = 0; i < n; ++i)
                for (wchar_t ch : {c, up[0]}) {
                    SHORT r = VkKeyScanExW(ch, layouts[i]);
                    if (r != -1) add(scan_of(UINT(r & 0xFF), layouts[i]));
                }
        }
        return out;
    }

    std::string key_name(int scan_code) override {
        if (scan_code == SC_PAUSE) return "pause";
        if (scan_code == SC_NUMLOCK) return "num lock";
        bool ext = (scan_code & 0xE000) == 0xE000;
        UINT vk = MapVirtualKeyW(UINT(ext ? (0xE000 | (scan_code & 0xFF)) : scan_code), MAPVK_VSC_TO_VK_EX);
        return vk ? vk_name(vk, ext) : "";
    }

    std::string grab(int, const std::vector<GrabKey>&, bool) override { return ""; }
    void ungrab(int) override {}

    std::vector<int> keys_down() override {
        std::vector<int> out;
        for (UINT vk = 8; vk < 255; ++vk) {
            if (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU) continue;  // есть левый и правый
            if (!(GetAsyncKeyState(int(vk)) & 0x8000)) continue;
            int sc = scan_of(vk);
            if (sc) out.push_back(sc);
            // Та же клавиша цифрового блока без NumLock.
            for (const auto& r : KEYPAD_NAV)
                if (r.vk == vk) out.push_back(sc & 0xFF);
        }
        return out;
    }

    // На потоке хука.
    bool deliver(const KBDLLHOOKSTRUCT& k, bool down) {
        bool ext = (k.flags & LLKHF_EXTENDED) != 0;
        int sc = int(k.scanCode & 0xFF);
        if (sc && ext) sc |= 0xE000;
        if (k.vkCode == 0xFF) sc = 0;  // пустышка программы
        KeyEvent ev{sc, vk_name(k.vkCode, ext), down};
        std::lock_guard lock(cb_mu_);
        // Своя ссылка: stop или start из самого обработчика не разрушают
        // его, пока он работает.
        auto cb = cb_;
        return cb && *cb && (*cb)(ev);
    }

  private:
    static LRESULT CALLBACK proc(int code, WPARAM wp, LPARAM lp) {
        if (code == HC_ACTION && tl_self) {
            const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lp);
            bool down = wp == WM_KEYDOWN || wp == WM_SYSKEYDOWN;
            if (tl_self->deliver(*k, down)) return 1;
        }
        return CallNextHookEx(nullptr, code, wp, lp);
    }

    void run() {
        tl_self = this;
        MSG msg;
        PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // очередь сообщений потока
        HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, proc, GetModuleHandleW(nullptr), 0);
        {
            std::lock_guard lock(life_mu_);
            if (!hook)
                error_ =
                    "не удалось поставить перехват клавиатуры (код " + std::to_string(GetLastError()) + ")";
            thread_id_ = GetCurrentThreadId();
            alive_ = hook != nullptr;
            ready_ = true;
            life_cv_.notify_all();
        }
        if (!hook) return;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        UnhookWindowsHookEx(hook);  // ошибка снятия не важна
        std::lock_guard lock(life_mu_);
        alive_ = false;
    }

    void stop_thread() {
        std::unique_lock lock(life_mu_);
        if (!thread_.joinable()) return;
        if (GetCurrentThreadId() == thread_id_) {
            // Из самого хука: поток закончится сам, а следующий start
            // дождётся его и поставит новый.
            PostQuitMessage(0);
            alive_ = false;
            return;
        }
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        lock.unlock();
        thread_.join();
    }

    std::recursive_mutex cb_mu_;  // stop можно звать и из обработчика
    std::shared_ptr<const KeyCallback> cb_;
    std::atomic<bool> running_{false};

    std::mutex life_mu_;
    std::condition_variable life_cv_;
    std::thread thread_;
    DWORD thread_id_ = 0;
    bool ready_ = false;
    bool alive_ = false;
    std::string error_;
};

}  // namespace

std::unique_ptr<KeyboardHook> make_keyboard_hook() {
    return std::make_unique<Win32Keyboard>();
}

}  // namespace lad::platform
