// Мышь на Win32: асинхронное состояние кнопок, курсор, окно под
// точкой и его корневой предок, владелец окна по идентификатору процесса.
#include <windows.h>

#include "platform/pointer.h"
#include "platform/win32/okno_id.h"

namespace lad::platform {
namespace {

// Старший бит асинхронного состояния: кнопка зажата сейчас.
bool zazhata(int vk) {
    return (GetAsyncKeyState(vk) & 0x8000) != 0;
}

class Win32Pointer final : public Pointer {
  public:
    bool left_button_held() override { return zazhata(VK_LBUTTON); }
    bool right_button_held() override { return zazhata(VK_RBUTTON); }
    bool middle_button_held() override { return zazhata(VK_MBUTTON); }

    bool position(int& x, int& y) override {
        POINT p{};
        if (!GetCursorPos(&p)) return false;
        x = p.x;
        y = p.y;
        return true;
    }

    WindowId root_window_at(int x, int y) override {
        POINT p{x, y};
        HWND h = WindowFromPoint(p);
        if (!h) return 0;
        HWND root = GetAncestor(h, GA_ROOT);
        return as_id(root ? root : h);
    }

    WindowId root_of(WindowId w) override {
        HWND h = as_hwnd(w);
        if (!h || !IsWindow(h)) return 0;
        HWND root = GetAncestor(h, GA_ROOT);
        return as_id(root ? root : h);
    }

    bool is_own_window(WindowId w) override {
        HWND h = as_hwnd(w);
        if (!h) return false;
        DWORD pid = 0;
        if (!GetWindowThreadProcessId(h, &pid) || pid == 0) return false;
        return pid == GetCurrentProcessId();
    }
};

}  // namespace

std::unique_ptr<Pointer> make_pointer() {
    return std::make_unique<Win32Pointer>();
}

}  // namespace lad::platform
