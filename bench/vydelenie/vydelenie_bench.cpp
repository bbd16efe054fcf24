// Замер взятия выделенного на своём Xvfb: от отпускания горячей клавиши
// (клавиши уже отпущены) до текста в руках. Путь PRIMARY — владелец
// выделения в другом процессе (поле Tk); путь Ctrl+C — то же поле Tk с
// -exportselection 0, которое копирует в CLIPBOARD само.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "delivery/test_app.h"
#include "delivery/x_sreda.h"
#include "platform/clipboard.h"
#include "platform/input.h"
#include "speech/vydelenie.h"

using namespace lad;
using Chasy = std::chrono::steady_clock;

namespace {

void zamer(const char* chto, Vydelenie& v, int raz) {
    std::vector<double> t;
    int polucheno = 0;
    for (int i = 0; i < raz; ++i) {
        auto t0 = Chasy::now();
        auto k = v.copy_selection();
        t.push_back(std::chrono::duration<double, std::milli>(Chasy::now() - t0).count());
        polucheno += k.got;
    }
    std::sort(t.begin(), t.end());
    std::printf("%-40s медиана %6.1f мс  p90 %6.1f мс  макс %6.1f мс  (получено %d из %d)\n", chto,
                t[t.size() / 2], t[t.size() * 9 / 10], t.back(), polucheno, raz);
}

}  // namespace

int main() {
    test::XSreda sreda;
    test::TestApp app(real_clock());
    log_set_observer([](const std::string&) {});
    auto clip = platform::make_clipboard();
    auto input = platform::make_input();
    Klaviatura klav(*input, app.clock());
    Bufer_ bufer(*clip, app.clock());
    const std::string tekst = "Выделенный текст в поле Tk для замера";
    for (bool primary : {true, false}) {
        test::Protsess tk({"wish", LAD_TK_PRIEMNIK, "vydelenie", primary ? "1" : "0", test::v_hex(tekst)});
        if (!tk.zhdat("READY", 10)) return 1;
        tk.poslat("sel");
        if (!tk.zhdat("SELECTED", 5)) return 1;
        VydelenieSvyazi s;
        s.primary = primary;
        Vydelenie v(app, bufer, klav, *input, std::move(s));
        zamer(primary ? "PRIMARY, владелец в другом процессе" : "Ctrl+C, поле Tk", v, primary ? 50 : 20);
    }
    return 0;
}
