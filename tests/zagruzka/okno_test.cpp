// Окно первой настройки на своём Xvfb с настоящим Tk и настоящей службой
// пакетов на 127.0.0.1: всё на месте, докачка с обрывом, «Отложить» без
// модели (и без связи), сломанная сборка нового вида, немой крестик.
#include <gtest/gtest.h>

#include <chrono>

#include "delivery/x_sreda.h"
#include "stend.h"
#include "ui/tk.h"
#include "zagruzka/okno.h"

namespace fs = std::filesystem;
using namespace lad;
using Clock = std::chrono::steady_clock;

namespace {

class OknoTest : public ::testing::Test {
  protected:
    // Один Tk на процесс: второй интерпретатор с Tk после первого не живёт.
    static void SetUpTestSuite() {
        x_ = new test::XSreda();
        tk_ = ui::Tk::create().release();
        tk_->call({"wm", "withdraw", "."});
    }
    static void TearDownTestSuite() {
        delete tk_;
        tk_ = nullptr;
        delete x_;
        x_ = nullptr;
    }

    // Паузы повторов — без сна.
    OknoSvyazi svyazi() {
        OknoSvyazi sv;
        sv.zagruzka.spat = [](double) {};
        sv.pokazano = [this](const ChastiOkna& c) {
            ch = c;
            sledit();
        };
        return sv;
    }
    void TearDown() override { *zhiv = false; }
    // Каждые 20 мс: записать строку состояния (новую). Через 60 с окно
    // закрывается само, чтобы зависшая проверка упала, а не висела.
    void sledit() {
        if (!predel_postavlen) {
            predel_postavlen = true;
            tk->after(60000, [this, z = zhiv] {
                if (!*z) return;
                ADD_FAILURE() << "окно не закрылось за 60 с";
                tk->try_call({"destroy", ch.okno});
            });
        }
        tk->after(20, [this, z = zhiv] {
            if (!*z) return;
            std::string s;
            if (tk->try_call({ch.status, "cget", "-text"}, &s)) {
                if (statusy.empty() || statusy.back() != s) {
                    statusy.push_back(s);
                    vremena.push_back(Clock::now());
                }
                if (deystvie && deystvie(s)) deystvie = nullptr;
                sledit();
            }
        });
    }
    bool bylo(const std::string& s) const {
        return std::find(statusy.begin(), statusy.end(), s) != statusy.end();
    }
    double s_momenta(const std::string& s, Clock::time_point konec) const {
        for (std::size_t i = 0; i < statusy.size(); ++i)
            if (statusy[i] == s) return std::chrono::duration<double>(konec - vremena[i]).count();
        return -1;
    }
    Zagruzka::Log zhurnal() {
        return [this](const std::string& s) { log.push_back(s); };
    }

    static test::XSreda* x_;
    static ui::Tk* tk_;
    ui::Tk* tk = tk_;
    ChastiOkna ch;
    std::vector<std::string> statusy;
    std::vector<Clock::time_point> vremena;
    std::vector<std::string> log;
    std::function<bool(const std::string&)> deystvie;  // true — сделано
    std::shared_ptr<bool> zhiv = std::make_shared<bool>(true);
    bool predel_postavlen = false;
};

test::XSreda* OknoTest::x_ = nullptr;
ui::Tk* OknoTest::tk_ = nullptr;

Paket paket_rechi(test::Stend& st, std::size_t lishnee = 0) {
    std::vector<test::Chlen> chleny = {{"models/small/model.bin", "model"}, {"silero_vad.jit", "vad"}};
    if (lishnee) chleny.push_back({"models/small/ves", test::sluchaynye_bayty(lishnee, 5)});
    test::napisat_zip(st.data / "rech.zip", chleny);
    return st.dobavit("rech-legkaya", "rech.zip");
}

}  // namespace

TEST_F(OknoTest, VsyoNaMesteZakryvaetsyaCherez900Ms) {
    test::Stend st;
    Paket p = paket_rechi(st);
    test::zapisat(st.app / "packs/rech-legkaya.ok", p.sha256);
    test::zapisat(st.app / "models/small/model.bin", "model");
    EXPECT_TRUE(
        okno(*tk, st.app, st.sluzhba->adres_paketov(), zhurnal(), true, "Ладослов", nullptr, svyazi()));
    auto konec = Clock::now();
    ASSERT_TRUE(bylo("Всё на месте. Программа запускается."));
    EXPECT_GE(s_momenta("Всё на месте. Программа запускается.", konec), 0.85);
    EXPECT_EQ(statusy.front(), "Связываюсь с сервером…");
    for (const auto& s : log) EXPECT_EQ(s.find("не собралось"), std::string::npos) << s;
}

TEST_F(OknoTest, PovtoritPosleSboyaSvyazi) {
    test::Stend st;
    paket_rechi(st);
    st.sluzhba->sboi([](auto& s) { s.statusy = {503}; });
    deystvie = [&](const std::string& s) {
        if (s.rfind("Нет связи с сервером.", 0) != 0) return false;
        ch.povtorit();
        return true;
    };
    EXPECT_TRUE(
        okno(*tk, st.app, st.sluzhba->adres_paketov(), zhurnal(), true, "Ладослов", nullptr, svyazi()));
    EXPECT_TRUE(bylo("Нет связи с сервером. Проверьте интернет и нажмите «Повторить». (сервер ответил 503)"));
    EXPECT_TRUE(bylo("Всё на месте. Программа запускается."));
    EXPECT_TRUE(fs::exists(st.app / "models/small/model.bin"));
}

TEST_F(OknoTest, DokachivaetSObryvomIPokazyvaetPopytku) {
    test::Stend st;
    Paket p = paket_rechi(st, 9 * 1048576);
    // Медленно, чтобы строки хода успели показаться.
    st.sluzhba->sboi([](auto& s) {
        s.obryvy.push_back(3 * 1048576 + 17);
        s.skorost = 8 * 1048576;
    });
    OknoSvyazi sv = svyazi();
    std::string zagolovok, stroka;
    sv.pokazano = [&](const ChastiOkna& c) {
        ch = c;
        zagolovok = tk->call({"wm", "title", c.okno});
        sledit();
    };
    deystvie = [&](const std::string& s) {
        tk->try_call({ch.stroki + ".r0.t", "cget", "-text"}, &stroka);
        return !stroka.empty();
    };
    EXPECT_TRUE(okno(*tk, st.app, st.sluzhba->adres_paketov(), zhurnal(), true, "Ладослов", nullptr, sv));
    EXPECT_EQ(zagolovok, "Ладослов — первая настройка");
    EXPECT_EQ(stroka, "Распознавание речи");
    bool popytka2 = false;
    for (const auto& s : statusy)
        if (s.rfind("Распознавание речи: ", 0) == 0 && s.size() > 20 &&
            s.substr(s.size() - strlen(" · попытка 2")) == " · попытка 2")
            popytka2 = true;
    EXPECT_TRUE(popytka2) << ::testing::PrintToString(statusy);
    EXPECT_TRUE(bylo("Всё на месте. Программа запускается."));
    EXPECT_TRUE(fs::exists(st.app / "models/small/model.bin"));
    EXPECT_TRUE(fs::exists(st.app / "packs/rech-legkaya.ok"));
}

TEST_F(OknoTest, OtlozhitBezModeliPreduprezhdaet) {
    const std::string preduprezhdenie =
        "Без распознавания речи программа работать не сможет. Загрузка продолжится при следующем запуске.";
    for (bool bez_svyazi : {false, true}) {
        SCOPED_TRACE(bez_svyazi);
        statusy.clear();
        vremena.clear();
        predel_postavlen = false;
        test::Stend st;
        paket_rechi(st, 3 * 1048576);
        // Тело встаёт посреди архива: «Отложить» нажимается во время докачки.
        st.sluzhba->sboi([](auto& s) { s.zastoy = 1048576; });
        std::string adres =
            bez_svyazi ? "http://127.0.0.1:1/ladoslov/files/packs/" : st.sluzhba->adres_paketov();
        deystvie = [&](const std::string& s) {
            bool pora =
                bez_svyazi
                    ? s.rfind("Нет связи с сервером. Проверьте интернет и нажмите «Повторить». (", 0) == 0
                    : s.rfind("Распознавание речи: ", 0) == 0;
            if (pora) {
                ch.otlozhit();
                return true;
            }
            return false;
        };
        EXPECT_FALSE(okno(*tk, st.app, adres, zhurnal(), true, "Ладослов", nullptr, svyazi()));
        auto konec = Clock::now();
        ASSERT_TRUE(bylo(preduprezhdenie));
        EXPECT_GE(s_momenta(preduprezhdenie, konec), 2.4);
    }
}

TEST_F(OknoTest, SlomannyyVidDayotPrezhneeOkno) {
    test::Stend st;
    paket_rechi(st);
    OknoSvyazi sv = svyazi();
    sv.pered_sborkoy = [] { throw std::runtime_error("вид не готов"); };
    std::string zagolovok;
    bool krestik_nichego = false;
    sv.pokazano = [&](const ChastiOkna& c) {
        ch = c;
        zagolovok = tk->call({c.zagolovok, "cget", "-text"});
        // Крестик окна: его обработчик ничего не делает.
        std::string cmd = tk->call({"wm", "protocol", c.okno, "WM_DELETE_WINDOW"});
        tk->call({cmd});
        krestik_nichego = tk->call({"winfo", "exists", c.okno}) == "1";
        sledit();
    };
    EXPECT_TRUE(okno(*tk, st.app, st.sluzhba->adres_paketov(), zhurnal(), true, "Ладослов", nullptr, sv));
    EXPECT_EQ(zagolovok, "Программа докачивает то, что нужно для работы без интернета");
    EXPECT_TRUE(krestik_nichego);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log[0], "Окно первой настройки в новом виде не собралось, показываю прежнее: вид не готов");
}

TEST(OknoTeksty, HodSboiIMesto) {
    Paket p;
    p.name = "perevod";
    p.title = "Перевод";
    SobytieOkna e;
    e.polucheno = 300 * 1048576;
    e.razmer = 900 * 1048576;
    e.skorost = 2.5 * 1048576;
    e.zakoncheno = 0;
    e.vsego = 900 * 1048576;
    e.popytka = 2;
    EXPECT_EQ(tekst_hoda(e, p),
              "Перевод на 20 языков: 300 из 900 МБ · 2.5 МБ/с · осталось около 5 мин · попытка 2");
    e.skorost = 0;
    e.popytka = 1;
    EXPECT_EQ(tekst_hoda(e, p), "Перевод на 20 языков: 300 из 900 МБ");
    SobytieOkna s;
    s.vid = SobytieOkna::SBOY;
    s.sboy = SobytieOkna::MESTO;
    s.nuzhno = 7'900'000'000;
    EXPECT_EQ(tekst_sboya(s, {}, false, "/opt/l"),
              "Не хватает места на диске: нужно около 7.4 ГБ. Освободите место и нажмите «Повторить».");
    EXPECT_EQ(tekst_sboya(s, {}, true, "/opt/l"),
              "Не хватает места на диске: нужно около 7.4 ГБ свободных в /opt/l. Освободите место и нажмите "
              "«Повторить».");
    s.sboy = SobytieOkna::PAKET;
    s.paket = 0;
    s.oshibka = "perevod: сервер ответил 404";
    EXPECT_EQ(tekst_sboya(s, {p}, false, ""),
              "Перевод на 20 языков: не скачалось. perevod: сервер ответил 404");
    EXPECT_EQ(tekst_sboya(s, {p}, true, ""),
              "«Перевод» не скачалась: perevod: сервер ответил 404. Нажмите «Повторить».");
}
