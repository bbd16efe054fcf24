// Чтение и перевод выделенного в настоящей программе: свой Xvfb, выделение в
// окне Tk другого процесса, настоящие горячие клавиши (XTest), настоящее
// чтение вслух проверочным голосом (пакет в настоящем формате рядом с
// программой), звук через SDL в файл (драйвер disk) — и в этом файле
// «слышно» выделенное. Перевод: маленькая NLLB, обученная здесь же, кладёт
// перевод в буфер обмена, и программа читает его. Плитки панели доходят до
// того же: «Перевести», затем «Прочитать» — перевод выделенного; ещё раз
// «Перевести» — и «Прочитать» просто читает.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "asan_skip.h"
#include "delivery/x_sreda.h"
#include "golos/poddelka_golosa.h"
#include "ml/threads.h"
#include "nllb/obuchenie.h"
#include "panel/geometriya.h"
#include "platform/clipboard.h"
#include "program_e2e/papka_programmy.h"

// Xlib после gtest и LibTorch: его макросы (None, Bool) ломают их заголовки.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using lad::test::dozhdatsya;
using lad::test::Protsess;
using lad::test::v_hex;

namespace {

// Что «слышно» в выводе драйвера disk (44100 Гц, 2 канала, 16 бит): каждый
// звучащий кусок (между паузами от 10 мс) разбирается «слухом» проверочного
// голоса с самого начала звука; куски через «|».
std::string uslyshat(const fs::path& raw) {
    const std::string b = lad::test::prochitat(raw);
    const std::size_t kadrov = b.size() / 4;
    std::vector<std::int16_t> pcm(kadrov * 2);
    std::memcpy(pcm.data(), b.data(), pcm.size() * 2);
    int pik = 0;
    for (std::size_t i = 0; i < kadrov; ++i) pik = std::max(pik, std::abs(int(pcm[2 * i])));
    if (pik < 300) return {};
    const int porog = pik / 20;
    const std::size_t pauza = 441;  // 10 мс
    std::string out;
    std::size_t i = 0;
    while (i < kadrov) {
        while (i < kadrov && std::abs(int(pcm[2 * i])) < porog) ++i;
        const std::size_t nachalo = i;
        std::size_t tiho = 0;
        for (; i < kadrov && tiho < pauza; ++i) tiho = std::abs(int(pcm[2 * i])) < porog ? tiho + 1 : 0;
        const std::size_t konec = i - tiho;
        if (konec <= nachalo) continue;
        lad::ml::WavPcm16 w;
        w.rate = 44100;
        w.channels = 2;
        w.samples.assign(pcm.begin() + std::ptrdiff_t(2 * nachalo), pcm.begin() + std::ptrdiff_t(2 * konec));
        auto u = lad::test::rasslyshat(w);
        if (u.text.empty()) continue;
        if (!out.empty()) out += '|';
        out += u.text;
    }
    return out;
}

// Окно панели программы на экране: показанное окно без менеджера с высотой
// и шириной панели при масштабе по её высоте; левый верхний угол и размеры.
std::optional<std::pair<std::array<int, 2>, lad::panel::Razmery>> panel_na_ekrane(Display* d) {
    Window root_ret, parent;
    Window* deti = nullptr;
    unsigned n = 0;
    XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &deti, &n);
    std::optional<std::pair<std::array<int, 2>, lad::panel::Razmery>> out;
    for (unsigned i = 0; i < n && !out; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, deti[i], &a) || a.map_state != IsViewable || !a.override_redirect)
            continue;
        const double k = a.height / 72.0;
        for (int plitok = 4; plitok <= 6 && !out; ++plitok) {
            auto r = lad::panel::razmery(k, plitok);
            if (r.vysota == a.height && r.shirina == a.width) out = {{a.x, a.y}, r};
        }
    }
    if (deti) XFree(deti);
    return out;
}

void shchelknut(Display* d, int x, int y) {
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XSync(d, False);
    usleep(150000);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    usleep(80000);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    usleep(150000);
}

void klavishi(Display* d, const std::vector<KeySym>& keys) {
    for (KeySym k : keys) {
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
        XSync(d, False);
        usleep(30000);
    }
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, *it), False, CurrentTime);
        XSync(d, False);
        usleep(30000);
    }
}

TEST(ProgrammaVydelenie, ReadsAndTranslatesTheSelectionAloud) {
    LAD_PROPUSTIT_BEZ_MOSTA_SPM();
    lad::test::XSreda x;
    auto papka = lad::test::sobrat_papku_programmy(
        "lad_prog_vydelenie", LAD_PROGRAM,
        nlohmann::json{{"listen_after_dictate_sec", 0},
                       {"tts_cloud_endpoint", "wss://127.0.0.1:9/"},
                       {"tts_engine", "local"},
                       {"oksana_golos", "ru_eduard"},
                       {"rate", "+0%"},  // без растяжки: символ звучит 40 мс
                       {"translate_action", "paste_and_speak"}});
    const fs::path prog = papka.programma.parent_path(), log = papka.zhurnal;
    auto in_log = [&](const std::string& s) {
        return lad::test::prochitat(log).find(s) != std::string::npos;
    };
    // Голос и переводчик — рядом с программой, как у пользователя.
    lad::test::zapisat_poddelku(prog / "golos");
    lad::ml::set_threads(1);
    auto itog =
        lad::testy::nauchit_nllb(prog / "models" / "nllb-600m", {{"Доброе утро.", "Good morning."},
                                                                 {"Спасибо большое.", "Thank you very much."},
                                                                 {"Мы идём домой.", "We are going home."}});
    ASSERT_LT(itog.poteri, 0.05) << "модель не выучила пары за " << itog.shagov << " шагов";
    const fs::path vyhod = papka.koren / "vyhod.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", vyhod.c_str(), 1);

    Protsess tk({"wish", LAD_TK_PRIEMNIK, "vydelenie", "1", v_hex("Молоко и хлеб.")});
    ASSERT_TRUE(tk.zhdat("READY", 10));
    tk.poslat("sel");
    ASSERT_TRUE(tk.zhdat("SELECTED", 5));

    Protsess programma({papka.programma.string()});
    ASSERT_TRUE(dozhdatsya([&] { return in_log("Горячие клавиши:"); }, 60)) << lad::test::prochitat(log);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);

    // Клавиша чтения (Win+Ctrl касанием): выделенное звучит голосом.
    klavishi(d, {XK_Super_L, XK_Control_L});
    std::string slyshno;
    EXPECT_TRUE(dozhdatsya(
        [&] { return (slyshno = uslyshat(vyhod)).find("молоко и хлеб") != std::string::npos; }, 60))
        << slyshno << "\n"
        << lad::test::prochitat(log);
    EXPECT_TRUE(in_log("Выделение: получено 14 символов"));
    EXPECT_TRUE(in_log("Озвучиваю выделенное (14 символов)"));
    // До окна Tk доходят только модификаторы сочетания и пустая клавиша
    // после сочетания с Win (без своего символа — «??»).
    for (const auto& s : tk.stroki())
        if (s.rfind("KEY ", 0) == 0)
            EXPECT_TRUE(s == "KEY Control_L" || s == "KEY Super_L" || s == "KEY ??") << s;

    // Перевод: английское выделение в другом окне — по-русски в буфер и вслух.
    Protsess en({"wish", LAD_TK_PRIEMNIK, "vydelenie", "1", v_hex("Good morning.")});
    ASSERT_TRUE(en.zhdat("READY", 10));
    en.poslat("sel");
    ASSERT_TRUE(en.zhdat("SELECTED", 5));
    klavishi(d, {XK_Control_L, XK_Alt_L, XK_t});
    auto clip = lad::platform::make_clipboard();
    std::optional<std::string> v_bufere;
    EXPECT_TRUE(dozhdatsya([&] { return (v_bufere = clip->get_text()) == "Доброе утро. "; }, 60))
        << v_bufere.value_or("(пусто)") << "\n"
        << lad::test::prochitat(log);
    EXPECT_TRUE(
        dozhdatsya([&] { return (slyshno = uslyshat(vyhod)).find("доброе утро") != std::string::npos; }, 60))
        << slyshno;
    EXPECT_TRUE(in_log("eng_Latn→rus_Cyrl"));

    // Панель: «Перевести» включает перевод, и «Прочитать» переводит выделенное.
    Protsess en2({"wish", LAD_TK_PRIEMNIK, "vydelenie", "1", v_hex("Thank you very much.")});
    ASSERT_TRUE(en2.zhdat("READY", 10));
    en2.poslat("sel");
    ASSERT_TRUE(en2.zhdat("SELECTED", 5));
    decltype(panel_na_ekrane(d)) panel;
    ASSERT_TRUE(dozhdatsya([&] { return (panel = panel_na_ekrane(d)).has_value(); }, 20));
    auto plitka = [&](int i) {
        auto xy = lad::panel::plitka_xy(panel->second, i);
        const int pol = panel->second.BTN / 2;
        shchelknut(d, panel->first[0] + xy[0] + pol, panel->first[1] + xy[1] + pol);
    };
    plitka(3);  // «Перевести»
    plitka(1);  // «Прочитать»
    EXPECT_TRUE(dozhdatsya([&] { return (v_bufere = clip->get_text()) == "Спасибо большое. "; }, 60))
        << v_bufere.value_or("(пусто)") << "\n"
        << lad::test::prochitat(log);
    EXPECT_TRUE(dozhdatsya(
        [&] { return (slyshno = uslyshat(vyhod)).find("спасибо большое") != std::string::npos; }, 60))
        << slyshno;

    // «Перевести» ещё раз — перевод выключен, и «Прочитать» просто читает.
    Protsess ru({"wish", LAD_TK_PRIEMNIK, "vydelenie", "1", v_hex("Кот спит дома.")});
    ASSERT_TRUE(ru.zhdat("READY", 10));
    ru.poslat("sel");
    ASSERT_TRUE(ru.zhdat("SELECTED", 5));
    plitka(3);
    plitka(1);
    EXPECT_TRUE(dozhdatsya(
        [&] { return (slyshno = uslyshat(vyhod)).find("кот спит дома") != std::string::npos; }, 60))
        << slyshno;
    EXPECT_EQ(clip->get_text(), "Спасибо большое. ");

    kill(programma.pid(), SIGTERM);
    EXPECT_EQ(programma.dozhdatsya(), 0);
    XCloseDisplay(d);
    if (getenv("LAD_TEST_VERBOSE")) std::printf("%s", lad::test::prochitat(log).c_str());
    fs::remove_all(papka.koren);
}

}  // namespace
