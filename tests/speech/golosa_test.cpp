// Голоса чтения: облако против местного сервера WebSocket поверх TLS, счёт
// отказов на ручных часах, местный голос, таблицы, папка речи.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "asan_skip.h"
#include "core/fayly.h"
#include "mp3_ton.h"
#include "platform/fake/websocket_fake.h"
#include "speech/golosa.h"
#include "speech/oblako.h"
#include "speech/ozvuchka.h"
#include "speech/papka.h"
#include "test_app.h"
#include "tls_server.h"

namespace fs = std::filesystem;
using namespace lad;
using namespace lad::test;

namespace {

std::vector<std::string> fayly(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Облако против настоящего сервера на 127.0.0.1.
// Срок одной попытки. Под ASan подготовка TLS у клиента (чтение сертификатов)
// сама длится около секунды, а на занятой машине — много дольше, и попытка
// кончалась бы до подключения.
constexpr double SROK_POPYTKI = LAD_POD_ASAN ? 15.0 : 1.0;

class OblakoTls : public ::testing::Test {
  protected:
    void SetUp() override {
        server = std::make_unique<TlsServer>(papka.path);
        mp3 = mp3_ton(700, 2.0);
        server->set_mp3(mp3);
        app = std::make_unique<SpeechApp>(real_clock(), papka.path);
        app->cfg().set("tts_cloud_endpoint", server->url());
        app->cfg().set("tts_timeout_sec", SROK_POPYTKI);
        rech = papka.path / "rech";
        fs::create_directories(rech);
        OzvuchkaSvyazi s;
        s.ws = platform::system_websocket(server->ca_file().string());
        s.tts_dir = [this] { return rech; };
        golosa = std::make_unique<Ozvuchka>(*app, s);
    }
    PapkaProverki papka;
    std::unique_ptr<TlsServer> server;
    std::unique_ptr<SpeechApp> app;
    std::unique_ptr<Ozvuchka> golosa;
    std::string mp3;
    fs::path rech;
};

TEST_F(OblakoTls, NormalnyiOtvetDayotRovnoTotZheMp3IZapros) {
    app->cfg().set("voice", "ru-RU-DmitryNeural");
    app->cfg().set("rate", "+20%");
    golosa->set_speak_lang("rus_Cyrl");
    std::string text = "Кот </speak> & \"кавычки\" 'да'\x01 зам+ок";
    golosa->synthesize(text, rech / "a.mp3");
    EXPECT_EQ(read_file(rech / "a.mp3"), mp3);
    EXPECT_EQ(fayly(rech), std::vector<std::string>{"a.mp3"});

    auto z = server->zapisi();
    ASSERT_EQ(z.size(), 1u);
    EXPECT_EQ(z[0].origin, "chrome-extension://jdiccldimpdaibmpdkjnbmckianbfold");
    EXPECT_NE(z[0].target.find("TrustedClientToken=6A5AA1D4EAFF4E9FB37E23D68491D6F4"), std::string::npos);
    auto id = z[0].target.find("ConnectionId=");
    ASSERT_NE(id, std::string::npos);
    std::string conn = z[0].target.substr(id + 13, 32);
    EXPECT_EQ(conn.find_first_not_of("0123456789abcdef"), std::string::npos);
    // Метка — текущего пятиминутного окна (или прошлого, если запрос был на его краю).
    auto metka = [&](std::time_t t) {
        return "Sec-MS-GEC=" + oblako_metka("6A5AA1D4EAFF4E9FB37E23D68491D6F4", t);
    };
    std::time_t now = std::time(nullptr);
    EXPECT_TRUE(z[0].target.find(metka(now)) != std::string::npos ||
                z[0].target.find(metka(now - 60)) != std::string::npos)
        << z[0].target;
    ASSERT_EQ(z[0].kadry.size(), 2u);
    EXPECT_NE(z[0].kadry[0].find("Path:speech.config\r\n"), std::string::npos);
    EXPECT_NE(z[0].kadry[0].find("\"outputFormat\":\"audio-24khz-48kbitrate-mono-mp3\""), std::string::npos);
    EXPECT_NE(z[0].kadry[0].find("\"wordBoundaryEnabled\":\"false\""), std::string::npos);
    const std::string& ssml = z[0].kadry[1];
    EXPECT_NE(ssml.find("Path:ssml\r\n"), std::string::npos);
    EXPECT_NE(ssml.find("X-RequestId:"), std::string::npos);
    EXPECT_NE(ssml.find("X-Timestamp:"), std::string::npos);
    EXPECT_NE(ssml.find("(ru-RU, DmitryNeural)"), std::string::npos);
    EXPECT_NE(ssml.find("rate='+20%'"), std::string::npos);
    // Текст попадает внутрь prosody очищенным и экранированным: разметки из
    // текста нет, кавычки — сущности; ударение — U+0301 после «о».
    auto body = ssml.substr(ssml.find("<prosody"));
    EXPECT_NE(body.find("&quot;кавычки&quot; &apos;да&apos;"), std::string::npos) << body;
    EXPECT_NE(body.find("замо\xCC\x81к"), std::string::npos) << body;
    EXPECT_EQ(body.find('\x01'), std::string::npos);
    EXPECT_EQ(body.find("</speak>"), body.rfind("</speak>"));
}

TEST_F(OblakoTls, AngliyskiyTekstChitaetAria) {
    app->cfg().set("voice", "ru-RU-DmitryNeural");
    golosa->set_speak_lang("eng_Latn");
    golosa->synthesize("Hello there", rech / "a.mp3");
    auto z = server->zapisi();
    ASSERT_EQ(z.size(), 1u);
    EXPECT_NE(z[0].kadry[1].find("(en-US, AriaNeural)"), std::string::npos);
}

// Каждый сбой: исключение в пределах срока попыток, ни одного файла, один
// отказ на вызов synthesize, три подключения (три попытки).
TEST_F(OblakoTls, TablicaSboev) {
    struct Sluchay {
        Povedenie p;
        const char* imya;
    };
    for (auto [p, imya] : {Sluchay{Povedenie::BEZ_ZVUKA, "без звука"},
                           Sluchay{Povedenie::ZAKRYT_POSLE_START, "закрытие после turn.start"},
                           Sluchay{Povedenie::ZAKRYT_V_ZVUKE, "закрытие посреди звука"},
                           Sluchay{Povedenie::ZAVIS, "зависание"}, Sluchay{Povedenie::OTKAZ_403, "отказ 403"},
                           Sluchay{Povedenie::STRUYKA, "звук по капле"}}) {
        SCOPED_TRACE(imya);
        server->po_umolchaniyu(p);
        golosa->_oblako_otkazov = 0;
        int bylo = server->podklyucheniy();
        auto t0 = std::chrono::steady_clock::now();
        std::string err;
        try {
            golosa->synthesize("Проверка связи", rech / "x.mp3");
        } catch (const std::exception& e) {
            err = e.what();
        }
        double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_FALSE(err.empty());
        EXPECT_EQ(err.rfind("облачный голос", 0), 0u) << err;
        if (p == Povedenie::OTKAZ_403) EXPECT_NE(err.find("403"), std::string::npos) << err;
        // Три попытки по сроку и две паузы по 0.4 с; запас — на занятую машину.
        EXPECT_LT(secs, 3 * SROK_POPYTKI + 0.8 + 10);
        EXPECT_EQ(golosa->_oblako_otkazov.load(), 1);
        // Подключение сервер считает, когда примет его своим потоком; на
        // занятой машине это бывает позже, чем попытки клиента кончились.
        server->zhdat_podklyucheniy(bylo + 3, 30);
        EXPECT_EQ(server->podklyucheniy() - bylo, 3);
        EXPECT_TRUE(fayly(rech).empty());
    }
    // С отказами на счету — одна попытка.
    int bylo = server->podklyucheniy();
    EXPECT_THROW(golosa->synthesize("Ещё раз", rech / "x.mp3"), std::runtime_error);
    EXPECT_EQ(server->podklyucheniy() - bylo, 1);
}

TEST_F(OblakoTls, ChuzhoySertifikatNePrinimaetsya) {
    OzvuchkaSvyazi s;
    s.ws = platform::system_websocket();  // только системное хранилище
    Ozvuchka bez_ca(*app, s);
    try {
        bez_ca.synthesize("Привет", rech / "a.mp3");
        FAIL() << "самоподписанный сертификат принят";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("TLS"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(fayly(rech).empty());
}

TEST_F(OblakoTls, ProgrevPishetWarmupIZhurnal) {
    Zhurnal zh;
    golosa->warmup_tts(false);
    EXPECT_EQ(read_file(rech / "warmup.mp3"), mp3);
    bool est = false;
    for (auto& l : zh.lines()) est |= l.rfind("Прогрев озвучки: ", 0) == 0;
    EXPECT_TRUE(est);
    server->po_umolchaniyu(Povedenie::OTKAZ_403);
    zh.clear();
    golosa->warmup_tts(true);
    for (auto& l : zh.lines()) EXPECT_EQ(l.find("Прогрев"), std::string::npos) << l;
}

// Счёт отказов на ручных часах; облако — подделка.
class SchetOtkazov : public ::testing::Test {
  protected:
    void SetUp() override {
        chasy = std::make_shared<RuchnyeChasy>();
        app = std::make_unique<SpeechApp>(chasy, papka.path);
        s.ws = ws;
        s.golos_dostupen = [this] { return golos_est; };
        s.golos_ozvuchit = [this](const std::string& t, const fs::path& p, const std::string& g,
                                  const std::string& r) {
            ++vyzovov_golosa;
            if (golos_padaet-- > 0) throw std::runtime_error("голос упал");
            poslednee = t + "|" + g + "|" + r;
            write_file_atomic(p, wav_ton(440, 0.1));
        };
        s.tts_dir = [this] { return papka.path; };
        golosa = std::make_unique<Ozvuchka>(*app, s);
    }
    static platform::FakeWsSzenariy norma() {
        platform::FakeWsSzenariy z;
        std::string h = "Path:audio\r\n";
        std::string bin = std::string(1, '\0') + static_cast<char>(h.size()) + h + "MP3";
        z.otvety = {{false, "Path:turn.start\r\n\r\n{}"}, {true, bin}, {false, "Path:turn.end\r\n\r\n{}"}};
        return z;
    }
    static platform::FakeWsSzenariy otkaz() { return {"не удалось подключиться: нет сети", {}, ""}; }

    PapkaProverki papka;
    std::shared_ptr<RuchnyeChasy> chasy;
    std::unique_ptr<SpeechApp> app;
    std::shared_ptr<platform::FakeWebSocketClient> ws = std::make_shared<platform::FakeWebSocketClient>();
    OzvuchkaSvyazi s;
    std::unique_ptr<Ozvuchka> golosa;
    bool golos_est = true;
    int golos_padaet = 0;
    int vyzovov_golosa = 0;
    std::string poslednee;
    const std::string NOTICE = "Интернет-голос не отвечает — читаю местным, так быстрее";
};

TEST_F(SchetOtkazov, PosledovatelnostOtkazovProbyIUspekha) {
    Zhurnal zh;
    ws->vsegda(otkaz());
    auto f = papka.path / "p.mp3";
    EXPECT_EQ(golosa->pick_engine(), "cloud");
    EXPECT_THROW(golosa->synthesize("раз", f), std::runtime_error);
    EXPECT_EQ(ws->podklyucheniy(), 3);
    EXPECT_NEAR(chasy->prospano(), 0.8, 1e-9);
    EXPECT_EQ(app->skolko(app->notices, NOTICE), 0);
    EXPECT_EQ(golosa->pick_engine(), "cloud");

    EXPECT_THROW(golosa->synthesize("два", f), std::runtime_error);
    EXPECT_EQ(ws->podklyucheniy(), 4);
    EXPECT_EQ(app->skolko(app->notices, NOTICE), 1);
    EXPECT_TRUE(zh.has("Облачный голос молчит 2 раза подряд — читаю местным, облако попробую через 30 мин"));
    EXPECT_EQ(golosa->pick_engine(), "local");
    chasy->advance(1799);
    EXPECT_EQ(golosa->pick_engine(), "local");

    // Через полчаса — одна проба; она не удалась: снова полчаса местным, без уведомления.
    chasy->advance(2);
    EXPECT_EQ(golosa->pick_engine(), "cloud");
    EXPECT_TRUE(zh.has("Пробую облачный голос снова — прошло 30 мин (одна проба, не три)"));
    EXPECT_THROW(golosa->synthesize("три", f), std::runtime_error);
    EXPECT_EQ(ws->podklyucheniy(), 5);
    EXPECT_TRUE(zh.has("Проба облачного голоса не удалась — читаю местным, следующая проба через 30 мин"));
    EXPECT_EQ(golosa->_oblako_otkazov.load(), 2);
    EXPECT_EQ(app->skolko(app->notices, NOTICE), 1);
    EXPECT_EQ(golosa->pick_engine(), "local");

    // Следующая проба удалась — всё сброшено.
    chasy->advance(1801);
    EXPECT_EQ(golosa->pick_engine(), "cloud");
    ws->vsegda(norma());
    golosa->synthesize("четыре", f);
    EXPECT_EQ(read_file(f), "MP3");
    EXPECT_TRUE(zh.has("Облачный голос ожил — снова читаю им"));
    EXPECT_EQ(golosa->_oblako_otkazov.load(), 0);
    EXPECT_FALSE(golosa->_oblako_proba.load());
    EXPECT_EQ(golosa->pick_engine(), "cloud");
}

TEST_F(SchetOtkazov, VtorayaPopytkaUspeshnaPishetZhurnal) {
    Zhurnal zh;
    ws->dobavit(otkaz());
    ws->dobavit(norma());
    golosa->synthesize("раз", papka.path / "p.mp3");
    EXPECT_TRUE(zh.has("Облачный голос ответил с 2-й попытки"));
    EXPECT_EQ(golosa->_oblako_otkazov.load(), 0);
}

TEST_F(SchetOtkazov, BezMestnogoGolosaAutoOstayotsyaVOblake) {
    golos_est = false;
    ws->vsegda(otkaz());
    for (int i = 0; i < 3; ++i)
        EXPECT_THROW(golosa->synthesize("раз", papka.path / "p.mp3"), std::runtime_error);
    EXPECT_EQ(golosa->pick_engine(), "cloud");
    EXPECT_EQ(app->skolko(app->notices, NOTICE), 0);
}

TEST_F(SchetOtkazov, BezInternetaNichegoVOblako) {
    app->cfg().set("tts_engine", "local");
    EXPECT_EQ(golosa->pick_engine(), "local");
    golosa->warmup_tts(false);
    golos_est = false;
    try {
        golosa->synthesize("Привет", papka.path / "p.wav", golosa->pick_engine());
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Локальный голос не установлен, а в настройках выбрано читать без интернета.");
    }
    EXPECT_EQ(ws->podklyucheniy(), 0);
}

TEST_F(SchetOtkazov, MestnyiGolos) {
    Zhurnal zh;
    app->cfg().set("rate", "+10%");
    app->cfg().set("oksana_golos", "");
    auto f = papka.path / "m.wav";
    // Без букв — отказ, голос не зовётся.
    EXPECT_THROW(golosa->synthesize("***", f, "local"), std::runtime_error);
    EXPECT_EQ(vyzovov_golosa, 0);
    // Подготовка: числа словами, латиница русскими; диктор по умолчанию.
    golosa->synthesize("Windows 2 раза", f, "local");
    EXPECT_EQ(poslednee, "Виндаус два раза|ru_oksana|+10%");
    EXPECT_TRUE(fs::exists(f));
    // Первый сбой — вторая попытка через 0.15 с.
    golos_padaet = 1;
    double bylo = chasy->prospano();
    golosa->synthesize("ещё", f, "local");
    EXPECT_NEAR(chasy->prospano() - bylo, 0.15, 1e-9);
    EXPECT_TRUE(zh.has("Оксана прочитала со второй попытки"));
    // Оба сбоя — ошибка и уведомление не чаще раза в 600 с.
    const std::string OKSANA =
        "Голос Оксана не справился с этим текстом. Запасной убран по вашей просьбе — поэтому тишина. "
        "Скажите, "
        "если так повторяется.";
    for (int i = 0; i < 2; ++i) {
        golos_padaet = 2;
        EXPECT_THROW(golosa->synthesize("ещё", papka.path / "n.wav", "local"), std::runtime_error);
    }
    EXPECT_TRUE(zh.has("Оксана не смогла, читаю прежним голосом: голос упал"));
    EXPECT_EQ(app->skolko(app->notices, OKSANA), 1);
    EXPECT_FALSE(fs::exists(papka.path / "n.wav"));
    // Голос выключен в настройках — ошибка без вызова.
    app->cfg().set("golos_oksana", false);
    int v = vyzovov_golosa;
    EXPECT_THROW(golosa->synthesize("ещё", f, "local"), std::runtime_error);
    EXPECT_EQ(vyzovov_golosa, v);
}

TEST_F(SchetOtkazov, ProgrevPoNadobnostiRazVPolchasa) {
    ws->vsegda(norma());
    // Без метки пакета местных голосов прогрева нет.
    golosa->warm_if_stale();
    s.piper_exe = papka.path / "piper.exe";
    write_file_atomic(s.piper_exe, "");
    auto g = std::make_unique<Ozvuchka>(*app, s);
    g->warm_if_stale();
    g->warm_if_stale();  // только что начат — второй не нужен
    chasy->advance(1799);
    g->warm_if_stale();
    chasy->advance(2);
    g->warm_if_stale();
    g.reset();  // дожидается фоновых прогревов
    EXPECT_EQ(ws->podklyucheniy(), 2);
    EXPECT_EQ(read_file(papka.path / "warmup.mp3"), "MP3");
    app->cfg().set("tts_engine", "local");
    Ozvuchka mestno(*app, s);
    chasy->advance(4000);
    mestno.warm_if_stale();
    mestno.warmup_tts(false);
    EXPECT_EQ(ws->podklyucheniy(), 2);
}

TEST_F(SchetOtkazov, PolnyiProvalSoSoobshcheniemAvtora) {
    golosa->_tts_failed("нет сети");
    EXPECT_EQ(app->get(app->notices).back(), "Ошибка озвучки (нужен интернет): нет сети");
    EXPECT_EQ(app->tony().back(), "330/140");
    s.soobshchenie_avtora = [] { return "  Сервис на ремонте  "; };
    Ozvuchka s_avtorom(*app, s);
    s_avtorom._tts_failed("нет сети");
    EXPECT_EQ(app->get(app->notices).back(), "Озвучка не сработала. Сообщение от автора:\nСервис на ремонте");
}

TEST(GolosaTablicy, GolosPoYazyku) {
    PapkaProverki papka;
    SpeechApp app(real_clock(), papka.path);
    Ozvuchka g(app, {});
    struct S {
        const char* voice;
        const char* lang;
        const char* zhdu;
    };
    for (auto [voice, lang, zhdu] : {S{"ru-RU-DmitryNeural", "rus_Cyrl", "ru-RU-DmitryNeural"},
                                     S{"ru-RU-DmitryNeural", "eng_Latn", "en-US-AriaNeural"},
                                     S{"en-US-GuyNeural", "eng_Latn", "en-US-GuyNeural"},
                                     S{"ru-RU-DmitryNeural", "arb_Arab", "ru-RU-DmitryNeural"},
                                     S{"ru-RU-DmitryNeural", "", "ru-RU-DmitryNeural"},
                                     S{"RU-RU-DmitryNeural", "rus_Cyrl", "RU-RU-DmitryNeural"},
                                     S{"en-US-JennyNeural", "deu_Latn", "de-DE-KatjaNeural"}}) {
        app.cfg().set("voice", voice);
        EXPECT_EQ(g._voice_for(lang), zhdu) << voice << " " << lang;
    }
}

TEST(GolosaTablicy, SpisokMestnyhGolosov) {
    Pary silero = {{"ru_oksana", "Оксана"}, {"ru_roman", "Роман"}};
    EXPECT_EQ(spisok_mestnyh_golosov(silero),
              (Pary{{"Оксана", "oksana:ru_oksana"}, {"Роман", "oksana:ru_roman"}}));
    EXPECT_EQ(spisok_mestnyh_golosov({}), (Pary{{"Ирина", "irina"}, {"Дмитрий", "dmitri"}}));
    EXPECT_EQ(ENGINES.size(), 3u);
    EXPECT_EQ(VOICE_BY_LANG.size(), 20u);
}

TEST(GolosaTablicy, SsmlIGolos) {
    EXPECT_EQ(ssml_tekst("a<b>&\"'\n\x7f"), "a&lt;b&gt;&amp;&quot;&apos;  ");
    EXPECT_TRUE(golos_dopustim("ru-RU-DmitryNeural"));
    for (const char* bad : {"", "ru' onload='x", "ru-RU Dmitry", "ru<", "голос"})
        EXPECT_FALSE(golos_dopustim(bad)) << bad;
    EXPECT_THROW(oblako_ssml("x", "a'b", "+0%"), std::runtime_error);
    // Скорость проходит через число: мусор становится +0%.
    EXPECT_NE(oblako_ssml("x", "ru-RU-DmitryNeural", "'><x>").find("rate='+0%'"), std::string::npos);
    EXPECT_NE(oblako_ssml("x", "ru-RU-DmitryNeural", "-10%").find("rate='-10%'"), std::string::npos);
    EXPECT_EQ(udarenie_dlya_oblaka("зам+ок +Ёлка 2+2 +x"), "замо\u0301к Ё\u0301лка 2+2 +x");
    // Метка: 64 шестнадцатеричные цифры, одна на пятиминутное окно.
    std::string m = oblako_metka("T", 1'700'000'100);
    EXPECT_EQ(m.size(), 64u);
    EXPECT_EQ(m, oblako_metka("T", 1'700'000'399));
    EXPECT_NE(m, oblako_metka("T", 1'700'000'400));
}

TEST(PapkaRechi, SvoyaZakrytayaINeSsylka) {
    PapkaProverki papka;
    auto env = [&](const std::string& k) -> std::optional<std::string> {
        if (k == "XDG_RUNTIME_DIR") return papka.path.string();
        return std::nullopt;
    };
    fs::path dir = tts_dir_dlya(env);
    EXPECT_EQ(dir, papka.path / "Ladoslov" / "tarvel");
    struct stat st {};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(dir.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Открытая всем папка закрывается.
    fs::permissions(dir, fs::perms::all);
    tts_dir_dlya(env);
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Подложенная ссылка на чужую папку — отказ.
    fs::remove_all(dir);
    fs::create_directories(papka.path / "chuzhaya");
    fs::create_directory_symlink(papka.path / "chuzhaya", dir);
    EXPECT_THROW(tts_dir_dlya(env), std::runtime_error);
    // Без XDG_RUNTIME_DIR — Ladoslov-<uid> во временной папке.
    auto env2 = [&](const std::string& k) -> std::optional<std::string> {
        if (k == "TMPDIR") return papka.path.string();
        return std::nullopt;
    };
    EXPECT_EQ(tts_dir_dlya(env2), papka.path / ("Ladoslov-" + std::to_string(::getuid())) / "tarvel");
}

TEST(PapkaRechi, OchistkaNeTrogaetNedopisannoe) {
    PapkaProverki papka;
    for (const char* n : {"tts_1_0.mp3", "warmup.mp3", "tts_2_1.wav.chast3"})
        write_file_atomic(papka.path / n, "x");
    fs::create_directories(papka.path / "chuzhaya");
    write_file_atomic(papka.path / "chuzhaya" / "cel", "cel");
    fs::create_symlink(papka.path / "chuzhaya" / "cel", papka.path / "tts_3_0.mp3");
    ochistit_papku_rechi(papka.path);
    EXPECT_EQ(fayly(papka.path), (std::vector<std::string>{"chuzhaya", "tts_2_1.wav.chast3"}));
    EXPECT_TRUE(fs::exists(papka.path / "chuzhaya" / "cel"));
}

}  // namespace
