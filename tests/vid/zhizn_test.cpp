// Объекты элементов живут, пока живы их виджеты: запись переменной, смена
// размера и таймеры ленты после уничтожения окна ничего не делают. Собрано
// с AddressSanitizer: обращение к освобождённому объекту роняет проверку.
#include "okna/lenta.h"
#include "ui/vid/maket.h"
#include "ui/vid/vidzhety.h"
#include "vid/stend_vida.h"

extern "C" const char* __asan_default_options() {
    // Tcl, Tk и fontconfig держат своё до конца процесса — это не утечки.
    return "detect_leaks=0";
}

namespace {

using lad::test::StendVida;
namespace vid = lad::vid;

TEST(Zhizn, PosleUnichtozheniyaNichegoNeProishodit) {
    StendVida s(96);
    vid::nastroit(*s.tk);
    s.tk->call({"toplevel", ".w"});
    auto pole = vid::Pole::sozdat(*s.tk, ".w", {.textvariable = "::lad_tekst", .podskazka = "Имя"});
    auto kart = vid::Kartochka::sozdat(*s.tk, ".w", {});
    s.tk->call({"pack", pole->put(), kart->put(), "-fill", "x"});
    s.tk->call({"pack", vid::nadpis(*s.tk, kart->telo(), "Содержимое")});
    int nazhatiy = 0;
    std::shared_ptr<vid::Knopka> k;
    // Кнопка, которая в своей команде уничтожает окно вместе с собой.
    k = vid::Knopka::sozdat(*s.tk, ".w", {.text = "Закрыть", .command = [&] {
                                              ++nazhatiy;
                                              s.tk->call({"destroy", ".w"});
                                          }});
    s.tk->call({"pack", k->put()});
    auto lenta = lad::okna::Lenta::sozdat(*s.tk, ".w", {});
    s.tk->call({lenta->put(), "configure", "-height", "100"});
    s.tk->call({"pack", lenta->put()});
    EXPECT_TRUE(s.zhdat([&] { return kart->risovanok() > 0; }));
    std::vector<lad::okna::Soobshchenie> soob(40, {"user", "Сообщение", ""});
    lenta->postavit(soob);  // длинная: таймеры на 60, 250 и 600 мс
    s.tk->call({"wm", "geometry", ".w", "300x500"});
    std::weak_ptr<vid::Pole> slaboe = pole;
    pole.reset(), kart.reset(), lenta.reset();
    EXPECT_GE(vid::Vidzhet::zhivyh(), 4u);
    k->invoke();
    k.reset();
    EXPECT_EQ(nazhatiy, 1);
    s.tk->call({"set", "::lad_tekst", "после"});
    EXPECT_TRUE(s.zhdat([&] { return vid::Vidzhet::zhivyh() == 0; }));
    s.pump(800);  // таймеры ленты срабатывают после её конца
    EXPECT_TRUE(slaboe.expired());
    EXPECT_EQ(vid::Vidzhet::zhivyh(), 0u);
    s.tk->call({"set", "::lad_tekst", "ещё"});
    EXPECT_EQ(s.tk->call({"trace", "info", "variable", "::lad_tekst"}), "");
}

}  // namespace
