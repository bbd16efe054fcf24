// Замер доставки на своём Xvfb: от вызова output_text до появления текста в
// окне другого процесса (Xlib-приёмник и текстовое поле Tk), сколько
// output_text держит вызывающего, и сколько стоит отдать текст буфера
// другому процессу при разных размерах (большие — по частям, INCR).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <numeric>
#include <vector>

#include "delivery/test_app.h"
#include "delivery/x_sreda.h"
#include "dictation/delivery.h"
#include "platform/clipboard.h"
#include "platform/input.h"
#include "platform/okna_sistemy.h"

using namespace lad;
using Chasy = std::chrono::steady_clock;

namespace {

double ms(Chasy::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Svodka {
    double mediana, p90, max;
};

Svodka svodka(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() * 9 / 10], v.back()};
}

void pechat(const char* chto, const Svodka& s) {
    std::printf("%-58s медиана %7.1f мс  p90 %7.1f мс  макс %7.1f мс\n", chto, s.mediana, s.p90, s.max);
}

}  // namespace

int main() {
    test::XSreda sreda;
    test::TestApp app(real_clock());
    log_set_observer([](const std::string&) {});
    auto clip = platform::make_clipboard();
    auto input = platform::make_input();
    auto okna = platform::make_okna_sistemy();
    Klaviatura klav(*input, app.clock());
    Bufer_ bufer(*clip, app.clock());
    Dostavka d(app, klav, bufer, *okna, {});
    const int N = 30;

    // 1. Xlib-приёмник в другом процессе.
    {
        test::Protsess p({LAD_PRIEMNIK, "okno", "Приёмник"});
        auto ready = p.zhdat("READY ");
        platform::WindowId id = std::stoull(ready->substr(6));
        okna->activate(id);
        p.zhdat("FOCUS in");
        std::vector<double> do_teksta, vyzov;
        for (int i = 0; i < N; ++i) {
            size_t bylo = p.stroki().size();
            std::string text = "Проверка доставки номер " + std::to_string(i);
            auto t0 = Chasy::now();
            d.output_text(text);
            auto t1 = Chasy::now();
            auto got = p.zhdat("PASTE", 5, bylo);
            auto t2 = p.kogda("PASTE", bylo).value_or(Chasy::now());
            if (!got) {
                std::printf("вставка %d не дошла\n", i);
                return 1;
            }
            vyzov.push_back(ms(t1 - t0));
            do_teksta.push_back(ms(t2 - t0));
        }
        d.dozhdatsya_fona();
        auto a = svodka(do_teksta), b = svodka(vyzov);
        pechat("output_text → текст в окне Xlib (строка приёмника)", a);
        pechat("output_text держит вызывающего", b);
        std::printf("  из них заданные паузы: 50 мс до Ctrl+V, 3×20 мс в нём, 150 мс после = 260 мс\n");
        std::printf("  до текста из пауз проходит 50 + 20 = 70 мс (V нажата); сверх них: %.1f мс\n",
                    a.mediana - 70.0);
    }

    // 2. Текстовое поле Tk.
    {
        test::Protsess tk({"wish", LAD_TK_PRIEMNIK, "okno", "Поле Tk"});
        tk.zhdat("READY ", 10);
        test::dozhdatsya([&] { return okna->foreground() != 0; });
        std::string vse;
        std::vector<double> do_teksta;
        for (int i = 0; i < N; ++i) {
            std::string text = "Фраза " + std::to_string(i);
            auto t0 = Chasy::now();
            d.output_text(text);
            vse += text + ". ";
            auto got = tk.zhdat("TEXT " + test::v_hex(vse), 5);
            auto t1 = tk.kogda("TEXT " + test::v_hex(vse)).value_or(Chasy::now());
            if (!got) {
                std::printf("вставка в Tk %d не дошла\n", i);
                return 1;
            }
            do_teksta.push_back(ms(t1 - t0));
        }
        d.dozhdatsya_fona();
        pechat("output_text → текст в поле Tk (поле опрашивается раз в 20 мс)", svodka(do_teksta));
    }

    // 3. Буфер: положить и отдать другому процессу.
    for (size_t razmer : {size_t(100), size_t(10'000), size_t(300'000), size_t(3'000'000)}) {
        std::string text(razmer, 'x');
        std::vector<double> polozhit, otdat;
        for (int i = 0; i < 10; ++i) {
            auto t0 = Chasy::now();
            clip->set_text(text);
            auto t1 = Chasy::now();
            test::Protsess r({LAD_PRIEMNIK, "chitat"});
            r.dozhdatsya();
            auto t2 = Chasy::now();
            if (r.stroki().empty() || r.stroki()[0].size() != 2 * razmer + 17) {
                std::printf("чтение %zu байт не сошлось\n", razmer);
                return 1;
            }
            polozhit.push_back(ms(t1 - t0));
            otdat.push_back(ms(t2 - t1));
        }
        char chto[128];
        std::snprintf(chto, sizeof chto, "буфер %zu байт: set_text", razmer);
        pechat(chto, svodka(polozhit));
        std::snprintf(chto, sizeof chto, "буфер %zu байт: запуск читателя и чтение%s", razmer,
                      razmer > 256 * 1024 ? " (INCR)" : "");
        pechat(chto, svodka(otdat));
    }
    return 0;
}
