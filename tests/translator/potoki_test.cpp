// Потоки перевода над настоящим Translator с моделью-картой: направление по
// паре, три действия, перевод вслух по кускам (каждый кусок — один раз, без
// произношения в переводчике), конец чтения, заменённое чтение, диктовка.
#include <gtest/gtest.h>

#include <unistd.h>

#include "asan_skip.h"
#include "core/test_app.h"
#include "speech/tekst.h"
#include "translator/karta_perevodov.h"
#include "translator/potoki.h"

namespace lad {
namespace {

namespace fs = std::filesystem;

const std::string RU1 = "Сегодня в городе очень тёплая погода.";
const std::string RU2 = "Мы пойдём гулять в большой парк вечером.";
const std::string RU3 = "Потом мы вернёмся домой и выпьем чаю.";
const std::string EN1 = "The weather in the city is very warm today.";
const std::string EN2 = "We will go for a walk in the big park tonight.";
const std::string EN3 = "Then we will come back home and drink tea.";
const std::string DE1 = "Heute ist das Wetter in der Stadt sehr warm.";

// Чтение для проверок: каждое начатое чтение ждёт, пока проверка его прогонит.
struct Chtenie {
    struct Zadanie {
        std::string text, lang;
        PodgotovkaKuska prepare;
        std::function<void()> on_end;
    };
    std::mutex mu;
    std::vector<Zadanie> zadaniya;
    std::vector<std::pair<std::string, std::string>> skazano;  // (кусок для голоса, язык)
    std::atomic<long> nachato{0};

    void speak(const std::string& t, const std::string& l, PodgotovkaKuska p, std::function<void()> e) {
        std::lock_guard lock(mu);
        ++nachato;
        zadaniya.push_back({t, l, std::move(p), std::move(e)});
    }
    // Прогнать чтение номер i: skolko кусков (остальные — остановлено), затем конец.
    void progon(size_t i, size_t skolko = 1000) {
        Zadanie z;
        {
            std::lock_guard lock(mu);
            z = zadaniya.at(i);
        }
        auto kuski = split_for_tts(z.text);
        for (size_t k = 0; k < kuski.size() && k < skolko; ++k) {
            std::string t = z.prepare ? z.prepare(kuski[k]) : kuski[k];
            std::lock_guard lock(mu);
            skazano.emplace_back(t, z.lang);
        }
        if (z.on_end) z.on_end();
    }
};

class PotokiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LAD_PROPUSTIT_BEZ_MOSTA_SPM();
        karta_ = std::make_shared<testy::KartaPerevodov>();
        karta_->karta = {
            {{RU1, "eng_Latn"}, EN1}, {{RU2, "eng_Latn"}, EN2}, {{RU3, "eng_Latn"}, EN3},
            {{EN1, "rus_Cyrl"}, RU1}, {{DE1, "rus_Cyrl"}, RU1},
            // Слово с ударением «+» и замена произношения — если дойдут до переводчика, перевода нет.
        };
        dir_ = fs::temp_directory_path() / ("lad_potoki_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        tr_ = testy::perevodchik_po_karte(dir_, karta_);
        app_.cfg().set("lang_mine", "rus_Cyrl");
        app_.cfg().set("lang_theirs", "eng_Latn");
        sobrat();
    }
    void TearDown() override {
        p_.reset();
        fs::remove_all(dir_);
    }
    void sobrat() {
        PotokiSvyazi s;
        s.get_translator = [this] { return est_modeli_ ? tr_ : nullptr; };
        s.copy_selection = [this] { return std::pair{vydelenie_, !vydelenie_.empty()}; };
        s.fresh_clipboard_text = [] { return std::string(); };
        s.v_bufer = [this](const std::string& t) {
            std::lock_guard lock(mu_);
            bufer_.push_back(t);
        };
        s.speak = [this](const std::string& t, const std::string& l, PodgotovkaKuska p,
                         std::function<void()> e) { ch_.speak(t, l, std::move(p), std::move(e)); };
        s.schet_chteniy = [this] { return ch_.nachato.load(); };
        s.kuski = [](const std::string& t) { return split_for_tts(t); };
        s.apply = [](const std::string& t) { return t; };
        // Произношение: «park» → «па+рк» — только в голосе, не в переводчике и не в буфере.
        s.apply_say = [](std::string t) {
            auto at = t.find("park");
            if (at != std::string::npos) t.replace(at, 4, "па+рк");
            return t;
        };
        s.zapomnit_prochitannoe = [this](const std::string& t, const std::string& l) { proshloe_ = {t, l}; };
        s.snyat_zanyatost = [this] { ++snyata_; };
        p_ = std::make_unique<PotokiPerevoda>(app_, std::move(s));
    }
    std::vector<std::string> bufer() {
        std::lock_guard lock(mu_);
        return bufer_;
    }

    test::TestApp app_;
    std::shared_ptr<testy::KartaPerevodov> karta_;
    fs::path dir_;
    std::shared_ptr<Translator> tr_;
    bool est_modeli_ = true;
    std::string vydelenie_;
    Chtenie ch_;
    std::mutex mu_;
    std::vector<std::string> bufer_;
    std::pair<std::string, std::string> proshloe_;
    std::atomic<int> snyata_{0};
    std::unique_ptr<PotokiPerevoda> p_;
};

TEST_F(PotokiTest, DirectionByPairAndActions) {
    struct Sluchai {
        const char* name;
        std::string vydelenie, action, mine, theirs;
        bool trailing;
        std::vector<std::string> bufer;
        std::vector<std::pair<std::string, std::string>> chteniya;  // (текст, язык)
    };
    const Sluchai sluchai[] = {
        {"русский → английский",
         RU1,
         "paste_and_speak",
         "rus_Cyrl",
         "eng_Latn",
         true,
         {EN1 + " "},
         {{EN1, "eng_Latn"}}},
        {"английский → русский",
         EN1,
         "paste_and_speak",
         "rus_Cyrl",
         "eng_Latn",
         false,
         {RU1},
         {{RU1, "rus_Cyrl"}}},
        {"немецкий → русский", DE1, "paste", "rus_Cyrl", "eng_Latn", false, {RU1}, {}},
        {"пара из одного языка", RU1, "paste", "rus_Cyrl", "rus_Cyrl", false, {EN1}, {}},
    };
    for (const auto& c : sluchai) {
        SCOPED_TRACE(c.name);
        app_.cfg().set("translate_action", c.action);
        app_.cfg().set("lang_mine", c.mine);
        app_.cfg().set("lang_theirs", c.theirs);
        app_.cfg().set("trailing_space", c.trailing);
        bufer_.clear();
        ch_.zadaniya.clear();
        app_.notices.clear();
        int snyata = snyata_;
        vydelenie_ = c.vydelenie;
        p_->translate_selection();
        p_->wait_idle();
        EXPECT_EQ(bufer(), c.bufer);
        std::vector<std::pair<std::string, std::string>> chteniya;
        for (auto& z : ch_.zadaniya) chteniya.emplace_back(z.text, z.lang);
        EXPECT_EQ(chteniya, c.chteniya);
        EXPECT_EQ(app_.notices_copy(),
                  std::vector<std::string>{"Перевод скопирован — вставьте куда нужно (Ctrl+V)."});
        if (c.action == "paste") {
            EXPECT_EQ(snyata_, snyata + 1);
            EXPECT_EQ(app_.last_status(), "готов");
        }
    }
}

TEST_F(PotokiTest, NoModelAndEmptyTranslation) {
    app_.cfg().set("translate_action", "paste");
    est_modeli_ = false;
    vydelenie_ = RU1;
    p_->translate_selection();
    p_->wait_idle();
    EXPECT_EQ(app_.notices_copy(), std::vector<std::string>{"Перевод недоступен: модель не установлена"});
    EXPECT_EQ(snyata_, 1);

    est_modeli_ = true;
    vydelenie_ = "Фраза, которой нет в карте переводов.";
    p_->translate_selection();
    p_->wait_idle();
    EXPECT_EQ(app_.last_status(), "не удалось перевести");
    EXPECT_EQ(snyata_, 2);
    EXPECT_EQ(app_.icons.back(), Icon::IDLE);
    EXPECT_TRUE(bufer().empty());

    vydelenie_.clear();
    p_->translate_selection();
    p_->wait_idle();
    EXPECT_EQ(app_.notices_copy().back(),
              "Нечего переводить. Выделите текст или скопируйте его — и нажмите ещё раз.");
}

TEST_F(PotokiTest, SpokenTranslationTranslatesEachPieceOnce) {
    const std::string text = RU1 + " " + RU2 + " " + RU3;
    const std::string full = EN1 + " " + EN2 + " " + EN3;
    p_->_speak_translated(text, tr_, "rus_Cyrl", "eng_Latn", "Перевод");
    ch_.progon(0);
    for (const auto& f : {RU1, RU2, RU3}) EXPECT_EQ(karta_->skolko(f), 1) << f;
    for (const auto& f : karta_->vse_frazy) EXPECT_EQ(f.find('+'), std::string::npos) << f;
    // Голос слышит произношение, буфер — чистый перевод.
    bool est_udarenie = false;
    for (const auto& [t, l] : ch_.skazano) {
        EXPECT_EQ(l, "eng_Latn");
        est_udarenie |= t.find("па+рк") != std::string::npos;
    }
    EXPECT_TRUE(est_udarenie);
    EXPECT_EQ(bufer(), std::vector<std::string>{full});
    // «Прочитать ещё раз» — полный перевод на языке цели.
    EXPECT_EQ(proshloe_, (std::pair<std::string, std::string>{full, "eng_Latn"}));
}

TEST_F(PotokiTest, StoppedAfterFirstPieceStillCopiesFullTranslation) {
    const std::string text = RU1 + " " + RU2 + " " + RU3;
    p_->_speak_translated(text, tr_, "rus_Cyrl", "eng_Latn", "Перевод");
    ch_.progon(0, 1);
    EXPECT_EQ(bufer(), std::vector<std::string>{EN1 + " " + EN2 + " " + EN3});
    for (const auto& f : {RU1, RU2, RU3}) EXPECT_EQ(karta_->skolko(f), 1) << f;
}

TEST_F(PotokiTest, ReplacedReadingLeavesNewerResult) {
    p_->_speak_translated(RU1 + " " + RU2 + " " + RU3, tr_, "rus_Cyrl", "eng_Latn", "Перевод");
    p_->_speak_translated(EN1, tr_, "eng_Latn", "rus_Cyrl", "Перевод");
    ch_.progon(1);
    ch_.progon(0, 1);  // конец старого чтения приходит позже нового
    EXPECT_EQ(bufer(), std::vector<std::string>{RU1});
    EXPECT_EQ(karta_->skolko(RU3), 0);
}

TEST_F(PotokiTest, DictationUsesLanguageHeardInItsOwnRecording) {
    // Английская речь с русскими именами: 0,9 — английский, значит на русский.
    const std::string text = EN1;
    struct Sluchai {
        std::optional<UslyshannyYazyk> heard;
        std::string target;
    };
    const Sluchai sluchai[] = {
        {UslyshannyYazyk{"en", 0.9}, "rus_Cyrl"},
        {UslyshannyYazyk{"ru", 0.9}, "eng_Latn"},
        {UslyshannyYazyk{"de", 0.9}, "rus_Cyrl"},  // немецкого нет в паре: решают буквы
        {UslyshannyYazyk{"ru", 0.3}, "rus_Cyrl"},
    };
    for (const auto& c : sluchai) {
        auto r = p_->perevesti_diktovku(text, c.heard);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->second, c.target);
    }
    // Кириллические имена в английской речи: по буквам вышел бы русский.
    auto r = p_->perevesti_diktovku("Иван Петрович и Мария say hi", UslyshannyYazyk{"en", 0.9});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->second, "rus_Cyrl");
    r = p_->perevesti_diktovku("Иван Петрович и Мария say hi", UslyshannyYazyk{"de", 0.9});
    EXPECT_EQ(r->second, "eng_Latn");
    est_modeli_ = false;
    EXPECT_FALSE(p_->perevesti_diktovku(text, std::nullopt));
}

}  // namespace
}  // namespace lad
