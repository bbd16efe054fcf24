// Окно панели на Win32: стиль «не активировать» и окно-инструмент, область
// со скруглёнными углами, подъём поверх с обходом стопки окон (панель встаёт
// прямо над панелью задач, если та сама поверх всех), плотность точек окна и
// системы. Каждый вызов Windows защищён: ошибка — false или 0.
#include <windows.h>

#include <cwchar>
#include <string>

#include "platform/okno_paneli.h"
#include "platform/win32/okno_id.h"

namespace lad::platform {
namespace {

bool oshibka(std::string* err, const char* chto) {
    if (err) *err = std::string(chto) + " (код " + std::to_string(GetLastError()) + ")";
    return false;
}

bool panel_zadach(HWND h) {
    wchar_t cls[65] = {};
    if (!GetClassNameW(h, cls, 64)) return false;
    return std::wcscmp(cls, L"Shell_TrayWnd") == 0 || std::wcscmp(cls, L"Shell_SecondaryTrayWnd") == 0;
}

bool poverh_vseh(HWND h) {
    return (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

class Win32OknoPaneli final : public OknoPaneli {
  public:
    WindowId verhnee(WindowId vnutrennee) override {
        HWND h = as_hwnd(vnutrennee);
        if (!h || !IsWindow(h)) return 0;
        HWND p = GetParent(h);
        return as_id(p ? p : h);
    }

    bool ne_aktiviruemoe(WindowId w, std::string* err) override {
        HWND h = as_hwnd(w);
        if (!h) return oshibka(err, "нет окна");
        SetLastError(0);
        LONG ex = GetWindowLongW(h, GWL_EXSTYLE);
        if (!ex && GetLastError()) return oshibka(err, "GetWindowLongW");
        SetLastError(0);
        if (!SetWindowLongW(h, GWL_EXSTYLE, ex | WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW) && GetLastError())
            return oshibka(err, "SetWindowLongW");
        return true;
    }

    bool skruglit(WindowId w, int shirina, int vysota, int r, std::string* err) override {
        HWND h = as_hwnd(w);
        if (!h) return oshibka(err, "нет окна");
        HRGN rgn = CreateRoundRectRgn(0, 0, shirina + 1, vysota + 1, 2 * r, 2 * r);
        if (!rgn) return oshibka(err, "CreateRoundRectRgn");
        if (!SetWindowRgn(h, rgn, TRUE)) {
            DeleteObject(rgn);
            return oshibka(err, "SetWindowRgn");
        }
        return true;  // область теперь принадлежит окну
    }

    void podnyat(WindowId w) override {
        HWND panel = as_hwnd(w);
        if (!panel) return;
        const UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
        SetWindowPos(panel, HWND_TOPMOST, 0, 0, 0, 0, flags);
        // Стопка сверху до первой панели задач; решает pod_kem_vstat.
        std::vector<OknoStopki> stopka;
        HWND h = GetTopWindow(nullptr);
        for (int i = 0; h && i < 4000; ++i, h = GetWindow(h, GW_HWNDNEXT)) {
            const bool pz = panel_zadach(h);
            stopka.push_back({as_id(h), IsWindowVisible(h) != FALSE, pz, poverh_vseh(h)});
            if (pz) break;
        }
        if (WindowId pod = pod_kem_vstat(w, stopka)) SetWindowPos(panel, as_hwnd(pod), 0, 0, 0, 0, flags);
    }

    bool pokazano(WindowId w) override {
        HWND h = as_hwnd(w);
        return h && IsWindowVisible(h);
    }

    std::optional<Pryamougolnik> mesto(WindowId w) override {
        RECT r{};
        if (!GetWindowRect(as_hwnd(w), &r)) return std::nullopt;
        return Pryamougolnik{r.left, r.top, r.right - r.left, r.bottom - r.top};
    }

    WindowId okno_v_tochke(int x, int y) override {
        HWND h = WindowFromPoint(POINT{x, y});
        // Не дальше трёх шагов к родителю: так точка узнаёт панель сквозь её детей.
        for (int i = 0; h && i < 3; ++i) {
            HWND p = GetParent(h);
            if (!p) break;
            h = p;
        }
        return as_id(h);
    }

    bool chuzhoy_polnoekrannyi_sverhu(WindowId) override { return false; }

    int dpi_okna(WindowId w) override {
        using Fn = UINT(WINAPI*)(HWND);
        static Fn fn = reinterpret_cast<Fn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
        return fn && w ? static_cast<int>(fn(as_hwnd(w))) : 0;
    }

    int dpi_sistemy() override {
        using Fn = UINT(WINAPI*)();
        static Fn fn = reinterpret_cast<Fn>(
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForSystem")));
        if (fn) return static_cast<int>(fn());
        HDC dc = GetDC(nullptr);
        if (!dc) return 0;
        int dpi = GetDeviceCaps(dc, LOGPIXELSX);
        ReleaseDC(nullptr, dc);
        return dpi;
    }
};

}  // namespace

std::unique_ptr<OknoPaneli> make_okno_paneli() {
    return std::make_unique<Win32OknoPaneli>();
}

}  // namespace lad::platform
