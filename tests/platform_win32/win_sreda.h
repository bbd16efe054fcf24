// Общее для тестов слоя Win32: распознать Wine, подождать событие, качая
// сообщения своего потока (окна теста живут на нём).
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

namespace lad::win_test {

// Тесты идут и под Wine, и под настоящей Windows; где Wine ведёт себя
// иначе, тест пропускает проверку с причиной.
inline bool pod_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Обрабатывает сообщения потока, пока cond не станет истинным или не выйдет
// срок; возвращает cond().
inline bool zhdat(const std::function<bool()>& cond,
                  std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!cond()) {
        if (std::chrono::steady_clock::now() >= end) return cond();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    return true;
}

// Окно верхнего уровня поверх прочих с полем ввода EDIT внутри, на потоке,
// который его создал. Класс свой: STATIC прозрачен для WindowFromPoint
// (HTTRANSPARENT).
inline constexpr const wchar_t* KLASS_OKNA = L"LadProbaOkon";

struct ProbnoeOkno {
    HWND okno = nullptr;
    HWND pole = nullptr;

    ProbnoeOkno(const wchar_t* title, RECT r) {
        static ATOM klass = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = KLASS_OKNA;
            return RegisterClassW(&wc);
        }();
        if (!klass) return;
        okno = CreateWindowExW(WS_EX_TOPMOST, KLASS_OKNA, title, WS_POPUP | WS_VISIBLE, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        if (okno)
            pole = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE, 5, 5, 100, 30, okno, nullptr,
                                   nullptr, nullptr);
    }
    ~ProbnoeOkno() { zakryt(); }
    ProbnoeOkno(const ProbnoeOkno&) = delete;
    ProbnoeOkno& operator=(const ProbnoeOkno&) = delete;

    void zakryt() {
        if (okno) DestroyWindow(okno);
        okno = pole = nullptr;
    }
};

inline std::wstring shirokaya(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
    std::wstring w(std::size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
    return w;
}

}  // namespace lad::win_test
