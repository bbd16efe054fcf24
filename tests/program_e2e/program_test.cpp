// Диктовка в настоящей программе: клавиша Win+Alt касанием, фраза в
// микрофон, распознавание маленькой обученной моделью — и текст с точкой и
// пробелом оказывается в окне другого процесса.
#include <gtest/gtest.h>
// Xlib после gtest: его макрос None ломает заголовки gtest.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "asan_skip.h"
#include "delivery/x_sreda.h"
#include "program_e2e/papka_programmy.h"

namespace fs = std::filesystem;
using lad::test::dozhdatsya;
using lad::test::Protsess;
using lad::test::v_hex;

namespace {

std::string read_file(const fs::path& p) {
    return lad::test::prochitat(p);
}

void key(Display* d, KeySym s, bool down) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, s), down ? True : False, CurrentTime);
    XSync(d, False);
}

TEST(Programma, TapDictationLandsInAnotherWindow) {
    LAD_PROPUSTIT_ZVUK_V_REALNOM_VREMENI();
    if (!getenv("PULSE_SERVER")) GTEST_SKIP() << "нужен виртуальный микрофон scripts/test-env";
    const fs::path models(LAD_SHARED_MODELS);
    lad::test::XSreda x;

    // Папка программы: сама программа и её модели. Короткая пауза
    // автоостановки; ожидание команды после диктовки выключено; прогрев
    // облачного голоса стучится только на закрытый порт 127.0.0.1.
    auto papka =
        lad::test::sobrat_papku_programmy("lad_prog", LAD_PROGRAM,
                                          nlohmann::json{{"auto_stop_sec", 1.5},
                                                         {"listen_after_dictate_sec", 0},
                                                         {"tts_cloud_endpoint", "wss://127.0.0.1:9/"}});
    const fs::path tmp = papka.koren, log = papka.zhurnal;
    auto in_log = [&](const std::string& s) { return read_file(log).find(s) != std::string::npos; };

    Protsess okno({LAD_PRIEMNIK, "okno", "Цель", "100", "100", "400", "300"});
    ASSERT_TRUE(okno.zhdat("READY", 10));

    Protsess prog({papka.programma.string()});
    ASSERT_TRUE(dozhdatsya([&] { return in_log("Модель готова"); }, 60)) << read_file(log);
    ASSERT_TRUE(dozhdatsya([&] { return in_log("Микрофон слушается заранее"); }, 20)) << read_file(log);
    EXPECT_TRUE(in_log("Горячие клавиши: WINDOWS+ALT запись"));

    okno.poslat("focus");
    ASSERT_TRUE(okno.zhdat("FOCUS in", 5));
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    // Касание Win+Alt: короче порога удержания — запись остановится сама.
    key(d, XK_Super_L, true);
    usleep(30000);
    key(d, XK_Alt_L, true);
    usleep(100000);
    key(d, XK_Alt_L, false);
    usleep(30000);
    key(d, XK_Super_L, false);
    ASSERT_TRUE(dozhdatsya([&] { return in_log("Клавиши: windows+alt (нажатие)"); }, 5)) << read_file(log);

    Protsess say({"paplay", "-d", "mikrofon", (models / "asr" / "audio" / "phrase1.wav").string()});
    EXPECT_EQ(say.dozhdatsya(), 0);

    auto paste = okno.zhdat("PASTE ", 30);
    ASSERT_TRUE(paste) << read_file(log);
    EXPECT_EQ(*paste, "PASTE " + v_hex("Привет, мир. "));
    // Сказанное пользователем в журнал попадает только в кавычках.
    EXPECT_FALSE(in_log("Привет, мир.") && !in_log("'Привет, мир.'") && !in_log("'Привет, мир'"));

    kill(prog.pid(), SIGTERM);
    EXPECT_EQ(prog.dozhdatsya(), 0);
    EXPECT_TRUE(in_log("Выход"));
    XCloseDisplay(d);
    if (getenv("LAD_TEST_VERBOSE")) std::printf("%s", read_file(log).c_str());
    fs::remove_all(tmp);
}

// Без значка в трее (ни наблюдателя значков, ни области XEmbed) выйти можно
// только «ladoslov --quit»: просьба идёт запущенному экземпляру через канал замка.
TEST(Programma, QuitIzDrugogoProtsessa) {
    lad::test::XSreda x;
    auto papka = lad::test::sobrat_papku_programmy(
        "lad_prog_quit", LAD_PROGRAM,
        nlohmann::json{{"prebuffer_sec", 0}, {"tts_cloud_endpoint", "wss://127.0.0.1:9/"}});
    auto in_log = [&](const std::string& s) { return read_file(papka.zhurnal).find(s) != std::string::npos; };
    {
        Protsess ne_zapushchena({papka.programma.string(), "--quit"});
        EXPECT_EQ(ne_zapushchena.dozhdatsya(), 1);
    }
    Protsess prog({papka.programma.string()});
    ASSERT_TRUE(dozhdatsya([&] { return in_log("Значок в трее не показан: нет области уведомлений"); }, 60))
        << read_file(papka.zhurnal);
    ASSERT_TRUE(dozhdatsya([&] { return in_log("Горячие клавиши:"); }, 30)) << read_file(papka.zhurnal);

    Protsess quit({papka.programma.string(), "--quit"});
    EXPECT_TRUE(quit.zhdat("«Ладослов» закрывается", 20));
    EXPECT_EQ(quit.dozhdatsya(), 0);
    EXPECT_EQ(prog.dozhdatsya(), 0);
    std::string zhurnal = read_file(papka.zhurnal);
    EXPECT_NE(zhurnal.find("Просьба закрыться от «ladoslov --quit»"), std::string::npos) << zhurnal;
    EXPECT_NE(zhurnal.find("Выход"), std::string::npos);
    // Путь значка сказан в журнале один раз.
    size_t pervaya = zhurnal.find("Значок в трее не показан");
    EXPECT_EQ(zhurnal.find("Значок в трее не показан", pervaya + 1), std::string::npos);
    fs::remove_all(papka.koren);
}

}  // namespace
