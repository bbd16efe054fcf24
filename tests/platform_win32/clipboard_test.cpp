// Буфер обмена Win32: текст Юникода туда и обратно, переводы строк, номер
// последовательности, пустой буфер.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

#include "platform/clipboard.h"
#include "win_sreda.h"

namespace lad::platform {
namespace {

// Текст буфера как его видят другие программы (CF_UNICODETEXT).
std::wstring syroy_tekst() {
    std::wstring out;
    if (!OpenClipboard(nullptr)) return out;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
            out = p;
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    return out;
}

TEST(Win32Clipboard, RoundTripKeepsUnicodeAndLineBreaks) {
    auto cb = make_clipboard();
    struct Sluchay {
        std::string tekst;
        std::wstring v_bufere;
    };
    const Sluchay sluchai[] = {
        {"Привет, мир 😀", L"Привет, мир 😀"},
        {"строка\nвторая\n", L"строка\r\nвторая\r\n"},
        {"\nуже\r\nесть CR LF", L"\r\nуже\r\nесть CR LF"},
        {"ёЁ — «ёлка» 👍🏽\n🇷🇺", L"ёЁ — «ёлка» 👍🏽\r\n🇷🇺"},
    };
    for (const auto& s : sluchai) {
        SCOPED_TRACE(s.tekst);
        cb->set_text(s.tekst);
        EXPECT_EQ(syroy_tekst(), s.v_bufere);
        auto back = cb->get_text();
        ASSERT_TRUE(back.has_value());
        std::string want = s.tekst;
        for (std::size_t i; (i = want.find("\r\n")) != std::string::npos;) want.erase(i, 1);
        EXPECT_EQ(*back, want);
    }
}

TEST(Win32Clipboard, TextPutByAnotherWriterReadsWithLf) {
    std::wstring w = L"чужой\r\nтекст ✓";
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, (w.size() + 1) * sizeof(wchar_t));
    std::memcpy(GlobalLock(h), w.c_str(), (w.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(h);
    ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, h));
    CloseClipboard();
    EXPECT_EQ(make_clipboard()->get_text(), "чужой\nтекст ✓");
}

TEST(Win32Clipboard, SequenceNumberRisesOnEveryChange) {
    auto cb = make_clipboard();
    auto n0 = cb->change_count();
    cb->set_text("раз");
    auto n1 = cb->change_count();
    EXPECT_GT(n1, n0);
    cb->set_text("раз");  // тот же текст — всё равно смена
    auto n2 = cb->change_count();
    EXPECT_GT(n2, n1);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_GT(cb->change_count(), n2);
}

TEST(Win32Clipboard, EmptyClipboardHasNoText) {
    auto cb = make_clipboard();
    cb->set_text("что-то");
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    EXPECT_EQ(cb->get_text(), std::nullopt);

    cb->set_text("");  // пустой текст — это текст, а не пустой буфер
    EXPECT_EQ(cb->get_text(), "");
}

}  // namespace
}  // namespace lad::platform
