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

#include "core/log.h"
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

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // «bench_screen otpuskanie» — только замер от отпускания до speak.
    const bool vse = !(argc > 1 && std::string(argv[1]) == "otpuskanie");
    const std::string abzac =
        "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний "
        "даст "
        "мощный толчок подъёму сельского хозяйства. The quick brown fox jumps over the lazy dog.\n\n";
    std::printf("Снимок всего стола (медиана 20, мс)\n");
    for (const char* razmer : {"1280x1024x24", "1920x1080x24"}) {
        if (!vse) break;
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

    {
        // Где уходит время от отпускания до speak: закрытие окна и вырезка
        // (до тона начала), поток и распознавание (до строки «OCR за»),
        // передача чтению (до speak).
        struct Metki : lad::test::TestApp {
            std::atomic<bool> skazano{false};
            Clock::time_point ton, ocr, speak;
            void beep(double freq, int dur_ms) override {
                ton = Clock::now();
                TestApp::beep(freq, dur_ms);
            }
        } app;
        lad::log_set_observer([&](const std::string& s) {
            if (s.rfind("OCR за ", 0) == 0) app.ocr = Clock::now();
        });
        scr::EkranSvyazi s;
        s.tk = [&] { return tk.get(); };
        s.speak = [&](const std::string&, const std::optional<std::string>&) {
            app.speak = Clock::now();
            app.skazano = true;
        };
        // Одно выделение: рамку тянут pauza мс; время от отпускания до speak.
        auto odno = [&](scr::ChtenieSEkrana& ch, int pauza) -> double {
            app.skazano = false;
            Clock::time_point otpustil;
            std::thread ruka([&] {
                while (!scr::RegionSelector::gotovo())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                okna->move_pointer({70, 70});
                okna->left_button(true);
                okna->move_pointer({200, 100});
                std::this_thread::sleep_for(std::chrono::milliseconds(pauza));
                okna->move_pointer({470, 150});
                otpustil = Clock::now();
                okna->left_button(false);
            });
            ch.screenshot_read();
            ruka.join();
            for (int zhdu = 0; !app.skazano && zhdu < 20000; ++zhdu)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return app.skazano ? ms(otpustil, app.speak) : -1;
        };
        // Первое выделение в процессе (Tesseract ещё ни разу не запускался):
        // рамку тянут 0,4 с, движок создаётся тем временем.
        scr::ChtenieSEkrana ch(app, *ekran, mysh.get(), okna.get(), scr::dvizhki(), s);
        std::printf("Первое выделение, рамку тянут 400 мс: от отпускания до speak %.1f мс\n", odno(ch, 400));
        std::vector<double> vsego, zakrytie, raspoznanie, peredacha;
        for (int i = 0; i < 7; ++i) {
            double t = odno(ch, 0);
            if (t < 0) {
                std::printf("speak не позван\n");
                return 1;
            }
            vsego.push_back(t);
            zakrytie.push_back(ms(app.speak, app.ton) + t);
            raspoznanie.push_back(ms(app.ton, app.ocr));
            peredacha.push_back(ms(app.ocr, app.speak));
        }
        lad::log_set_observer({});
        std::printf("От отпускания мыши до вызова speak, 400×80, повторно (медиана 7): %.1f мс\n",
                    mediana(vsego));
        std::printf("  закрытие окна и вырезка %.1f, поток и распознавание %.1f, передача чтению %.1f\n",
                    mediana(zakrytie), mediana(raspoznanie), mediana(peredacha));
    }

    std::printf("ocr_image, rus+eng (мс): первое — с созданием движка, повторное — медиана 5\n");
    for (auto [k, imya] : {std::pair{&malaya, "400×80"}, {&stranica_k, "1280×800"}}) {
        if (!vse) break;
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

    // Поток чтения с экрана новый на каждое выделение: у нового потока своя
    // команда OpenMP и своя арена памяти. Повторное распознавание малой
    // области на том же потоке и на новом, вперемежку.
    for (int potoki : {1, 2}) {
        scr::OcrDvizhki d;
        d.zadat_potoki(potoki);
        d.raspoznat(malaya, "ru");
        std::vector<double> tot_zhe, novyy;
        for (int i = 0; i < 5; ++i) {
            auto a = Clock::now();
            d.raspoznat(malaya, "ru");
            tot_zhe.push_back(ms(a, Clock::now()));
            double m = 0;
            std::thread([&] {
                auto b = Clock::now();
                d.raspoznat(malaya, "ru");
                m = ms(b, Clock::now());
            }).join();
            novyy.push_back(m);
        }
        std::printf(
            "ocr_image 400×80, потоков %d, повторное (медиана 5): на том же потоке %.1f, на новом %.1f мс\n",
            potoki, mediana(tot_zhe), mediana(novyy));
    }

    return 0;
}
