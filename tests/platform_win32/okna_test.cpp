// Окна и мышь Win32: своё окно, его заголовок и класс, окно под точкой,
// указатель, кнопки мыши и подъём окна.
#include <gtest/gtest.h>

#include <windows.h>

#include "platform/okna_sistemy.h"
#include "platform/pointer.h"
#include "win_sreda.h"

namespace lad::platform {
namespace {

WindowId id(HWND w) {
    return WindowId(reinterpret_cast<std::uintptr_t>(w));
}

class SvoyeOkno : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(okno_, nullptr);
        ASSERT_NE(pole_, nullptr);
        UpdateWindow(okno_);
    }
    win_test::ProbnoeOkno probnoe_{L"Ладослов — проба окон", {100, 120, 400, 320}};
    HWND okno_ = probnoe_.okno;
    HWND pole_ = probnoe_.pole;
    std::unique_ptr<OknaSistemy> okna_ = make_okna_sistemy();
    std::unique_ptr<Pointer> mysh_ = make_pointer();
};

TEST_F(SvoyeOkno, OwnWindowTitleClassAndOwner) {
    EXPECT_TRUE(okna_->exists(id(okno_)));
    EXPECT_FALSE(okna_->exists(0));
    EXPECT_EQ(okna_->title(id(okno_)), "Ладослов — проба окон");
    EXPECT_EQ(okna_->class_name(id(okno_)), "LadProbaOkon");  // KLASS_OKNA
    EXPECT_TRUE(okna_->is_own(id(okno_)));
    EXPECT_TRUE(mysh_->is_own_window(id(okno_)));
    EXPECT_FALSE(okna_->desktop_or_taskbar(id(okno_)));
    // Рабочий стол — чужой.
    EXPECT_FALSE(okna_->is_own(id(GetDesktopWindow())));
    EXPECT_FALSE(mysh_->is_own_window(0));
    EXPECT_EQ(mysh_->root_of(id(pole_)), id(okno_));
    EXPECT_EQ(mysh_->root_of(id(okno_)), id(okno_));
    EXPECT_EQ(mysh_->root_of(0), 0u);

    probnoe_.zakryt();
    EXPECT_FALSE(okna_->exists(id(okno_)));
    EXPECT_EQ(okna_->title(id(okno_)), "");
    EXPECT_FALSE(okna_->is_own(id(okno_)));
}

TEST_F(SvoyeOkno, WindowUnderPointIsTheTopLevelOne) {
    // Точка над полем ввода: корень — само окно.
    EXPECT_EQ(okna_->window_at({130, 140}), id(okno_));
    EXPECT_EQ(mysh_->root_window_at(130, 140), id(okno_));
    EXPECT_EQ(okna_->window_at({350, 300}), id(okno_));

    // Правее окна ничего нет.
    WindowId pusto = okna_->window_at({1000, 900});
    if (win_test::pod_wine() && pusto == id(GetDesktopWindow()))
        GTEST_SKIP() << "Wine: над пустым экраном WindowFromPoint даёт окно рабочего стола, а не 0";
    EXPECT_EQ(pusto, 0u);
}

TEST_F(SvoyeOkno, PointerMovesAndButtonsAreHeld) {
    okna_->move_pointer({150, 170});
    EXPECT_TRUE(win_test::zhdat([&] { return okna_->pointer() == Point{150, 170}; }));
    int x = 0, y = 0;
    ASSERT_TRUE(mysh_->position(x, y));
    EXPECT_EQ(Point(x, y), (Point{150, 170}));
    EXPECT_EQ(mysh_->root_window_at(x, y), id(okno_));

    EXPECT_FALSE(mysh_->left_button_held());
    okna_->left_button(true);
    EXPECT_TRUE(win_test::zhdat([&] { return mysh_->left_button_held(); }));
    okna_->left_button(false);
    EXPECT_TRUE(win_test::zhdat([&] { return !mysh_->left_button_held(); }));

    // Правая и средняя — своими вопросами.
    struct Knopka {
        DWORD vniz, vverh;
        bool (Pointer::*zazhata)();
    } knopki[] = {{MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, &Pointer::right_button_held},
                  {MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, &Pointer::middle_button_held}};
    for (const auto& k : knopki) {
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dwFlags = k.vniz;
        SendInput(1, &in, sizeof(INPUT));
        EXPECT_TRUE(win_test::zhdat([&] { return ((*mysh_).*k.zazhata)(); }));
        EXPECT_FALSE(mysh_->left_button_held());
        in.mi.dwFlags = k.vverh;
        SendInput(1, &in, sizeof(INPUT));
        EXPECT_TRUE(win_test::zhdat([&] { return !((*mysh_).*k.zazhata)(); }));
    }
}

TEST_F(SvoyeOkno, ActivateGivesForegroundAndFocus) {
    ASSERT_TRUE(okna_->activate(id(okno_)));
    EXPECT_TRUE(win_test::zhdat([&] { return okna_->foreground() == id(okno_); }));
    SetFocus(pole_);
    auto info = okna_->gui_thread_info(id(okno_));
    EXPECT_TRUE(info.ok);
    EXPECT_TRUE(info.has_focus);
    EXPECT_FALSE(okna_->activate(0));
}

}  // namespace
}  // namespace lad::platform
