// Буфер обмена Win32: CF_UNICODETEXT и GetClipboardSequenceNumber.
#include "platform/clipboard.h"

#include <windows.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "platform/win32/utf16.h"

namespace lad::platform {
namespace {

std::string v_utf8(const wchar_t* w, size_t len) {
    if (len == 0) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), s.data(), n, nullptr, nullptr);
    return s;
}

// Буфер бывает занят другой программой: несколько попыток открыть.
bool otkryt(HWND w = nullptr) {
    for (int i = 0; i < 10; ++i) {
        if (OpenClipboard(w)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class Win32Clipboard final : public Clipboard {
  public:
    void set_text(const std::string& utf8) override {
        std::wstring w = v_utf16(utf8);
        // Перевод строки Windows — CR LF.
        std::wstring crlf;
        for (size_t i = 0; i < w.size(); ++i) {
            if (w[i] == L'\n' && (i == 0 || w[i - 1] != L'\r')) crlf += L'\r';
            crlf += w[i];
        }
        // Владельцем буфера должно быть окно: при открытии без окна
        // EmptyClipboard оставляет буфер без владельца, и SetClipboardData
        // может отказать. Окно только для сообщений, на время записи.
        struct Okno {
            HWND w =
                CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
            ~Okno() {
                if (w) DestroyWindow(w);
            }
        } okno;
        if (!otkryt(okno.w)) throw std::runtime_error("буфер обмена занят другой программой");
        EmptyClipboard();
        size_t bytes = (crlf.size() + 1) * sizeof(wchar_t);
        HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes);
        if (!h) {
            CloseClipboard();
            throw std::runtime_error("не хватило памяти для буфера обмена");
        }
        void* p = GlobalLock(h);
        std::memcpy(p, crlf.c_str(), bytes);
        GlobalUnlock(h);
        if (!SetClipboardData(CF_UNICODETEXT, h)) {
            GlobalFree(h);
            CloseClipboard();
            throw std::runtime_error("система не приняла текст в буфер обмена");
        }
        CloseClipboard();
    }

    std::optional<std::string> get_text() override {
        if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::nullopt;
        if (!otkryt()) throw std::runtime_error("буфер обмена занят другой программой");
        std::optional<std::string> r;
        HANDLE h = GetClipboardData(CF_UNICODETEXT);
        if (h) {
            const auto* p = static_cast<const wchar_t*>(GlobalLock(h));
            if (p) {
                size_t cap = GlobalSize(h) / sizeof(wchar_t);
                size_t len = 0;
                while (len < cap && p[len]) ++len;
                std::wstring w(p, len);
                GlobalUnlock(h);
                std::wstring lf;
                for (size_t i = 0; i < w.size(); ++i)
                    if (!(w[i] == L'\r' && i + 1 < w.size() && w[i + 1] == L'\n')) lf += w[i];
                r = v_utf8(lf.data(), lf.size());
            }
        }
        CloseClipboard();
        return r;
    }

    std::uint64_t change_count() override { return GetClipboardSequenceNumber(); }
};

}  // namespace

std::unique_ptr<Clipboard> make_clipboard() {
    return std::make_unique<Win32Clipboard>();
}

}  // namespace lad::platform
