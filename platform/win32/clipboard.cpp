// Буфер обмена Win32: CF_UNICODETEXT, GetClipboardSequenceNumber и снимок
// всех форматов в памяти.
#include "platform/clipboard.h"

#include <windows.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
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

// Владельцем буфера должно быть окно: при открытии без окна EmptyClipboard
// оставляет буфер без владельца, и SetClipboardData может отказать. Окно
// только для сообщений, на время записи.
struct OknoSoobshcheniy {
    HWND w = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ~OknoSoobshcheniy() {
        if (w) DestroyWindow(w);
    }
};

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
        OknoSoobshcheniy okno;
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

    // Каждый формат в памяти (HGLOBAL); форматы с объектами GDI система
    // соберёт сама из остальных. Зарегистрированные форматы — по имени.
    ClipSnimok snapshot() override {
        if (!otkryt()) throw std::runtime_error("буфер обмена занят другой программой");
        ClipSnimok s;
        size_t vsego = 0;
        for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f)) {
            if (gdi_format(f)) continue;
            HANDLE h = GetClipboardData(f);
            if (!h) continue;
            SIZE_T n = GlobalSize(h);
            const void* p = GlobalLock(h);
            if (!p) continue;
            if (n <= (32u << 20) && vsego + n <= (64u << 20)) {
                vsego += n;
                s.vidy.push_back({imya_formata(f), "", 8, std::string(static_cast<const char*>(p), n)});
            }
            GlobalUnlock(h);
        }
        CloseClipboard();
        return s;
    }

    void restore(const ClipSnimok& snimok) override {
        OknoSoobshcheniy okno;
        if (!otkryt(okno.w)) throw std::runtime_error("буфер обмена занят другой программой");
        EmptyClipboard();
        for (const auto& v : snimok.vidy) {
            UINT f = nomer_formata(v.imya);
            if (!f) continue;
            HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, v.dannye.size() ? v.dannye.size() : 1);
            if (!h) continue;
            void* p = GlobalLock(h);
            std::memcpy(p, v.dannye.data(), v.dannye.size());
            GlobalUnlock(h);
            if (!SetClipboardData(f, h)) GlobalFree(h);
        }
        CloseClipboard();
    }

  private:
    static bool gdi_format(UINT f) {
        return f == CF_BITMAP || f == CF_METAFILEPICT || f == CF_PALETTE || f == CF_ENHMETAFILE ||
               f == CF_DSPBITMAP || f == CF_DSPMETAFILEPICT || f == CF_DSPENHMETAFILE ||
               f == CF_OWNERDISPLAY || (f >= CF_GDIOBJFIRST && f <= CF_GDIOBJLAST);
    }
    static std::string imya_formata(UINT f) {
        if (f >= 0xC000) {
            wchar_t buf[256];
            int n = GetClipboardFormatNameW(f, buf, 256);
            if (n > 0) return v_utf8(buf, static_cast<size_t>(n));
        }
        return "#" + std::to_string(f);
    }
    static UINT nomer_formata(const std::string& imya) {
        if (imya.size() > 1 && imya[0] == '#') return static_cast<UINT>(std::stoul(imya.substr(1)));
        std::wstring w = v_utf16(imya);
        return RegisterClipboardFormatW(w.c_str());
    }
};

}  // namespace

std::unique_ptr<Clipboard> make_clipboard() {
    return std::make_unique<Win32Clipboard>();
}

}  // namespace lad::platform
