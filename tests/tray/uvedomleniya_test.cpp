// Уведомления через шину сеанса: своя шина на проверку (имена на шине общие),
// поддельная служба уведомлений на sd-bus — с разметкой, без неё и молчащая.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/uvedomleniya.h"
#include "tray/sd_shina.h"

namespace {

using Rezhim = lad::test::SluzhbaUvedomleniy::Rezhim;

// Своя шина и служба уведомлений на ней.
struct Sluzhba {
    explicit Sluzhba(Rezhim r) : sluzhba(r) {}
    bool gotova() const { return shina.gotova() && sluzhba.gotova(); }
    std::vector<std::string> tela() { return sluzhba.tela(); }
    lad::test::SvoyaShina shina;  // раньше службы: служба садится на эту шину
    lad::test::SluzhbaUvedomleniy sluzhba;
};

TEST(Uvedomleniya, SRazmetkoyEkraniruyutsya) {
    Sluzhba s(Rezhim::RAZMETKA);
    ASSERT_TRUE(s.gotova());
    auto u = lad::platform::make_uvedomleniya();
    ASSERT_TRUE(u->est_shina());
    u->pokazat("Ладослов", "a < b & c");
    ASSERT_TRUE(lad::test::dozhdatsya([&] { return !s.tela().empty(); }, 20));
    EXPECT_EQ(s.tela()[0], "Ладослов|a &lt; b &amp; c");
}

TEST(Uvedomleniya, BezRazmetkiIdutKakEst) {
    Sluzhba s(Rezhim::BEZ_RAZMETKI);
    ASSERT_TRUE(s.gotova());
    auto u = lad::platform::make_uvedomleniya();
    // Первое может уйти до ответа о возможностях (тогда — экранированным);
    // после ответа текст идёт как есть.
    bool kak_est = false;
    for (size_t i = 0; i < 40 && !kak_est; ++i) {
        u->pokazat("З", "a < b & c");
        ASSERT_TRUE(lad::test::dozhdatsya([&] { return s.tela().size() > i; }, 20));
        kak_est = s.tela().back() == "З|a < b & c";
        if (!kak_est) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(kak_est);
}

TEST(Uvedomleniya, MolchashchayaSluzhbaNeZaderzhivaet) {
    Sluzhba s(Rezhim::MOLCHIT);
    ASSERT_TRUE(s.gotova());
    auto u = lad::platform::make_uvedomleniya();
    for (int i = 0; i < 3; ++i) u->pokazat("З", "номер " + std::to_string(i));
    ASSERT_TRUE(lad::test::dozhdatsya([&] { return s.tela().size() == 3; }, 20));
    EXPECT_EQ(s.tela()[2], "З|номер 2");
}

TEST(Uvedomleniya, BezShinyTolkoZhurnal) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lad-bus", 1);
    auto u = lad::platform::make_uvedomleniya();
    EXPECT_FALSE(u->est_shina());
    u->pokazat("З", "никуда");  // не падает и не ждёт
}

}  // namespace
