// Замер плавающей панели на своём Xvfb: показ при k 1.0 и 2.5 с четырьмя и
// шестью плитками, смена состояния, одна проверка «поверх» незакрытой
// панели, доля ядра в покое. Аргумент — секунды покоя (по умолчанию 60).
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/test_app.h"
#include "delivery/x_sreda.h"
#include "panel/float_panel.h"
#include "ui/tk.h"

using namespace lad;
using Clk = std::chrono::steady_clock;

namespace {
double ms_s(Clk::time_point a, Clk::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}
double cpu_sec() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}
}  // namespace

int main(int argc, char** argv) {
    double pokoy = argc > 1 ? std::atof(argv[1]) : 60.0;
    test::XSreda sreda(false);
    auto tk = ui::Tk::create();
    tk->call({"wm", "withdraw", "."});
    test::TestApp app(real_clock());
    PanelDeystviya deystviya;
    auto okno = platform::make_okno_paneli();
    auto ekrany = platform::make_ekrany();
    auto okna = platform::make_okna_sistemy();
    auto pointer = platform::make_pointer();
    FloatPanel panel({.tk = [&] { return tk.get(); },
                      .app = app,
                      .deystviya = deystviya,
                      .okno = *okno,
                      .ekrany = *ekrany,
                      .okna = *okna,
                      .pointer = *pointer,
                      .screen = {}});
    for (double k : {1.0, 2.5}) {
        for (bool shest : {false, true}) {
            app.cfg().set("panel_scale", k);
            app.cfg().set("tg_vklyuchen", shest);
            app.cfg().set("conversation_enabled", shest);
            double luchshee = 1e9;
            for (int i = 0; i < 10; ++i) {
                auto t0 = Clk::now();
                panel.show();
                tk->call({"update"});
                luchshee = std::min(luchshee, ms_s(t0, Clk::now()));
                panel.zakryt_okno();
                tk->update();
            }
            std::printf("show k=%.1f плиток %d: %.2f мс (лучшее из 10, с отрисовкой)\n", k, shest ? 6 : 4,
                        luchshee);
        }
    }
    app.cfg().set("panel_scale", 1.0);
    panel.show();
    tk->call({"update"});
    const char* states[] = {"rec", "busy_mic", "speak", "pause", "busy_screen", "idle"};
    const int N = 600;
    auto t0 = Clk::now();
    for (int i = 0; i < N; ++i) panel.set_state(states[i % 6]);
    tk->call({"update"});
    std::printf("set_state: %.3f мс на смену (с отрисовкой)\n", ms_s(t0, Clk::now()) / N);
    t0 = Clk::now();
    for (int i = 0; i < 100; ++i) panel._keep_on_top();
    std::printf("проверка «поверх» (незакрыта): %.3f мс\n", ms_s(t0, Clk::now()) / 100);
    panel.zakryt_okno();
    panel.show();
    tk->call({"update"});
    double c0 = cpu_sec();
    // Главный цикл окон, как в программе: ждёт событий и таймеров панели.
    tk->after(static_cast<int>(pokoy * 1000), [&] { tk->stop_loop(); });
    tk->mainloop();
    double c1 = cpu_sec();
    std::printf("покой %.0f с: %.3f %% ядра (весь процесс)\n", pokoy, 100.0 * (c1 - c0) / pokoy);
    panel.zakryt_okno();
    return 0;
}
