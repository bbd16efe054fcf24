// Windows: меню значка в трее из меню-данных и тексты для оболочки.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace lad::platform {

// Не больше max единиц UTF-16, суррогатная пара не рвётся.
std::wstring obrezat_utf16(const std::wstring& s, size_t max);
// Текст пункта: «&» — «&&», иначе Windows берёт его как метку клавиши.
std::wstring tekst_menyu(const std::string& tekst);
// HMENU из меню-данных. Номер пункта — его действие в deystviya плюс 1;
// недоступные — MF_GRAYED, отмеченные — MF_CHECKED, выбор одного из —
// MFT_RADIOCHECK, пункт по умолчанию — SetMenuDefaultItem.
HMENU sobrat_menyu(const Menyu& m, std::vector<std::function<void()>>& deystviya);

}  // namespace lad::platform
