// Значок в трее Win32: меню из меню-данных (серые, галочки, точка выбора,
// пункт по умолчанию, «&»), обрезка текстов по знакам, скрытое окно значка,
// щелчок по значку и остановка.
#include <gtest/gtest.h>

#include <windows.h>
// shellapi.h — только после windows.h.
#include <shellapi.h>

#include <atomic>
#include <thread>

#include "platform/tray.h"
#include "platform/win32/menyu_znachka.h"
#include "win_sreda.h"

namespace lad::platform {
namespace {

PunktMenyu punkt(PunktMenyu::Vid vid, const std::string& tekst, bool otmechen = false) {
    PunktMenyu p;
    p.vid = vid;
    p.tekst = tekst;
    p.otmechen = otmechen;
    return p;
}

std::wstring tekst_punkta(HMENU h, UINT poz) {
    wchar_t buf[128] = {};
    GetMenuStringW(h, poz, buf, 128, MF_BYPOSITION);
    return buf;
}

TEST(Win32Tray, MenyuIzDannykh) {
    using V = PunktMenyu::Vid;
    Menyu m;
    PunktMenyu status = punkt(V::TEKST, "Статус: готов");
    status.dostupen = false;
    m.push_back(status);
    m.push_back(punkt(V::RAZDELITEL, ""));
    PunktMenyu panel = punkt(V::GALOCHKA, "Панель & кнопки", true);
    panel.po_umolchaniyu = true;
    m.push_back(panel);
    PunktMenyu razmer = punkt(V::PODMENYU, "Размер панели");
    razmer.deti = {punkt(V::RADIO, "Мелкая"), punkt(V::RADIO, "Обычная", true)};
    m.push_back(razmer);
    m.push_back(punkt(V::KOMANDA, "Выход"));

    std::vector<std::function<void()>> deystviya;
    HMENU h = sobrat_menyu(m, deystviya);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(GetMenuItemCount(h), 5);
    EXPECT_TRUE(GetMenuState(h, 0, MF_BYPOSITION) & MF_GRAYED);
    EXPECT_TRUE(GetMenuState(h, 1, MF_BYPOSITION) & MF_SEPARATOR);
    EXPECT_TRUE(GetMenuState(h, 2, MF_BYPOSITION) & MF_CHECKED);
    EXPECT_EQ(tekst_punkta(h, 2), L"Панель && кнопки");
    EXPECT_EQ(GetMenuDefaultItem(h, TRUE, 0), 2u);
    HMENU pod = GetSubMenu(h, 3);
    ASSERT_NE(pod, nullptr);
    MENUITEMINFOW mi{};
    mi.cbSize = sizeof mi;
    mi.fMask = MIIM_FTYPE | MIIM_STATE;
    ASSERT_TRUE(GetMenuItemInfoW(pod, 1, TRUE, &mi));
    EXPECT_TRUE(mi.fType & MFT_RADIOCHECK);
    EXPECT_TRUE(mi.fState & MFS_CHECKED);
    // Действия: статус, панель, два размера, выход — номера подряд с 1.
    EXPECT_EQ(deystviya.size(), 5u);
    EXPECT_EQ(GetMenuItemID(h, 4), 5u);
    DestroyMenu(h);
}

TEST(Win32Tray, TekstyObrezayutsyaPoZnakam) {
    std::wstring s(126, L'а');
    s += L"\U0001F600";  // суррогатная пара на 127-й и 128-й единицах
    EXPECT_EQ(obrezat_utf16(s, 127).size(), 126u);
    EXPECT_EQ(obrezat_utf16(s, 128), s);
    EXPECT_EQ(obrezat_utf16(L"коротко", 127), L"коротко");
}

TEST(Win32Tray, ShchelchokPoZnachkuIOstanovka) {
    std::atomic<int> shchelchkov{0};
    std::atomic<DWORD> potok{0};
    TrayStart s;
    s.id = "Ladoslov";
    KartinkaRgba k{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 200)};
    s.kartinki = {k, k};
    s.podskazka = "Ладослов · готов";
    s.menyu = [&] {
        PunktMenyu p;
        p.vid = PunktMenyu::Vid::GALOCHKA;
        p.tekst = "Панель";
        p.po_umolchaniyu = true;
        p.deystvie = [&] {
            potok = GetCurrentThreadId();
            ++shchelchkov;
        };
        return Menyu{p};
    };
    auto z = make_tray(nullptr);
    z->start(s);
    HWND w = FindWindowW(L"LadoslovZnachok", L"Ladoslov");
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(IsWindowVisible(w));
    z->set_kartinka(1);
    z->set_podskazka(std::string(300, 'x'));  // длиннее 127 — обрезается, не падает
    z->uvedomit("Ладослов", std::string(400, 'y'));
    // Щелчок по значку (NOTIFYICON_VERSION_4: событие в младшем слове lParam).
    PostMessageW(w, WM_APP + 1, 0, MAKELPARAM(NIN_SELECT, 1));
    ASSERT_TRUE(win_test::zhdat([&] { return shchelchkov == 1; }));
    EXPECT_NE(potok.load(), GetCurrentThreadId());
    z->stop();
    EXPECT_TRUE(win_test::zhdat([&] { return !IsWindow(w); }));
    z.reset();
}

}  // namespace
}  // namespace lad::platform
