// Замеры вида окон: картинки кнопки и карточки (первая отрисовка и из
// кэша), перерисовка кнопки под указателем, окно из 40 элементов при K 1 и 2.
// Свой Xvfb; запуск: bench/vid/bench_vid.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "ui/vid/maket.h"
#include "ui/vid/risunok.h"
#include "ui/vid/vid.h"
#include "ui/vid/vidzhety.h"
#include "vid/stend_vida.h"

using Clock = std::chrono::steady_clock;
namespace vid = lad::vid;

namespace {

double zamer(int raz, const std::function<void(int)>& f) {
    f(-1);
    std::vector<double> t;
    for (int i = 0; i < raz; ++i) {
        auto a = Clock::now();
        f(i);
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Разные цвета — разные ключи кэша: каждая картинка рисуется заново.
std::string cvet(int i) {
    return vid::hex({static_cast<std::uint8_t>(i & 255), static_cast<std::uint8_t>((i >> 8) & 255), 77});
}

}  // namespace

int main() {
    lad::test::XSreda x(false, 96);
    auto tk = lad::ui::Tk::create();
    vid::zadat_okruzhenie(lad::test::okruzhenie_programmy(std::string(LAD_BINARY_DIR) + "/app/shrifty"));
    vid::nastroit(*tk);

    std::printf("Вид окон (медиана, мс)\n");
    for (auto [w, h, r, imya] :
         {std::tuple{160, 36, 8, "кнопка 160×36"}, {700, 500, 12, "карточка 700×500"}}) {
        int n = 0;
        const double risunok = zamer(200, [&](int) {
            auto img = vid::pryam_risunok(w, h, r, {255, 255, 255}, vid::Cvet{0xcf, 0xd5, 0xcf}, 1,
                                          vid::Cvet{0xf5, 0xf6, 0xf4});
        });
        const double pervyy =
            zamer(200, [&](int) { vid::pryam(w, h, r, cvet(++n), "#cfd5cf", 1, "#f5f6f4"); });
        auto odna = vid::pryam(w, h, r, "#ffffff", "#cfd5cf", 1, "#f5f6f4");
        const double kesh =
            zamer(2000, [&](int) { vid::pryam(w, h, r, "#ffffff", "#cfd5cf", 1, "#f5f6f4"); });
        std::printf("  pryam %-18s рисунок %.3f, первый раз с картинкой Tk %.3f, из кэша %.4f\n", imya,
                    risunok, pervyy, kesh);
    }

    auto k = vid::Knopka::sozdat(*tk, ".", {.text = "Сохранить", .vid = "glavnaya"});
    tk->call({"pack", k->put()});
    tk->update();
    bool nad = false;
    const double hover = zamer(500, [&](int) {
        nad = !nad;
        tk->call({"event", "generate", k->put(), nad ? "<Enter>" : "<Leave>"});
        tk->call({"update", "idletasks"});
    });
    std::printf("  кнопка под указателем: перерисовка %.3f (цель < 0.5)\n", hover);

    for (double mn : {1.0, 2.0}) {
        vid::nastroit(*tk, mn >= 1.05 ? mn : 0);
        int n = 0;
        const double okno = zamer(10, [&](int) {
            const std::string w = ".okno" + std::to_string(++n);
            tk->call({"toplevel", w, "-bg", vid::C.at("fon")});
            auto kart = vid::Kartochka::sozdat(*tk, w, {});
            tk->call({"pack", kart->put(), "-fill", "x", "-padx", "16", "-pady", "16"});
            for (int i = 0; i < 8; ++i) {
                auto b = vid::Knopka::sozdat(
                    *tk, kart->telo(),
                    {.text = "Кнопка " + std::to_string(i), .vid = i % 2 ? "glavnaya" : "obychnaya"});
                auto p = vid::Pole::sozdat(*tk, kart->telo(), {.podskazka = "Поле"});
                auto g = vid::Galochka::sozdat(*tk, kart->telo(), {.text = "Галочка"});
                auto s = vid::Polzunok::sozdat(*tk, kart->telo(), {});
                auto pl = vid::Polosa::sozdat(*tk, kart->telo(), {});
                for (const auto& put : {b->put(), p->put(), g->put(), s->put(), pl->put()})
                    tk->call({"pack", put, "-anchor", "w", "-pady", "2"});
            }
            tk->call({"update"});
            tk->call({"destroy", w});
            tk->update();
        });
        std::printf("  окно из 40 элементов при K %.1f: %.1f (цель < 250)\n", vid::K(), okno);
    }
    return 0;
}
