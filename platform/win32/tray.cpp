// Windows: значок области уведомлений панели задач (Shell_NotifyIconW) в
// своём потоке со скрытым окном верхнего уровня: окну только для сообщений
// не приходит TaskbarCreated, по которому значок возвращается после
// перезапуска Проводника.
#include <windows.h>
// shellapi.h — только после windows.h.
#include <shellapi.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/tray.h"
#include "platform/win32/menyu_znachka.h"
#include "platform/win32/utf16.h"

namespace lad::platform {

std::wstring obrezat_utf16(const std::wstring& s, size_t max) {
    if (s.size() <= max) return s;
    size_t n = max;
    // Не рвать суррогатную пару: старшая половина без младшей — не знак.
    if (n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) --n;
    return s.substr(0, n);
}

std::wstring tekst_menyu(const std::string& tekst) {
    std::wstring w;
    for (wchar_t c : v_utf16(tekst)) {
        w += c;
        if (c == L'&') w += L'&';  // иначе «&» — метка клавиши
    }
    return w;
}

HMENU sobrat_menyu(const Menyu& m, std::vector<std::function<void()>>& deystviya) {
    HMENU h = CreatePopupMenu();
    for (const PunktMenyu& p : m) {
        if (p.vid == PunktMenyu::Vid::RAZDELITEL) {
            AppendMenuW(h, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        std::wstring t = tekst_menyu(p.tekst);
        UINT flagi = MF_STRING | (p.dostupen && p.vid != PunktMenyu::Vid::TEKST ? 0 : MF_GRAYED) |
                     (p.otmechen ? MF_CHECKED : 0);
        if (p.vid == PunktMenyu::Vid::PODMENYU) {
            AppendMenuW(h, flagi | MF_POPUP, reinterpret_cast<UINT_PTR>(sobrat_menyu(p.deti, deystviya)),
                        t.c_str());
            continue;
        }
        deystviya.push_back(p.deystvie);
        const UINT id = static_cast<UINT>(deystviya.size());  // 0 — «ничего не выбрано»
        AppendMenuW(h, flagi, id, t.c_str());
        if (p.vid == PunktMenyu::Vid::RADIO) {
            MENUITEMINFOW mi{};
            mi.cbSize = sizeof mi;
            mi.fMask = MIIM_FTYPE;
            mi.fType = MFT_STRING | MFT_RADIOCHECK;
            SetMenuItemInfoW(h, id, FALSE, &mi);
        }
        if (p.po_umolchaniyu) SetMenuDefaultItem(h, id, FALSE);
    }
    return h;
}

namespace {

constexpr UINT WM_ZNACHOK = WM_APP + 1;  // сообщения значка от оболочки
constexpr UINT WM_RABOTA = WM_APP + 2;   // очередь из других потоков
constexpr const wchar_t* KLASS = L"LadoslovZnachok";

HICON sdelat_ikonku(const KartinkaRgba& k) {
    if (k.w <= 0 || k.h <= 0 || k.rgba.size() < static_cast<size_t>(k.w) * k.h * 4) return nullptr;
    BITMAPV5HEADER bh{};
    bh.bV5Size = sizeof bh;
    bh.bV5Width = k.w;
    bh.bV5Height = -k.h;  // сверху вниз
    bh.bV5Planes = 1;
    bh.bV5BitCount = 32;
    bh.bV5Compression = BI_BITFIELDS;
    bh.bV5RedMask = 0x00FF0000;
    bh.bV5GreenMask = 0x0000FF00;
    bh.bV5BlueMask = 0x000000FF;
    bh.bV5AlphaMask = 0xFF000000;
    void* bity = nullptr;
    HDC dc = GetDC(nullptr);
    HBITMAP cvet =
        CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&bh), DIB_RGB_COLORS, &bity, nullptr, 0);
    ReleaseDC(nullptr, dc);
    if (!cvet) return nullptr;
    auto* p = static_cast<std::uint8_t*>(bity);
    for (size_t i = 0; i + 3 < static_cast<size_t>(k.w) * k.h * 4; i += 4) {
        p[i] = k.rgba[i + 2];
        p[i + 1] = k.rgba[i + 1];
        p[i + 2] = k.rgba[i];
        p[i + 3] = k.rgba[i + 3];
    }
    HBITMAP maska = CreateBitmap(k.w, k.h, 1, 1, nullptr);
    ICONINFO ii{};
    ii.fIcon = TRUE;
    ii.hbmMask = maska;
    ii.hbmColor = cvet;
    HICON ik = CreateIconIndirect(&ii);
    DeleteObject(maska);
    DeleteObject(cvet);
    return ik;
}

// Картинка состояния размера, ближайшего к малому значку системы.
const KartinkaRgba* blizhayshaya(const TrayStart& s, size_t nomer, int razmer) {
    const KartinkaRgba* luchshaya = nomer < s.kartinki.size() ? &s.kartinki[nomer] : nullptr;
    if (nomer < s.razmery.size())
        for (const KartinkaRgba& k : s.razmery[nomer])
            if (!luchshaya || std::abs(k.w - razmer) < std::abs(luchshaya->w - razmer)) luchshaya = &k;
    return luchshaya;
}

void kopirovat(wchar_t* kuda, size_t mesto, const std::string& tekst) {
    std::wstring w = obrezat_utf16(v_utf16(tekst), mesto - 1);
    std::copy(w.begin(), w.end(), kuda);
    kuda[w.size()] = L'\0';
}

class Win32Tray final : public Tray {
  public:
    Win32Tray() = default;
    ~Win32Tray() override {
        stop();
        dozhdatsya_potoka(potok_);
    }

    void start(TrayStart s) override {
        if (potok_.joinable()) return;
        start_ = std::move(s);
        kartinka_ = start_.kartinka;
        podskazka_ = start_.podskazka;
        potok_ = std::thread([this] { krutit(); });
        std::unique_lock lock(mu_);
        gotovo_cv_.wait(lock, [this] { return gotovo_; });
    }
    void set_kartinka(int nomer) override {
        v_potoke([this, nomer] {
            kartinka_ = nomer;
            izmenit(NIF_ICON);
        });
    }
    void set_podskazka(const std::string& tekst) override {
        v_potoke([this, tekst] {
            podskazka_ = tekst;
            izmenit(NIF_TIP | NIF_SHOWTIP);
        });
    }
    void uvedomit(const std::string& zagolovok, const std::string& tekst) override {
        v_potoke([this, zagolovok, tekst] {
            NOTIFYICONDATAW d = dannye(NIF_INFO);
            kopirovat(d.szInfoTitle, std::size(d.szInfoTitle), zagolovok);
            kopirovat(d.szInfo, std::size(d.szInfo), tekst);
            d.dwInfoFlags = NIIF_INFO;
            Shell_NotifyIconW(NIM_MODIFY, &d);
        });
    }
    void obnovit_menyu() override {
        // Меню собирается при каждом показе: между показами обновлять нечего.
    }
    void stop() override {
        v_potoke([this] { ubrat(); });
    }

  private:
    void v_potoke(std::function<void()> fn) {
        HWND w = nullptr;
        {
            std::lock_guard lock(mu_);
            if (!okno_) return;
            w = okno_;
            ochered_.push_back(std::move(fn));
        }
        if (std::this_thread::get_id() == potok_.get_id())
            razobrat();
        else
            PostMessageW(w, WM_RABOTA, 0, 0);
    }
    void razobrat() {
        for (;;) {
            std::function<void()> f;
            {
                std::lock_guard lock(mu_);
                if (ochered_.empty()) return;
                f = std::move(ochered_.front());
                ochered_.pop_front();
            }
            f();
        }
    }

    NOTIFYICONDATAW dannye(UINT flagi) {
        NOTIFYICONDATAW d{};
        d.cbSize = sizeof d;
        d.hWnd = okno_;
        d.uID = 1;
        d.uFlags = flagi;
        if (flagi & NIF_MESSAGE) d.uCallbackMessage = WM_ZNACHOK;
        if (flagi & NIF_ICON) {
            size_t n = static_cast<size_t>(std::max(0, kartinka_));
            d.hIcon = n < ikonki_.size() ? ikonki_[n] : nullptr;
        }
        if (flagi & NIF_TIP) kopirovat(d.szTip, std::size(d.szTip), podskazka_);
        return d;
    }
    void izmenit(UINT flagi) {
        if (!dobavlen_) return;
        NOTIFYICONDATAW d = dannye(flagi);
        Shell_NotifyIconW(NIM_MODIFY, &d);
    }
    void dobavit() {
        NOTIFYICONDATAW d = dannye(NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP);
        dobavlen_ = Shell_NotifyIconW(NIM_ADD, &d) != FALSE;
        d.uVersion = NOTIFYICON_VERSION_4;
        if (dobavlen_) Shell_NotifyIconW(NIM_SETVERSION, &d);
    }
    void ubrat() {
        if (dobavlen_) {
            NOTIFYICONDATAW d = dannye(0);
            Shell_NotifyIconW(NIM_DELETE, &d);  // иначе значок-призрак до наведения мыши
            dobavlen_ = false;
        }
        HWND w = nullptr;
        {
            std::lock_guard lock(mu_);
            std::swap(w, okno_);
        }
        if (w) DestroyWindow(w);
    }

    void pokazat_menyu(int x, int y) {
        if (!start_.menyu) return;
        Menyu m = start_.menyu();
        std::vector<std::function<void()>> deystviya;
        HMENU h = sobrat_menyu(m, deystviya);
        // Без переднего плана меню не закрывается щелчком мимо.
        SetForegroundWindow(okno_);
        UINT vybor = static_cast<UINT>(
            TrackPopupMenuEx(h, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, x, y, okno_, nullptr));
        PostMessageW(okno_, WM_NULL, 0, 0);
        DestroyMenu(h);
        if (vybor > 0 && vybor <= deystviya.size()) vypolnit(deystviya[vybor - 1]);
    }
    void shchelchok() {
        if (!start_.menyu) return;
        Menyu m = start_.menyu();
        const PunktMenyu* p = punkt_po_umolchaniyu(m);
        if (p && p->dostupen) vypolnit(p->deystvie);
    }
    static void vypolnit(const std::function<void()>& d) {
        if (!d) return;
        try {
            d();
        } catch (...) {
        }
    }

    static LRESULT CALLBACK okonnaya(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        auto* s = reinterpret_cast<Win32Tray*>(GetWindowLongPtrW(w, GWLP_USERDATA));
        if (msg == WM_NCCREATE) {
            s = static_cast<Win32Tray*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
            SetWindowLongPtrW(w, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(s));
        }
        if (!s) return DefWindowProcW(w, msg, wp, lp);
        if (msg == s->taskbar_created_ && msg != 0) {
            s->dobavit();  // Проводник перезапущен: значок снова
            return 0;
        }
        switch (msg) {
            case WM_RABOTA:
                s->razobrat();
                return 0;
            case WM_ZNACHOK:
                // NOTIFYICON_VERSION_4: событие — в младшем слове lParam, точка — в wParam.
                switch (LOWORD(lp)) {
                    case NIN_SELECT:
                    case NIN_KEYSELECT:
                        s->shchelchok();
                        break;
                    case WM_CONTEXTMENU:
                        s->pokazat_menyu(static_cast<short>(LOWORD(wp)), static_cast<short>(HIWORD(wp)));
                        break;
                }
                return 0;
            case WM_DESTROY:
                PostQuitMessage(0);
                return 0;
        }
        return DefWindowProcW(w, msg, wp, lp);
    }

    void krutit() {
        HINSTANCE inst = GetModuleHandleW(nullptr);
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = okonnaya;
        wc.hInstance = inst;
        wc.lpszClassName = KLASS;
        RegisterClassExW(&wc);  // второй раз — ошибка «класс уже есть», это не мешает
        taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
        const int razmer = GetSystemMetrics(SM_CXSMICON);
        for (size_t i = 0; i < std::max(start_.kartinki.size(), start_.razmery.size()); ++i) {
            const KartinkaRgba* k = blizhayshaya(start_, i, razmer);
            ikonki_.push_back(k ? sdelat_ikonku(*k) : nullptr);
        }
        // Скрытое окно верхнего уровня (не HWND_MESSAGE), без кнопки на панели задач.
        HWND w = CreateWindowExW(WS_EX_TOOLWINDOW, KLASS, v_utf16(start_.id).c_str(), WS_POPUP, 0, 0, 0, 0,
                                 nullptr, nullptr, inst, this);
        {
            std::lock_guard lock(mu_);
            okno_ = w;
            gotovo_ = true;
        }
        gotovo_cv_.notify_all();
        if (w) {
            dobavit();
            MSG msg;
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
        }
        for (HICON i : ikonki_)
            if (i) DestroyIcon(i);
        ikonki_.clear();
    }

    TrayStart start_;
    int kartinka_ = 0;
    std::string podskazka_;
    std::vector<HICON> ikonki_;
    bool dobavlen_ = false;
    UINT taskbar_created_ = 0;

    std::thread potok_;
    std::mutex mu_;
    std::condition_variable gotovo_cv_;
    bool gotovo_ = false;
    HWND okno_ = nullptr;
    std::deque<std::function<void()>> ochered_;
};

}  // namespace

std::unique_ptr<Tray> make_tray(std::function<std::unique_ptr<Tray>()>) {
    return std::make_unique<Win32Tray>();
}

}  // namespace lad::platform
