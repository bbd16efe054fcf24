// Чтение по кускам: порядок, поколения, остановка, спасение местным голосом,
// уведомления. Голоса — по сценарию, вывод звука — запись; время настоящее,
// сроки сжаты.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "chtenie_fakes.h"
#include "test_app.h"

namespace fs = std::filesystem;
using namespace lad;
using namespace lad::test;

namespace {

bool zhdat(const std::function<bool()>& uslovie, double secs = 60) {
    double konec = seychas() + secs;
    while (!uslovie()) {
        if (seychas() > konec) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void spat(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}

class ChtenieKuskov : public ::testing::Test {
  protected:
    void SetUp() override {
        app = std::make_unique<SpeechApp>(real_clock(), papka.path);
        app->cfg().set("tts_parallel", 4);
        app->cfg().set("rate", "+20%");
        OzvuchkaSvyazi s;
        s.tts_dir = [this] { return papka.path; };
        golosa = std::make_unique<GolosaPoScenariyu>(*app, s);
        sroki.pervyi = 0.6;
        sroki.dalee = 0.4;
        sroki.bez_spaseniya = 0.8;
        sroki.oblako_dolshe = 0.4;
        sroki.shag = 0.01;
        sroki.opros = 0.005;
        sroki.podskazka_cherez = 0.2;
        sroki.povtor = 0.01;
        ChtenieSvyazi cs;
        cs.muzyka = &muzyka;
        cs.panel = &panel;
        chtenie = std::make_unique<Chtenie>(*app, *golosa, cs, sroki);
    }
    void TearDown() override { chtenie.reset(); }

    // Читает и ждёт конца (on_end).
    void prochitat(const std::string& text, Podgotovka prepare = {}) {
        std::atomic<bool> konec{false};
        chtenie->speak(text, "rus_Cyrl", std::move(prepare), [&] { konec = true; });
        ASSERT_TRUE(zhdat([&] { return konec.load(); }));
        ASSERT_TRUE(zhdat([&] { return !app->speaking; }));
    }

    PapkaProverki papka;
    Zhurnal zh;
    std::unique_ptr<SpeechApp> app;
    std::unique_ptr<GolosaPoScenariyu> golosa;
    ZapisMuzyki muzyka;
    TestPanel panel;
    ChtenieSroki sroki;
    std::unique_ptr<Chtenie> chtenie;
};

TEST_F(ChtenieKuskov, KuskiIgrayutPoPoryadkuAPervyiDelaetsyaOdin) {
    // Куски 1…4 идут разом, а готовы в порядке 3, 4, 2, 1: каждый ждёт,
    // пока готовы все, кто раньше него в этом порядке.
    const std::vector<int> poryadok = {0, 3, 4, 2, 1};
    golosa->povedenie = [&](int k, const std::string&) {
        std::size_t mesto = std::find(poryadok.begin(), poryadok.end(), k) - poryadok.begin();
        zhdat([&] { return golosa->vyzovy().size() == mesto; });
    };
    prochitat(tekst_kuskov(5));
    EXPECT_EQ(muzyka.sygrano(),
              (std::vector<std::string>{"cloud:0", "cloud:1", "cloud:2", "cloud:3", "cloud:4"}));
    auto v = golosa->vyzovy();
    ASSERT_EQ(v.size(), 5u);
    std::vector<int> gotovy;
    for (auto& x : v) gotovy.push_back(x.kusok);
    EXPECT_EQ(gotovy, poryadok);
    for (auto& x : v)
        if (x.kusok != 0) EXPECT_GE(x.start, v[0].konec);
    EXPECT_EQ(muzyka.otkrytiy, 1);
    EXPECT_TRUE(zh.has("Устройства вывода: Проверочный выход"));
    bool pervyi = false;
    for (auto& l : zh.lines())
        pervyi |= l.find("Озвучка: первый фрагмент готов за ") == 0 &&
                  l.find(", всего 5 фрагм., ") != std::string::npos &&
                  l.find(" симв., +20%") != std::string::npos;
    EXPECT_TRUE(pervyi);
    auto st = app->get(app->statuses);
    EXPECT_NE(std::find(st.begin(), st.end(), "синтез речи..."), st.end());
    EXPECT_NE(std::find(st.begin(), st.end(), "говорю..."), st.end());
    EXPECT_EQ(st.back(), "готов");
    EXPECT_TRUE(app->tony().empty());  // сам кончил — без тона остановки
}

TEST_F(ChtenieKuskov, DvaBystrykhVyzovaIgraetTolkoVtoroy) {
    // Первая фраза не успевает прозвучать и на занятой машине: её голос
    // отвечает только после второго вызова.
    std::atomic<bool> vtoroy{false};
    golosa->povedenie = [&](int k, const std::string&) {
        if (k == 0) zhdat([&] { return vtoroy.load(); });
        spat(0.03);
    };
    std::atomic<int> koncov{0};
    chtenie->speak("Первая фраза альфа для чтения.", "", {}, [&] { ++koncov; });
    spat(0.01);
    chtenie->speak("Вторая фраза бета для чтения.", "", {}, [&] { ++koncov; });
    vtoroy = true;
    ASSERT_TRUE(zhdat([&] { return !app->speaking && koncov.load() >= 1 && !muzyka.sygrano().empty(); }));
    spat(0.2);
    EXPECT_EQ(muzyka.sygrano(), std::vector<std::string>{"cloud:1"});
    EXPECT_TRUE(app->tony().empty());  // замена без тона
}

TEST_F(ChtenieKuskov, PosleOstanovkiStaroePokolenieNeIgraetNikogda) {
    // Кусок 0 доделывается только после остановки.
    std::atomic<bool> idyot{false}, ostanovleno{false};
    golosa->povedenie = [&](int, const std::string&) {
        idyot = true;
        zhdat([&] { return ostanovleno.load(); });
    };
    std::atomic<bool> konec{false};
    chtenie->speak(tekst_kuskov(3), "", {}, [&] { konec = true; });
    ASSERT_TRUE(zhdat([&] { return idyot.load(); }));
    chtenie->stop_speaking();
    ostanovleno = true;
    ASSERT_TRUE(zhdat([&] { return konec.load(); }));  // остановленное чтение зовёт on_end
    ASSERT_TRUE(zhdat([&] { return !golosa->vyzovy().empty(); }));
    spat(0.2);
    EXPECT_TRUE(muzyka.sygrano().empty());
    EXPECT_EQ(app->tony(), std::vector<std::string>{"392/90"});
    EXPECT_EQ(golosa->vyzovy().size(), 1u);  // остальные куски брошены
}

TEST_F(ChtenieKuskov, PustoyTekstIEmodzi) {
    chtenie->speak("   ");
    EXPECT_EQ(app->get(app->notices), std::vector<std::string>{"Нечего озвучивать"});
    std::atomic<bool> konec{false};
    chtenie->speak("😀😀 🎉", "", {}, [&] { konec = true; });
    ASSERT_TRUE(zhdat([&] { return zh.has("Читать нечего: в тексте нет ни одной буквы"); }));
    spat(0.1);
    EXPECT_FALSE(konec.load());
    EXPECT_FALSE(app->speaking.load());
    EXPECT_TRUE(muzyka.sygrano().empty());
    EXPECT_EQ(chtenie->proshloe_chtenie().first, "😀😀 🎉");
}

TEST_F(ChtenieKuskov, PustoyPerevodKuskaPropuskaetsya) {
    prochitat(tekst_kuskov(3),
              [](const std::string& t) { return nomer_kuska(t) == 1 ? std::string("  ") : t; });
    EXPECT_EQ(muzyka.sygrano(), (std::vector<std::string>{"cloud:0", "cloud:2"}));
    EXPECT_TRUE(zh.has("Пропускаю фрагмент 2/3: пустой перевод"));
    EXPECT_TRUE(app->get(app->notices).empty());
}

TEST_F(ChtenieKuskov, SkorostMenyaetTolkoNesdelannye) {
    golosa->povedenie = [&](int k, const std::string&) {
        if (k == 0) app->cfg().set("rate", "+50%");
    };
    prochitat(tekst_kuskov(3));
    for (auto& v : golosa->vyzovy()) EXPECT_EQ(v.rate, v.kusok == 0 ? "+20%" : "+50%") << v.kusok;
}

TEST_F(ChtenieKuskov, VseKuskiNeVyshliOdnoUvedomlenie) {
    golosa->mestnyi = false;
    golosa->povedenie = [](int, const std::string&) { throw std::runtime_error("нет сети"); };
    prochitat(tekst_kuskov(3));
    EXPECT_TRUE(muzyka.sygrano().empty());
    EXPECT_EQ(app->get(app->notices), std::vector<std::string>{"Ошибка озвучки (нужен интернет): нет сети"});
    // Один кусок — то же уведомление, одно.
    prochitat("Один кусок альфа.");
    EXPECT_EQ(app->skolko(app->notices, "Ошибка озвучки (нужен интернет): нет сети"), 2);
}

// Облако висит на куске 1, куски 2 и 3 облако уже сделало: кусок 1 спасается
// на своём сроке, 2 и 3 переделываются местным — облачный голос после смены
// больше не звучит.
TEST_F(ChtenieKuskov, ZavissheeOblakoSpasaetsyaMestnym) {
    golosa->povedenie = [](int k, const std::string& engine) {
        if (engine == "cloud" && k == 1) spat(2.0);
    };
    prochitat(tekst_kuskov(4));
    EXPECT_EQ(muzyka.sygrano(), (std::vector<std::string>{"cloud:0", "local:1", "local:2", "local:3"}));
    EXPECT_TRUE(zh.has("Фрагмент 2/4 не готов за 0.4 с — доозвучиваю локально"));
    EXPECT_EQ(app->skolko(app->notices, "Интернет медленный или пропал — читаю локальным голосом."), 1);
}

TEST_F(ChtenieKuskov, ZavisshiyPervyiKusokSpasaetsyaNaSvoyomSroke) {
    golosa->povedenie = [](int, const std::string& engine) {
        if (engine == "cloud") spat(2.0);
    };
    panel.shown = true;
    prochitat(tekst_kuskov(3));
    EXPECT_EQ(muzyka.sygrano(), (std::vector<std::string>{"local:0", "local:1", "local:2"}));
    EXPECT_TRUE(zh.has("Фрагмент 1/3 не готов за 0.6 с — доозвучиваю локально"));
    auto hints = panel.hints_copy();
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0].text, "Жду голос из интернета…");
    EXPECT_EQ(hints[0].secs, 8);
    auto st = app->get(app->statuses);
    EXPECT_NE(std::find(st.begin(), st.end(), "говорю... (локально)"), st.end());
}

TEST_F(ChtenieKuskov, OtkazOblakaPerehoditNaMestnyi) {
    golosa->povedenie = [](int k, const std::string& engine) {
        if (engine == "cloud" && k == 1) throw std::runtime_error("обрыв");
        if (engine == "cloud" && k == 1) spat(0.1);
    };
    prochitat(tekst_kuskov(3));
    auto s = muzyka.sygrano();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0], "cloud:0");
    EXPECT_EQ(s[1], "local:1");
    EXPECT_EQ(s[2], "local:2");
    EXPECT_TRUE(zh.has("Облачная озвучка не сработала (обрыв), читаю Оксаной"));
    // Облако спрошено дважды (повтор), потом местный.
    int oblako1 = 0;
    for (auto& v : golosa->vyzovy()) oblako1 += v.kusok == 1 && v.engine == "cloud";
    EXPECT_EQ(oblako1, 2);
}

TEST_F(ChtenieKuskov, TolkoOblakoNeMenyaetGolosAUvedomlyaetRedko) {
    app->cfg().set("tts_engine", "cloud");
    golosa->povedenie = [](int k, const std::string&) {
        if (k == 0) spat(1.0);
    };
    prochitat(tekst_kuskov(2));
    prochitat(tekst_kuskov(2));
    EXPECT_EQ(muzyka.sygrano(), (std::vector<std::string>{"cloud:0", "cloud:1", "cloud:0", "cloud:1"}));
    const std::string MEDLENNO =
        "Интернет медленный — голос Microsoft отвечает дольше обычного. Если нужен запасной голос без "
        "интернета, "
        "включите его в настройках: «Голос → облачный, при сбое локальный».";
    EXPECT_EQ(app->skolko(app->notices, MEDLENNO), 1);
    int molchit = 0;
    for (auto& l : zh.lines())
        molchit += l.find("Фрагмент 1/2: облако молчит ") == 0 &&
                   l.find(" с, но выбран только облачный голос — ждём дальше") != std::string::npos;
    EXPECT_GE(molchit, 2);
    for (auto& v : golosa->vyzovy()) EXPECT_EQ(v.engine, "cloud");
    // Отказ облака в этом режиме: кусок пропущен, уведомление — тот же общий таймер.
    golosa->povedenie = [](int k, const std::string&) {
        if (k == 1) throw std::runtime_error("обрыв");
    };
    prochitat(tekst_kuskov(2));
    EXPECT_TRUE(zh.has("Фрагмент 2/2 пропущен: облако не ответило, а локальный голос выключен человеком"));
    EXPECT_EQ(app->get(app->notices).size(), 1u);
}

TEST_F(ChtenieKuskov, OstanovkaSTonomIPauza) {
    muzyka.dlina = 5;
    chtenie->speak("Длинный кусок альфа для паузы.");
    ASSERT_TRUE(zhdat([&] { return !muzyka.sygrano().empty(); }));
    chtenie->pauza();
    EXPECT_TRUE(chtenie->_na_pauze.load());
    chtenie->prodolzhit();
    EXPECT_FALSE(chtenie->_na_pauze.load());
    chtenie->stop_speaking();
    EXPECT_FALSE(app->speaking.load());
    EXPECT_EQ(app->tony(), std::vector<std::string>{"392/90"});
    EXPECT_EQ(app->get(app->statuses).back(), "готов");
}

TEST_F(ChtenieKuskov, SlovarProiznosheniya) {
    ChtenieSvyazi cs;
    cs.muzyka = &muzyka;
    cs.apply_say = [](const std::string& t) {
        std::string s = t;
        s.replace(s.find("ГОСТ"), 8, "гост");
        return s;
    };
    Chtenie ch(*app, *golosa, cs, sroki);
    std::atomic<bool> konec{false};
    ch.speak("Читаю ГОСТ альфа.", "", {}, [&] { konec = true; });
    ASSERT_TRUE(zhdat([&] { return konec.load(); }));
    EXPECT_TRUE(zh.has("Произношение: 'Читаю ГОСТ альфа.' → 'Читаю гост альфа.'"));

    // С подготовкой (перевод) она получает куски как они даны: словарь —
    // её дело, он касается переведённого куска.
    std::vector<std::string> prishlo;
    std::mutex mu;
    konec = false;
    ch.speak(
        "Читаю ГОСТ альфа.", "",
        [&](const std::string& k) {
            std::lock_guard lock(mu);
            prishlo.push_back(k);
            return std::string("перевод");
        },
        [&] { konec = true; });
    ASSERT_TRUE(zhdat([&] { return konec.load(); }));
    EXPECT_EQ(prishlo, std::vector<std::string>{"Читаю ГОСТ альфа."});
    EXPECT_EQ(ch._speak_nachato.load(), 2);
    // «Прочитать ещё раз» после перевода вслух — полный перевод на языке цели.
    ch.zapomnit_prochitannoe("перевод", "eng_Latn");
    EXPECT_EQ(ch.proshloe_chtenie(), (std::pair<std::string, std::string>{"перевод", "eng_Latn"}));
}

}  // namespace
