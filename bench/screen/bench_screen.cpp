// Замеры чтения с экрана на своём Xvfb: снимок всего стола, открытие окна
// выделения, распознавание (первое и повторное) малой области и страницы при
// 1 и 2 потоках, от отпускания мыши до вызова чтения. Запуск: bench/screen/bench_screen.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/test_app.h"
#include "delivery/x_sreda.h"
#include "platform/ekran.h"
#include "platform/okna_sistemy.h"
#include "platform/pointer.h"
#include "screen/chtenie.h"
#include "screen/vybor.h"
#include "ui/tk.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using Clock = std::chrono::steady_clock;
namespace scr = lad::screen;

namespace {

double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double mediana(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

void esc() {
    Display* d = XOpenDisplay(nullptr);
    KeyCode kc = XKeysymToKeycode(d, XK_Escape);
    XTestFakeKeyEvent(d, kc, True, 0);
    XTestFakeKeyEvent(d, kc, False, 0);
    XSync(d, False);
    XCloseDisplay(d);
}

// Окно Tk с текстом во весь размер w × h (в этом процессе).
void stranica(lad::ui::Tk& tk, int w, int h, const std::string& tekst) {
    tk.call({"wm", "overrideredirect", ".", "1"});
    tk.call({"wm", "geometry", ".", std::to_string(w) + "x" + std::to_string(h) + "+0+0"});
    tk.call({"font", "create", "bench_shrift", "-family", "DejaVu Sans", "-size", "-16"});
    tk.call({"text", ".t", "-font", "bench_shrift", "-wrap", "word", "-bg", "white", "-fg", "black", "-bd",
             "0", "-highlightthickness", "0"});
    tk.call({".t", "insert", "end", tekst});
    tk.call({"pack", ".t", "-fill", "both", "-expand", "1"});
    tk.call({"update"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    tk.update();
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::string abzac =
        "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний "
        "даст "
        "мощный толчок подъёму сельского хозяйства. The quick brown fox jumps over the lazy dog.\n\n";
    std::printf("Снимок всего стола (медиана 20, мс)\n");
    for (const char* razmer : {"1280x1024x24", "1920x1080x24"}) {
        lad::test::XSreda x(false, 96, razmer);
        auto e = lad::platform::make_ekran();
        auto st = e->virtual_desktop();
        std::vector<double> t;
        for (int i = 0; i < 20; ++i) {
            auto a = Clock::now();
            auto k = e->capture({0, 0, st.width, st.height});
            t.push_back(ms(a, Clock::now()));
        }
        std::printf("  %-12s %7.1f\n", razmer, mediana(t));
    }

    lad::test::XSreda x(true, 96, "1920x1080x24");
    auto tk = lad::ui::Tk::create();
    auto ekran = lad::platform::make_ekran();
    auto mysh = lad::platform::make_pointer();
    auto okna = lad::platform::make_okna_sistemy();
    std::string tekst;
    for (int i = 0; i < 12; ++i) tekst += abzac;
    stranica(*tk, 1280, 800, tekst);
    lad::Kartinka stranica_k = ekran->capture({0, 0, 1280, 800});
    tk->call({"wm", "withdraw", "."});
    tk->update();
    // Малая область — первый абзац окна wish (как в проверках).
    lad::test::Protsess wish({"wish", LAD_SOURCE_DIR "/tests/screen/pokaz.tcl", "tekst", "60", "60",
                              lad::test::v_hex("Съешь же ещё этих мягких французских булок, да выпей чаю."),
                              lad::test::v_hex("The quick brown fox jumps over the lazy dog.")});
    if (!wish.zhdat("READY", 20)) {
        std::printf("окно wish не открылось\n");
        return 1;
    }
    lad::Kartinka malaya = ekran->capture({70, 70, 470, 150});

    {
        std::vector<double> t;
        for (int i = 0; i < 6; ++i) {
            scr::RegionSelector sel(*tk, *ekran, mysh.get());
            Clock::time_point a = Clock::now(), b;
            std::thread ruka([&] {
                while (!scr::RegionSelector::gotovo())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                b = Clock::now();
                esc();
            });
            sel.select();
            ruka.join();
            t.push_back(ms(a, b));
        }
        std::printf("Открытие окна выделения 1920×1080 (медиана 6): %.1f мс\n", mediana(t));
    }

    std::printf("ocr_image, rus+eng (мс): первое — с созданием движка, повторное — медиана 5\n");
    for (auto [k, imya] : {std::pair{&malaya, "400×80"}, {&stranica_k, "1280×800"}}) {
        for (int potoki : {1, 2}) {
            scr::OcrDvizhki d;
            d.zadat_potoki(potoki);
            auto a = Clock::now();
            auto itog = d.raspoznat(*k, "ru");
            if (itog.tekst.size() < 20) std::printf("  (%s: мало текста: %s)\n", imya, itog.tekst.c_str());
            double holodno = ms(a, Clock::now());
            std::vector<double> t;
            for (int i = 0; i < 5; ++i) {
                a = Clock::now();
                d.raspoznat(*k, "ru");
                t.push_back(ms(a, Clock::now()));
            }
            std::printf("  %-9s потоков %d: первое %7.1f, повторное %7.1f\n", imya, potoki, holodno,
                        mediana(t));
        }
    }

    {
        lad::test::TestApp app;
        std::atomic<bool> skazano{false};
        Clock::time_point kogda_skazano;
        scr::EkranSvyazi s;
        s.tk = [&] { return tk.get(); };
        s.speak = [&](const std::string&, const std::optional<std::string>&) {
            kogda_skazano = Clock::now();
            skazano = true;
        };
        scr::ChtenieSEkrana ch(app, *ekran, mysh.get(), okna.get(), scr::dvizhki(), s);
        std::vector<double> t;
        for (int i = 0; i < 4; ++i) {
            skazano = false;
            Clock::time_point otpustil;
            std::thread ruka([&] {
                while (!scr::RegionSelector::gotovo())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                okna->move_pointer({70, 70});
                okna->left_button(true);
                okna->move_pointer({200, 100});
                okna->move_pointer({470, 150});
                otpustil = Clock::now();
                okna->left_button(false);
            });
            ch.screenshot_read();
            ruka.join();
            for (int zhdu = 0; !skazano && zhdu < 20000; ++zhdu) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            if (!skazano) {
                std::printf("speak не позван\n");
                return 1;
            }
            if (i > 0) t.push_back(ms(otpustil, kogda_skazano));
        }
        std::printf("От отпускания мыши до вызова speak, 400×80, повторно (медиана 3): %.1f мс\n",
                    mediana(t));
    }
    return 0;
}
