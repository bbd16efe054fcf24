// Экраны на Win32: мониторы (EnumDisplayMonitors, полный прямоугольник
// rcMonitor), главный по MONITORINFOF_PRIMARY, общий экран из метрик системы.
#include <windows.h>

#include "platform/ekrany.h"

namespace lad::platform {
namespace {

BOOL CALLBACK na_monitor(HMONITOR m, HDC, LPRECT, LPARAM data) {
    auto* e = reinterpret_cast<Ekrany*>(data);
    MONITORINFO mi{};
    mi.cbSize = sizeof mi;
    if (GetMonitorInfoW(m, &mi)) {
        const RECT& r = mi.rcMonitor;
        if (mi.dwFlags & MONITORINFOF_PRIMARY) e->glavnyi = static_cast<int>(e->monitory.size());
        e->monitory.push_back({r.left, r.top, r.right - r.left, r.bottom - r.top});
    }
    return TRUE;
}

class Win32Ekrany final : public EkranyIstochnik {
  public:
    Ekrany ekrany() override {
        Ekrany e;
        EnumDisplayMonitors(nullptr, nullptr, na_monitor, reinterpret_cast<LPARAM>(&e));
        e.virtualnyi = {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
                        GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
        if (e.virtualnyi.w <= 0 || e.virtualnyi.h <= 0) e.virtualnyi = obshchiy(e.monitory);
        return e;
    }
};

}  // namespace

std::unique_ptr<EkranyIstochnik> make_ekrany() {
    return std::make_unique<Win32Ekrany>();
}

}  // namespace lad::platform
