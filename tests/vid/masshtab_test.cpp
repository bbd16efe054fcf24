// Масштаб на настоящем экране: на 144 точках на дюйм размеры замысла — в
// своих миллиметрах, на 96 — в своих точках (мельче замысла не бывает).
#include <cmath>

#include "ui/vid/vidzhety.h"
#include "vid/stend_vida.h"

namespace {

using lad::test::StendVida;
namespace vid = lad::vid;

struct Razmery {
    int knopka, zagolovok;
    double tochek_v_mm;
};

Razmery izmerit(StendVida& s) {
    vid::nastroit(*s.tk);
    auto k = vid::Knopka::sozdat(*s.tk, ".", {.text = "Сохранить", .malaya = true});
    s.tk->call({"pack", k->put()});
    s.zhdat_pokaza(k->put());
    Razmery r;
    r.knopka = s.chislo({"winfo", "height", k->put()});
    // Tk называет размер в пунктах; в точки — через его «tk scaling».
    const double pt = std::atof(s.tk->call({"font", "actual", vid::shrift("zagolovok"), "-size"}).c_str());
    const double scaling = std::atof(s.tk->call({"tk", "scaling"}).c_str());
    r.zagolovok = static_cast<int>(std::lround(pt > 0 ? pt * scaling : -pt));
    const int scr = DefaultScreen(s.d);
    r.tochek_v_mm = static_cast<double>(DisplayWidth(s.d, scr)) / DisplayWidthMM(s.d, scr);
    return r;
}

TEST(MasshtabX11, Na144TochkahNaDyuymMillimetryZamysla) {
    StendVida s(144);
    Razmery r = izmerit(s);
    const double mm_knopki = 32 / vid::BAZA_TOCHEK_V_MM, mm_zagolovka = 16 / vid::BAZA_TOCHEK_V_MM;
    EXPECT_NEAR(r.knopka, mm_knopki * r.tochek_v_mm, 1.0);
    EXPECT_NEAR(r.zagolovok, mm_zagolovka * r.tochek_v_mm, 1.0);
    EXPECT_GT(vid::K(), 1.3);
}

TEST(MasshtabX11, Na96TochkahNaDyuymTochkiZamysla) {
    StendVida s(96);
    Razmery r = izmerit(s);
    EXPECT_EQ(vid::K(), 1.0);
    EXPECT_EQ(r.knopka, 32);
    EXPECT_EQ(r.zagolovok, 16);
}

}  // namespace
