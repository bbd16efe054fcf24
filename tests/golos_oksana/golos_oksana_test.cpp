// Местный голос от текста до файла WAV: настоящий загрузчик, проверочный
// пакет, словарь SQLite, «слух» по частотам.
#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <mutex>
#include <thread>

#include "core/fayly.h"
#include "core/log.h"
#include "golos/poddelka_golosa.h"
#include "ml/golos.h"
#include "speech/golos_oksana.h"
#include "text/text.h"

namespace fs = std::filesystem;
using namespace lad;
using namespace lad::golos_oksana;

namespace {

struct Zhurnal {
    std::mutex mu;
    std::vector<std::string> lines;
    LogFn fn() {
        return [this](const std::string& l) {
            std::lock_guard lock(mu);
            lines.push_back(l);
        };
    }
    std::size_t s_nachalom(const std::string& s) {
        std::lock_guard lock(mu);
        return std::size_t(std::count_if(lines.begin(), lines.end(),
                                         [&](const std::string& l) { return l.rfind(s, 0) == 0; }));
    }
};

std::string oshibka(GolosOksana& g, const std::string& text, const fs::path& out,
                    const std::string& golos = GOLOS_PO_UMOLCHANIYU, const LogFn& log = {}) {
    try {
        g.ozvuchit(text, out, golos, "+0%", log);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// Восемь потоков разом; сколько из них получили true.
int vosem_razom(const std::function<bool(int)>& f) {
    std::barrier start(8);
    std::atomic<int> da{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 8; ++i)
        ts.emplace_back([&, i] {
            start.arrive_and_wait();
            if (f(i)) ++da;
        });
    for (auto& t : ts) t.join();
    return da;
}

// Папка голоса со словарём.
struct Golos {
    test::VremPapka d;
    Golos(const test::PoddelkaGolosa& p = {}, bool slovar = true) {
        test::zapisat_poddelku(d.p, p);
        if (slovar) test::zapisat_slovar(d.p / SLOVAR_FILE);
    }
};

}  // namespace

TEST(GolosOksana, StressMarksReachTheVoiceAndHomographsGetNone) {
    Golos g;
    GolosOksana golos(g.d.p);
    Zhurnal zh;
    const auto out = g.d.p / "rech.wav";
    EXPECT_EQ(golos.ozvuchit("Молоко и замок.", out, GOLOS_PO_UMOLCHANIYU, "+0%", zh.fn()), out);
    auto w = ml::read_wav_pcm16(out);
    ASSERT_TRUE(w);  // 16 бит
    EXPECT_EQ(w->rate, 48000u);
    EXPECT_EQ(w->channels, 1);
    auto u = test::rasslyshat(*w);
    EXPECT_EQ(u.text, "молок+о и замок.");
    EXPECT_NEAR(u.amplituda, test::amplituda_diktora(0), 0.01);

    // Ударение из текста остаётся одно; диктор доходит до голоса.
    golos.ozvuchit("Мол+око, Москва!", out, "ru_eduard", "+0%", zh.fn());
    u = test::rasslyshat(out);
    EXPECT_EQ(u.text, "мол+око, москв+а!");
    EXPECT_NEAR(u.amplituda, test::amplituda_diktora(7), 0.01);
    EXPECT_EQ(zh.lines, std::vector<std::string>{"Голос Оксана загружен"});

    // Скорость — после синтеза, на звуке.
    golos.ozvuchit("Молоко и замок.", out, GOLOS_PO_UMOLCHANIYU, "+50%", zh.fn());
    EXPECT_NEAR(double(ml::read_wav_pcm16(out)->frames()), 16 * 1920 / 1.5, 16 * 1920 * 0.03);
}

TEST(GolosOksana, DictionaryIsOptionalAndMayComeFromElsewhere) {
    Golos bez({}, false);
    Zhurnal zh;
    const auto out = bez.d.p / "rech.wav";
    GolosOksana golos(bez.d.p);
    golos.ozvuchit("Молоко", out, GOLOS_PO_UMOLCHANIYU, "+0%", zh.fn());
    EXPECT_EQ(test::rasslyshat(out).text, "молоко");
    EXPECT_EQ(zh.lines, std::vector<std::string>{"Голос Оксана загружен (без словаря ударений)"});

    test::VremPapka drugoy;
    test::zapisat_slovar(drugoy.p / "svoy.db", "молоко\tм+олоко\n");
    GolosOksana so_svoim(bez.d.p, drugoy.p / "svoy.db");
    so_svoim.ozvuchit("Молоко", out, GOLOS_PO_UMOLCHANIYU, "+0%", zh.fn());
    EXPECT_EQ(test::rasslyshat(out).text, "м+олоко");

    // Испорченный словарь: без ударений, но с речью.
    write_file_atomic(drugoy.p / "svoy.db", "не база");
    GolosOksana s_plohim(bez.d.p, drugoy.p / "svoy.db");
    s_plohim.ozvuchit("Молоко", out, GOLOS_PO_UMOLCHANIYU, "+0%", zh.fn());
    EXPECT_EQ(test::rasslyshat(out).text, "молоко");
    EXPECT_EQ(zh.s_nachalom("Ударения не расставились: "), 1u);
}

TEST(GolosOksana, IdsFollowTheRuleOfTheDescription) {
    ml::GolosOpisanie o;
    o.symbols = {"_", "а", "б", "+", "аб", " "};
    struct Sluchay {
        bool lower, stress;
        const char* text;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {true, true, "Аб+а б", {4, 3, 1, 5, 2}},  // самый длинный символ, «+» — свой
        {true, false, "а+б", {4}},                // «+» выброшен, «аб» сошлись
        {false, true, "Аб", {2}},                 // без нижнего регистра «А» чужая
        {true, true, "а😀z1б", {1, 2}},            // чужие символы выброшены
    };
    for (const auto& c : cases) {
        o.lower_case = c.lower;
        o.stress = c.stress;
        EXPECT_EQ(nomera_simvolov(o, c.text), c.ids) << c.text;
    }
}

TEST(GolosOksana, TextIsCleanedBeforeTheVoice) {
    struct Sluchay {
        const char* text;
        const char* ozhidaem;
    } cases[] = {
        {"  2^3  ", "2 в степени 3"},
        {"~5 км", "примерно 5 км"},
        {"a|b\\c`d`", "a b cd"},
        {"Привет 😀 мир… «да» — №5, 50% @ #1 $2 & 3/4*5 (x) [y] = 'z' \"q\";:!?",
         "Привет мир «да» — №5, 50% @ #1 $2 & 3/4*5 (x) [y] = 'z' \"q\";:!?"},
        {"раз\tдва\n\nтри", "раз два три"},
        {"😀🙂", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(_ochistit(c.text), c.ozhidaem) << c.text;

    struct Skorost {
        const char* rate;
        int procent;
    } rates[] = {{"+20%", 20}, {"-50%", -50}, {"35", 35}, {"+0%", 0}, {"быстро", 0},
                 {"+-5%", 0},  {"5-", 0},     {"", 0},    {"--5", 0}, {"+99999999999999999999%", 1000000}};
    for (const auto& r : rates) EXPECT_EQ(_procent(r.rate), r.procent) << r.rate;
}

TEST(GolosOksana, EmptyTextsFailWithoutSpeech) {
    Golos g;
    GolosOksana golos(g.d.p);
    const auto out = g.d.p / "rech.wav";
    EXPECT_EQ(oshibka(golos, "   ", out), "пустой текст");
    EXPECT_EQ(oshibka(golos, "😀 🙂", out), "после чистки текста не осталось");
    EXPECT_FALSE(fs::exists(out));
}

TEST(GolosOksana, EightThreadsLoadTheVoiceOnce) {
    Golos g;
    GolosOksana golos(g.d.p);
    Zhurnal zh;
    EXPECT_EQ(vosem_razom([&](int i) {
                  const auto out = g.d.p / ("rech" + std::to_string(i) + ".wav");
                  golos.ozvuchit("Молоко", out, OTOBRANNYE[std::size_t(i)].code, "+0%", zh.fn());
                  auto u = test::rasslyshat(out);
                  return u.text == "молок+о" && std::abs(u.amplituda - test::amplituda_diktora(i)) < 0.01;
              }),
              8);
    EXPECT_EQ(zh.lines, std::vector<std::string>{"Голос Оксана загружен"});
}

TEST(GolosOksana, BrokenPackFailsOnceForTheWholeRun) {
    Golos g;
    const auto jit = g.d.p / ml::GOLOS_MODEL_FILE;
    const std::string polnyy = read_file(jit);
    write_file_atomic(jit, polnyy.substr(0, polnyy.size() / 3));
    GolosOksana golos(g.d.p);
    Zhurnal zh;
    EXPECT_EQ(vosem_razom([&](int i) {
                  return oshibka(golos, "Молоко", g.d.p / ("r" + std::to_string(i) + ".wav"),
                                 GOLOS_PO_UMOLCHANIYU, zh.fn()) == "голос Оксана недоступен";
              }),
              8);
    ASSERT_EQ(zh.lines.size(), 1u);
    EXPECT_EQ(
        zh.lines[0].rfind("Голос Оксана не загрузился, работаю прежним: модуль голоса не загрузился", 0), 0u)
        << zh.lines[0];
    EXPECT_LE(text::length(zh.lines[0]),
              std::string("Голос Оксана не загрузился, работаю прежним: ").size() + 150);

    // Исправленный пакет в этом запуске уже не пробуется.
    write_file_atomic(jit, polnyy);
    EXPECT_EQ(oshibka(golos, "Молоко", g.d.p / "r.wav", GOLOS_PO_UMOLCHANIYU, zh.fn()),
              "голос Оксана недоступен");
    EXPECT_EQ(zh.lines.size(), 1u);
}

TEST(GolosOksana, PackWithoutTheChosenSpeakerRefusesOnlyThatSpeaker) {
    test::PoddelkaGolosa p;
    p.speakers = {{"ru_roman", 6}};
    Golos g(p);
    GolosOksana golos(g.d.p);
    const auto out = g.d.p / "rech.wav";
    EXPECT_EQ(oshibka(golos, "Молоко", out), "в голосе нет диктора ru_oksana");
    EXPECT_EQ(oshibka(golos, "Молоко", out, "ru_roman"), "");
    EXPECT_EQ(test::rasslyshat(out).text, "молок+о");
}

TEST(GolosOksana, FailedWriteKeepsThePreviousFile) {
    Golos g;
    GolosOksana golos(g.d.p);
    const auto out = g.d.p / "rech.wav";
    write_file_atomic(out, "прежний");
    fs::create_directory(g.d.p / "rech.wav.tmp");
    EXPECT_NE(oshibka(golos, "Молоко", out), "");
    EXPECT_EQ(read_file(out), "прежний");
}

TEST(GolosOksana, VoiceFolderAndAvailability) {
    test::VremPapka base;
    EXPECT_EQ(papka_golosa(base.p), base.p / "golos");
    write_file_atomic(base.p / PT_FILE, "PK");
    EXPECT_EQ(papka_golosa(base.p), base.p);  // непереведённый пакет — чтобы сказать о нём
    fs::create_directories(base.p / "golos");
    write_file_atomic(base.p / "golos" / PT_FILE, "PK");
    EXPECT_EQ(papka_golosa(base.p), base.p / "golos");
    test::zapisat_poddelku(base.p);
    EXPECT_EQ(papka_golosa(base.p), base.p);
    test::zapisat_poddelku(base.p / "golos");
    EXPECT_EQ(papka_golosa(base.p), base.p / "golos");

    std::vector<std::string> zhurnal;
    log_set_observer([&](const std::string& l) { zhurnal.push_back(l); });
    test::VremPapka pt;
    write_file_atomic(pt.p / PT_FILE, "PK");
    GolosOksana tolko_pt(pt.p);
    EXPECT_FALSE(tolko_pt.dostupen());
    EXPECT_FALSE(tolko_pt.dostupen());
    EXPECT_EQ(zhurnal, std::vector<std::string>{
                           "Голос Оксана: v5_cis_base.pt нужно перевести в TorchScript (как — в README)"});
    Zhurnal zh;
    EXPECT_EQ(oshibka(tolko_pt, "да", pt.p / "r.wav", GOLOS_PO_UMOLCHANIYU, zh.fn()),
              "голос Оксана недоступен");
    EXPECT_EQ(zh.lines, std::vector<std::string>{"Голос Оксана не загрузился, работаю прежним: в " +
                                                 pt.p.string() + " нет v5_cis_base.jit и v5_cis_base.json"});
    EXPECT_EQ(zhurnal.size(), 1u);
    log_set_observer({});

    GolosOksana polnyy(base.p / "golos");
    EXPECT_TRUE(polnyy.dostupen());
    fs::remove(base.p / "golos" / ml::GOLOS_OPISANIE_FILE);
    EXPECT_FALSE(polnyy.dostupen());
}
