// Окна Win32: окно переднего плана, класс и заголовок, сведения потока окна
// (GetGUIThreadInfo), подъём окна, окно под точкой, мышь через SendInput.
#include "platform/okna_sistemy.h"

#include <windows.h>

namespace lad::platform {
namespace {

HWND h(WindowId w) {
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(w));
}
WindowId id(HWND w) {
    return static_cast<WindowId>(reinterpret_cast<uintptr_t>(w));
}

std::string v_utf8(const wchar_t* w, int len) {
    if (len <= 0) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w, len, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, len, s.data(), n, nullptr, nullptr);
    return s;
}

class Win32Okna final : public OknaSistemy {
  public:
    WindowId foreground() override { return id(GetForegroundWindow()); }

    bool exists(WindowId w) override { return w && IsWindow(h(w)); }

    std::string title(WindowId w) override {
        wchar_t buf[512];
        int n = GetWindowTextW(h(w), buf, 512);
        return v_utf8(buf, n);
    }

    std::string class_name(WindowId w) override {
        wchar_t buf[65];
        int n = GetClassNameW(h(w), buf, 65);
        return v_utf8(buf, n);
    }

    bool desktop_or_taskbar(WindowId w) override {
        wchar_t buf[65];
        int n = GetClassNameW(h(w), buf, 65);
        if (n <= 0) return false;
        std::wstring c(buf, static_cast<size_t>(n));
        return c == L"Progman" || c == L"WorkerW" || c == L"Shell_TrayWnd" || c == L"Shell_SecondaryTrayWnd";
    }

    bool is_own(WindowId w) override {
        DWORD pid = 0;
        if (!GetWindowThreadProcessId(h(w), &pid)) return false;
        return pid == GetCurrentProcessId();
    }

    GuiThreadInfo gui_thread_info(WindowId w) override {
        GuiThreadInfo r;
        DWORD tid = GetWindowThreadProcessId(h(w), nullptr);
        if (!tid) return r;
        GUITHREADINFO gi{};
        gi.cbSize = sizeof(gi);
        if (!GetGUIThreadInfo(tid, &gi)) return r;
        r.ok = true;
        r.has_focus = gi.hwndFocus != nullptr;
        if (gi.hwndCaret) {
            POINT p{gi.rcCaret.left, gi.rcCaret.bottom};
            if (ClientToScreen(gi.hwndCaret, &p)) r.caret = Point{p.x, p.y};
        }
        return r;
    }

    bool activate(WindowId w) override {
        if (!IsWindow(h(w))) return false;
        if (IsIconic(h(w))) ShowWindow(h(w), SW_RESTORE);
        if (SetForegroundWindow(h(w))) return true;
        // Система отдаёт передний план тому, от кого было последнее событие
        // ввода: пустая клавиша (255, без скан-кода) делает им нас.
        INPUT in[2] = {};
        for (auto& i : in) {
            i.type = INPUT_KEYBOARD;
            i.ki.wVk = 255;
        }
        in[1].ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(2, in, sizeof(INPUT));
        return SetForegroundWindow(h(w)) != 0;
    }

    WindowId window_at(Point p) override {
        HWND w = WindowFromPoint(POINT{p.x, p.y});
        if (!w) return 0;
        HWND root = GetAncestor(w, GA_ROOT);
        return id(root ? root : w);
    }

    std::optional<Point> pointer() override {
        POINT p;
        if (!GetCursorPos(&p)) return std::nullopt;
        return Point{p.x, p.y};
    }

    void move_pointer(Point p) override { SetCursorPos(p.x, p.y); }

    void left_button(bool down) override {
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP;
        SendInput(1, &in, sizeof(INPUT));
    }
};

}  // namespace

std::unique_ptr<OknaSistemy> make_okna_sistemy() {
    return std::make_unique<Win32Okna>();
}

}  // namespace lad::platform
