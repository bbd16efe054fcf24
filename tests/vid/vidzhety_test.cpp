// Рисованные элементы на настоящем Tk под своим Xvfb (96 точек на дюйм,
// K = 1): цвета в известных точках, мышь через XTest, прокрутка колесом.
#include "ui/vid/vidzhety.h"

#include "core/log.h"
#include "okna/lenta.h"
#include "okna/sreda.h"
#include "platform/fake/shrifty_fake.h"
#include "ui/vid/maket.h"
#include "vid/stend_vida.h"

namespace {

using lad::test::cvet_iz;
using lad::test::rasstoyanie;
using lad::test::StendVida;
namespace vid = lad::vid;
using vid::C;

class Vidzhety : public ::testing::Test {
  protected:
    void SetUp() override { vid::nastroit(*s.tk); }
    vid::Cvet t(const std::string& w, int x, int y) { return s.tochka(w, x, y); }
    // Ближайший из двух цветов палитры.
    std::string blizhe(vid::Cvet c, const std::string& a, const std::string& b) {
        return rasstoyanie(c, cvet_iz(C.at(a))) <= rasstoyanie(c, cvet_iz(C.at(b))) ? a : b;
    }
    std::vector<std::string> tipy(const std::string& holst) {
        std::vector<std::string> r;
        for (const auto& id : s.tk->split_list(s.tk->call({holst, "find", "all"})))
            r.push_back(s.tk->call({holst, "type", id}));
        return r;
    }
    StendVida s{96};
};

TEST_F(Vidzhety, KnopkaTsvetaPoViduISostoyaniyu) {
    struct Vid {
        const char* vid;
        std::string obychno, nad, nazhata;
    } tablitsa[] = {
        {"glavnaya", C.at("zel"), C.at("zel_nav"), C.at("zel_naz")},
        {"obychnaya", C.at("bel"), C.at("fon"), C.at("bel_naz")},
        {"tihaya", C.at("fon"), C.at("podl"), C.at("dorozhka")},
        {"svetlaya", C.at("zel_sv"), "#dcedcd", C.at("zel_sv_naz")},
    };
    std::vector<std::shared_ptr<vid::Knopka>> knopki;
    for (const auto& v : tablitsa) {
        knopki.push_back(vid::Knopka::sozdat(*s.tk, ".", {.text = "Кнопка", .vid = v.vid}));
        s.tk->call({"pack", knopki.back()->put(), "-side", "left", "-padx", "20", "-pady", "20"});
    }
    s.pump(100);
    // Указатель входит в окно, уже показанное на экране.
    s.mysh(".", 5, 5);
    s.mysh(".", 2, 2);
    for (size_t i = 0; i < knopki.size(); ++i) {
        const auto& v = tablitsa[i];
        const auto& k = knopki[i];
        const int h = s.chislo({"winfo", "height", k->put()});
        auto zaliv = [&](const std::string& zhdu) { return s.zhdat_cvet(k->put(), 4, h / 2, zhdu); };
        EXPECT_EQ(zaliv(v.obychno), v.obychno)
            << v.vid << " " << s.snimok(k->put(), std::string("knopka_") + v.vid);
        EXPECT_LE(rasstoyanie(t(k->put(), 0, 0), cvet_iz(C.at("fon"))), 3)
            << v.vid << ": угол — фон родителя";
        s.mysh(k->put(), 20, h / 2);
        EXPECT_EQ(zaliv(v.nad), v.nad) << v.vid << " под указателем";
        s.knopka_myshi(1, true);
        EXPECT_EQ(zaliv(v.nazhata), v.nazhata) << v.vid << " нажата";
        s.knopka_myshi(1, false);
        s.mysh(".", 2, 2);
        k->nastroit({.vkl = false});
        s.pump(20);
        EXPECT_EQ(zaliv(C.at("podl")), C.at("podl")) << v.vid << " выключена";
        EXPECT_EQ(k->cget("state"), "disabled");
        EXPECT_EQ(k->cget("cursor"), "arrow");
    }
}

TEST_F(Vidzhety, KnopkaSrabatyvaetTolkoOtpushchennayaNaSebe) {
    int raz = 0;
    auto k = vid::Knopka::sozdat(*s.tk, ".", {.text = "Пуск", .command = [&] { ++raz; }, .vid = "glavnaya"});
    s.tk->call({"pack", k->put(), "-padx", "40", "-pady", "40"});
    s.zhdat_pokaza(k->put());
    s.shchelchok(k->put(), 10, 10);
    EXPECT_TRUE(s.zhdat([&] { return raz == 1; }));
    // Нажал, увёл, отпустил снаружи — ничего.
    s.mysh(k->put(), 10, 10);
    s.knopka_myshi(1, true);
    s.mysh(k->put(), -30, -30);
    s.knopka_myshi(1, false);
    EXPECT_EQ(s.zhdat_cvet(k->put(), 4, 10, C.at("zel")), C.at("zel"));  // уже не нажата
    s.pump(100);
    EXPECT_EQ(raz, 1);
    // Выключенная не слушает ни мышь, ни invoke.
    k->config({{"state", "DISABLE"}});
    EXPECT_EQ(k->cget("state"), "disabled");
    s.shchelchok(k->put(), 10, 10);
    k->invoke();
    s.pump(200);
    EXPECT_EQ(raz, 1);
    k->config({{"-state", "normal"}});
    k->invoke();
    EXPECT_EQ(raz, 2);
    // Оформление обычной кнопки молча отбрасывается.
    s.mysh(".", 1, 1);
    ASSERT_EQ(s.zhdat_cvet(k->put(), 4, 10, C.at("zel")), C.at("zel"));
    const auto do_ = t(k->put(), 4, 10);
    EXPECT_NO_THROW(
        k->config({{"fg", "red"}, {"-font", "Courier 30"}, {"relief", "sunken"}, {"text", "Стоп"}}));
    s.pump(20);
    EXPECT_EQ(t(k->put(), 4, 10), do_);
    EXPECT_EQ(k->cget("text"), "Стоп");
}

TEST_F(Vidzhety, PolePodskazkaIRamka) {
    s.tk->call({"focus", "-force", "."});
    auto p = vid::Pole::sozdat(*s.tk, ".", {.podskazka = "Поиск"});
    s.tk->call({"pack", p->put(), "-padx", "20", "-pady", "20"});
    s.zhdat_pokaza(p->put());
    auto podskazka = [&] {
        auto v = tipy(p->put());
        return std::count(v.begin(), v.end(), "text") == 1;
    };
    const int h = s.chislo({"winfo", "height", p->put()});
    EXPECT_TRUE(podskazka());
    EXPECT_TRUE(s.zhdat([&] { return blizhe(t(p->put(), 0, h / 2), "ramka", "bel") == "ramka"; }));
    // Поле — обычный entry: привязки класса (вставка при любой раскладке) на месте.
    EXPECT_EQ(s.tk->split_list(s.tk->call({"bindtags", p->entry()}))[1], "Entry");
    // Программа пишет переменную — подсказка уходит сразу, без событий.
    s.tk->call({"set", p->textvariable(), "запрос"});
    EXPECT_FALSE(podskazka());
    EXPECT_EQ(p->get(), "запрос");
    s.tk->call({"set", p->textvariable(), ""});
    EXPECT_TRUE(podskazka());
    p->focus_set();
    EXPECT_FALSE(podskazka());
    EXPECT_TRUE(s.zhdat([&] { return blizhe(t(p->put(), 1, h / 2), "zel", "bel") == "zel"; }))
        << s.snimok(p->put(), "pole_fokus");
    p->vklyuchit(false);
    EXPECT_FALSE(podskazka());  // выключенное поле подсказку не показывает
    EXPECT_TRUE(s.zhdat([&] { return blizhe(t(p->put(), 0, h / 2), "dorozhka", "podl") == "dorozhka"; }))
        << s.snimok(p->put(), "pole_vykl");
    EXPECT_EQ(s.zhdat_cvet(p->put(), 6, h / 2, C.at("podl")), C.at("podl"));
}

TEST_F(Vidzhety, PolosaPolzunokGalochka) {
    auto pol = vid::Polosa::sozdat(*s.tk, ".", {});
    s.tk->call({"pack", pol->put(), "-fill", "x", "-padx", "10", "-pady", "10"});
    s.tk->call({"wm", "geometry", ".", "400x300+0+0"});
    s.zhdat_pokaza(pol->put());
    ASSERT_TRUE(s.zhdat([&] { return s.chislo({"winfo", "width", pol->put()}) == 380; }));
    pol->postavit(1.5);
    EXPECT_EQ(pol->dolya(), 1.0);
    const int w = s.chislo({"winfo", "width", pol->put()});
    EXPECT_EQ(s.zhdat_cvet(pol->put(), w - 8, 3, C.at("zel")), C.at("zel")) << s.snimok(pol->put(), "polosa");
    pol->postavit(5.0 / w);  // заливка уже высоты — не рисуется
    EXPECT_EQ(tipy(pol->put()).size(), 1u);

    // Ползунок: от = до — ручка слева.
    auto rovno = vid::Polzunok::sozdat(*s.tk, ".", {.ot = 5, .do_ = 5});
    s.tk->call({"pack", rovno->put()});
    s.zhdat_pokaza(rovno->put());
    EXPECT_TRUE(s.zhdat([&] { return rovno->ruchka_x() == vid::p(8); }));

    // Щелчок: 25 при шаге 10 — к чётному кратному, 20; izmenil один раз.
    int izm = 0;
    auto pz = vid::Polzunok::sozdat(*s.tk, ".", {.shag = 10, .izmenil = [&] { ++izm; }});
    s.tk->call({"pack", pz->put()});
    s.zhdat_pokaza(pz->put());
    ASSERT_EQ(s.chislo({"winfo", "width", pz->put()}), 160);
    s.shchelchok(pz->put(), 8 + 36, 10);  // (44 − 8) / 144 = 0.25 → 25
    EXPECT_TRUE(s.zhdat([&] { return izm > 0; }));
    EXPECT_EQ(s.tk->call({"set", pz->variable()}), "20");
    EXPECT_EQ(izm, 1);
    // Переменная, что отказывает: значение прежнее, izmenil не зовётся.
    s.tk->call({"proc", "lad_otkaz", "args", "set ::lad_otkaz_v 50; error нельзя"});
    s.tk->call({"set", "::lad_otkaz_v", "50"});
    int izm2 = 0;
    auto otk = vid::Polzunok::sozdat(*s.tk, ".", {.variable = "::lad_otkaz_v", .izmenil = [&] { ++izm2; }});
    s.tk->call({"trace", "add", "variable", "::lad_otkaz_v", "write", "lad_otkaz"});
    s.tk->call({"pack", otk->put()});
    s.zhdat_pokaza(otk->put());
    s.shchelchok(otk->put(), 20, 10);
    s.pump(200);
    EXPECT_EQ(s.tk->call({"set", "::lad_otkaz_v"}), "50");
    EXPECT_EQ(izm2, 0);

    // Галочка: щелчок переворачивает, потом команда (уже видит новое значение).
    std::string videla;
    std::shared_ptr<vid::Galochka> g;
    g = vid::Galochka::sozdat(*s.tk, ".", {.text = "Звук", .command = [&] {
                                               videla = s.tk->call({"set", g->variable()});
                                           }});
    s.tk->call({"pack", g->put()});
    s.zhdat_pokaza(g->korobka());
    s.shchelchok(g->korobka(), 5, 5);
    EXPECT_TRUE(s.zhdat([&] { return !videla.empty(); }));
    EXPECT_EQ(videla, "1");
    EXPECT_TRUE(g->otmechena());
    EXPECT_EQ(s.zhdat_cvet(g->korobka(), 3, 9, C.at("zel")), C.at("zel"));
    g->vkl(false);
    s.shchelchok(g->nadpis(), 3, 3);
    s.pump(200);
    EXPECT_TRUE(g->otmechena());
}

TEST_F(Vidzhety, KartochkaRisuetPlituTolkoNaNovomRazmere) {
    auto k = vid::Kartochka::sozdat(*s.tk, ".", {});
    s.tk->call({"pack", k->put(), "-fill", "x", "-padx", "10", "-pady", "10"});
    s.tk->call({"pack", vid::nadpis(*s.tk, k->telo(), "Строка карточки")});
    s.tk->call({"wm", "geometry", ".", "400x200+0+0"});
    s.zhdat_pokaza(k->put());
    EXPECT_TRUE(s.zhdat([&] {
        return s.chislo({"winfo", "width", k->put()}) == 380 &&
               s.chislo({"winfo", "height", k->put()}) ==
                   s.chislo({"winfo", "reqheight", k->telo()}) + 2 * vid::p(16);
    }));
    s.pump(50);
    const int raz = k->risovanok();
    EXPECT_GT(raz, 0);
    const int w = s.chislo({"winfo", "width", k->put()}), h = s.chislo({"winfo", "height", k->put()});
    EXPECT_EQ(w, 380);
    EXPECT_EQ(h, s.chislo({"winfo", "reqheight", k->telo()}) + 2 * vid::p(16));
    EXPECT_EQ(s.chislo({"winfo", "width", k->telo()}), w - 2 * vid::p(16));
    EXPECT_EQ(s.zhdat_cvet(k->put(), w / 2, 2, C.at("bel")), C.at("bel"));  // над телом — заливка карточки
    s.tk->call({"event", "generate", k->put(), "<Configure>", "-width", std::to_string(w), "-height",
                std::to_string(h)});
    s.pump(20);
    EXPECT_EQ(k->risovanok(), raz);
    s.tk->call({"wm", "geometry", ".", "300x200+0+0"});
    EXPECT_TRUE(s.zhdat([&] { return k->risovanok() > raz; }));
    s.pump(50);
    EXPECT_EQ(k->risovanok(), raz + 1);
}

TEST_F(Vidzhety, KartinkiKeshIZhizn) {
    auto a = vid::pryam(40, 30, 6, C.at("bel"), C.at("ramka"), 1, C.at("fon"));
    EXPECT_EQ(vid::pryam(40, 30, 6, C.at("bel"), C.at("ramka"), 1, C.at("fon")), a);
    EXPECT_NE(vid::pryam(40, 30, 6, C.at("bel"), C.at("ramka"), 2, C.at("fon")), a);
    // Показанная картинка переживает очистку кэша.
    auto zel = vid::pryam(40, 40, 0, C.at("zel"));
    s.tk->call({"canvas", ".c", "-width", "40", "-height", "40", "-highlightthickness", "0"});
    s.tk->call({".c", "create", "image", "0", "0", "-anchor", "nw", "-image", zel->imya()});
    s.tk->call({"pack", ".c"});
    vid::nastroit(*s.tk);
    EXPECT_EQ(vid::kartinok_v_keshe(), 0u);
    EXPECT_EQ(s.zhdat_cvet(".c", 20, 20, C.at("zel")), C.at("zel"));
    // Нет файла значка — прозрачный квадрат своего размера.
    auto net = vid::znachok("netu-takogo");
    EXPECT_EQ(net->w(), vid::p(20));
    EXPECT_EQ(s.tk->call({net->imya(), "transparency", "get", "10", "10"}), "1");
    auto est = vid::znachok("play", 20, C.at("bel"));
    EXPECT_EQ(s.tk->call({est->imya(), "transparency", "get", "10", "10"}), "0");
    // 10 000 разных пузырей: кэш не растёт сверх предела, держимое живо.
    auto pervyy = vid::pryam(11, 11, 3, C.at("fon"));
    for (int i = 0; i < 10000; ++i)
        vid::pryam(20 + i % 400, 20 + i / 400, 12, C.at("zel_sv"), "", 1, C.at("bel"));
    EXPECT_LE(vid::kartinok_v_keshe(), 1024u);
    EXPECT_EQ(s.tk->call({"image", "width", pervyy->imya()}), "11");
    EXPECT_LT(s.tk->split_list(s.tk->call({"image", "names"})).size(), 1100u);
}

TEST(VidzhetyBezNastroyki, ShriftyRegistriruyutsyaOdinRaz) {
    StendVida s(96);
    lad::platform::FakeShrifty fake;
    vid::Okruzhenie o = lad::test::okruzhenie_programmy(lad::test::papka_programmy() / "shrifty");
    o.zaregistrirovat_shrifty = [&](const auto& f) { fake.zaregistrirovat(f); };
    vid::zadat_okruzhenie(o);
    vid::nastroit(*s.tk);
    vid::nastroit(*s.tk, 1.5);
    EXPECT_EQ(fake.vyzovov(), 1);
    ASSERT_EQ(fake.zapisano().size(), 5u);
    for (const auto& f : fake.zapisano()) EXPECT_EQ(f.extension(), ".ttf");
    EXPECT_EQ(vid::K(), 1.5);
    EXPECT_EQ(vid::p(36), 54);
    EXPECT_EQ(vid::nastroit(*s.tk, 1.04), 1.0);
}

TEST_F(Vidzhety, LentaKolesoINizOkna) {
    s.tk->call({"wm", "withdraw", "."});
    s.tk->call({"toplevel", ".w", "-bg", C.at("fon")});
    s.tk->call({"wm", "geometry", ".w", "+0+0"});
    auto niz = vid::niz_okna(*s.tk, ".w");
    auto ok = vid::Knopka::sozdat(*s.tk, niz.vnutri, {.text = "Готово", .vid = "glavnaya"});
    s.tk->call({"pack", ok->put(), "-side", "right", "-padx", "16", "-pady", "12"});
    s.tk->call({"pack", niz.obertka, "-side", "bottom", "-fill", "x"});
    auto telo = vid::telo_s_prokrutkoy(*s.tk, ".w", 500);
    s.tk->call({"pack", telo.obertka, "-side", "top", "-fill", "both", "-expand", "1"});
    // Лента с полосой прокрутки, потом много строк тела.
    s.tk->call({"frame", telo.telo + ".l", "-bg", C.at("fon")});
    auto lenta = lad::okna::Lenta::sozdat(*s.tk, telo.telo + ".l", {.shirina = 400});
    s.tk->call({lenta->put(), "configure", "-height", "200"});
    s.tk->call({"scrollbar", telo.telo + ".l.s"});
    s.tk->call({"pack", lenta->put(), "-side", "left"});
    lenta->polzunok(telo.telo + ".l.s");
    s.tk->call({"pack", telo.telo + ".l", "-anchor", "w"});
    for (int i = 0; i < 60; ++i)
        s.tk->call({"pack", vid::nadpis(*s.tk, telo.telo, "Строка " + std::to_string(i))});
    telo.podognat();
    s.zhdat_pokaza(lenta->put());
    std::vector<lad::okna::Soobshchenie> soob;
    for (int i = 0; i < 30; ++i)
        soob.push_back({i % 2 ? "user" : "", "Сообщение номер " + std::to_string(i), i % 5 ? "" : "12:00"});
    lenta->postavit(soob);
    auto pervyy = [&](const std::string& c) { return s.tk->split_list(s.tk->call({c, "yview"}))[0]; };
    EXPECT_TRUE(s.zhdat([&] { return pervyy(lenta->put()) != "0.0"; }));
    s.pump(700);  // и после таймеров 60, 250 и 600 мс
    EXPECT_NE(pervyy(lenta->put()), "0.0");
    EXPECT_EQ(s.tk->call({"winfo", "ismapped", telo.telo + ".l.s"}), "1");
    EXPECT_EQ(s.tk->call({"winfo", "ismapped", telo.polzunok}), "1");

    const std::string niz_y = s.tk->call({"winfo", "rooty", niz.obertka});
    const int ekran = s.chislo({"winfo", "screenheight", ".w"});
    EXPECT_LE(s.chislo({"winfo", "rooty", niz.obertka}) + s.chislo({"winfo", "height", niz.obertka}), ekran);
    EXPECT_EQ(s.chislo({"winfo", "height", niz.obertka}), 60);

    // Колесо над лентой крутит только ленту.
    const std::string lenta_do = pervyy(lenta->put()), telo_do = pervyy(telo.holst);
    s.mysh(lenta->put(), 100, 100);
    EXPECT_EQ(
        s.tk->call({"winfo", "containing", std::to_string(s.chislo({"winfo", "rootx", lenta->put()}) + 100),
                    std::to_string(s.chislo({"winfo", "rooty", lenta->put()}) + 100)}),
        lenta->put());
    s.knopka_myshi(4, true);
    s.knopka_myshi(4, false);
    EXPECT_TRUE(s.zhdat([&] { return pervyy(lenta->put()) != lenta_do; }));
    EXPECT_EQ(pervyy(telo.holst), telo_do);
    // Над телом — тело; низ окна остаётся на месте.
    s.mysh(telo.holst, 450, 400);
    s.knopka_myshi(5, true);
    s.knopka_myshi(5, false);
    EXPECT_TRUE(s.zhdat([&] { return pervyy(telo.holst) != telo_do; }));
    EXPECT_EQ(s.tk->call({"winfo", "rooty", niz.obertka}), niz_y);

    // Только пустые сообщения: ни пузырей, ни текста «пусто».
    lenta->postavit({{"user", "   "}, {"", "\n\t"}}, "Сообщений нет");
    EXPECT_EQ(lenta->puzyrey(), 0);
    EXPECT_TRUE(tipy(lenta->put()).empty());
    lenta->postavit({}, "Сообщений нет");
    EXPECT_EQ(tipy(lenta->put()), std::vector<std::string>{"text"});
}

TEST_F(Vidzhety, OstorozhnayaSborkaPokazyvaetPrezhnee) {
    std::vector<std::string> zhurnal;
    lad::log_set_observer([&](const std::string& l) { zhurnal.push_back(l); });
    bool prezhnee = false;
    EXPECT_FALSE(vid::sobrat_ostorozhno(
        "Окно «текст в голос»", [] { throw std::runtime_error("сломалось"); }, [&] { prezhnee = true; }));
    lad::log_set_observer({});
    EXPECT_TRUE(prezhnee);
    ASSERT_EQ(zhurnal.size(), 1u);
    EXPECT_EQ(zhurnal[0], "Окно «текст в голос» в новом виде не собралось, показываю прежнее: сломалось");
}

}  // namespace

namespace {

TEST_F(Vidzhety, SredaTkBuferObmena) {
    auto sr = lad::okna::sreda_tk(*s.tk);
    sr.clipboard_set("[exec x] буфер 😀");
    EXPECT_EQ(sr.clipboard_get(), "[exec x] буфер 😀");
    EXPECT_FALSE(sr.save_config);  // заполняет тот, кто открывает окна
}

}  // namespace
