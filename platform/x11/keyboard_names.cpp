// Имена клавиш из символов XKB: своя таблица, одинаковая с именами Win32.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <string>

namespace lad::platform::x11 {
namespace {

struct Row {
    KeySym sym;
    const char* name;
};

constexpr Row NAMED[] = {
    {XK_space, "space"},
    {XK_Return, "enter"},
    {XK_Escape, "esc"},
    {XK_BackSpace, "backspace"},
    {XK_Tab, "tab"},
    {XK_ISO_Left_Tab, "tab"},
    {XK_Caps_Lock, "caps lock"},
    {XK_Num_Lock, "num lock"},
    {XK_Scroll_Lock, "scroll lock"},
    {XK_Print, "print screen"},
    {XK_Sys_Req, "print screen"},
    {XK_Pause, "pause"},
    {XK_Break, "pause"},
    {XK_Insert, "insert"},
    {XK_Delete, "delete"},
    {XK_Home, "home"},
    {XK_End, "end"},
    {XK_Prior, "page up"},
    {XK_Next, "page down"},
    {XK_Up, "up"},
    {XK_Down, "down"},
    {XK_Left, "left"},
    {XK_Right, "right"},
    {XK_Menu, "context menu"},
    {XK_Control_L, "left ctrl"},
    {XK_Control_R, "right ctrl"},
    {XK_Shift_L, "left shift"},
    {XK_Shift_R, "right shift"},
    {XK_Alt_L, "left alt"},
    {XK_Alt_R, "right alt"},
    {XK_ISO_Level3_Shift, "alt gr"},
    {XK_Mode_switch, "alt gr"},
    {XK_Super_L, "left windows"},
    {XK_Super_R, "right windows"},
    // Цифровой блок: одно имя при любом состоянии NumLock.
    {XK_KP_0, "num 0"},
    {XK_KP_Insert, "num 0"},
    {XK_KP_1, "num 1"},
    {XK_KP_End, "num 1"},
    {XK_KP_2, "num 2"},
    {XK_KP_Down, "num 2"},
    {XK_KP_3, "num 3"},
    {XK_KP_Next, "num 3"},
    {XK_KP_4, "num 4"},
    {XK_KP_Left, "num 4"},
    {XK_KP_5, "num 5"},
    {XK_KP_Begin, "num 5"},
    {XK_KP_6, "num 6"},
    {XK_KP_Right, "num 6"},
    {XK_KP_7, "num 7"},
    {XK_KP_Home, "num 7"},
    {XK_KP_8, "num 8"},
    {XK_KP_Up, "num 8"},
    {XK_KP_9, "num 9"},
    {XK_KP_Prior, "num 9"},
    {XK_KP_Decimal, "num ."},
    {XK_KP_Delete, "num ."},
    {XK_KP_Separator, "num ."},
    {XK_KP_Add, "num plus"},
    {XK_KP_Subtract, "num minus"},
    {XK_KP_Multiply, "num *"},
    {XK_KP_Divide, "num /"},
    {XK_KP_Enter, "num enter"},
};

// Кириллица X11 (0x6c0–0x6df) идёт в порядке КОИ-8: ю а б ц д е ф г …
constexpr char32_t CYRILLIC[32] = {0x44E, 0x430, 0x431, 0x446, 0x434, 0x435, 0x444, 0x433,
                                   0x445, 0x438, 0x439, 0x43A, 0x43B, 0x43C, 0x43D, 0x43E,
                                   0x43F, 0x44F, 0x440, 0x441, 0x442, 0x443, 0x436, 0x432,
                                   0x44C, 0x44B, 0x437, 0x448, 0x44D, 0x449, 0x447, 0x44A};

std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
    return out;
}

char32_t lower(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    return c;
}

}  // namespace

// Имя клавиши по символу; пусто — символа нет в таблице.
std::string keysym_name(KeySym sym) {
    for (const auto& r : NAMED)
        if (r.sym == sym) return r.name;
    if (sym >= XK_F1 && sym <= XK_F35) return "f" + std::to_string(sym - XK_F1 + 1);
    // «+» разделяет части сочетания и именем клавиши быть не может.
    if (sym > 0x20 && sym < 0x7F && sym != '+') return utf8(lower(char32_t(sym)));
    if (sym >= 0xC0 && sym <= 0xFF && sym != 0xD7 && sym != 0xF7) return utf8(lower(char32_t(sym)));
    if (sym >= 0x6C0 && sym <= 0x6DF) return utf8(CYRILLIC[sym - 0x6C0]);
    if (sym >= 0x6E0 && sym <= 0x6FF) return utf8(CYRILLIC[sym - 0x6E0]);
    if (sym == 0x6A3 || sym == 0x6B3) return utf8(0x451);  // ё
    if (sym >= 0x1000400 && sym <= 0x100045F) return utf8(lower(char32_t(sym - 0x1000000)));
    return "";
}

}  // namespace lad::platform::x11
