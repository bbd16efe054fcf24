// Translator с подменённой моделью: лестница загрузки, проба ширины поиска,
// выбор токенизатора, строки и фразы, служебные токены, единственный экземпляр.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>

#include "asan_skip.h"
#include "core/log.h"
#include "translator/napravlenie.h"
#include "translator/spm_uchitel.h"
#include "translator/translator.h"

namespace lad {
namespace {

namespace fs = std::filesystem;

class FakeClock : public Clock {
  public:
    double now() const override { return t; }
    void sleep(double s) override { t += s; }
    double t = 1000.0;
};

// Модель-эхо: отвечает кусками исходной фразы (или заданными токенами) и
// сдвигает часы на заданное время каждого вызова.
class EhoModel : public PerevodModel {
  public:
    struct Vyzov {
        std::vector<std::vector<std::string>> source;
        std::vector<std::string> prefix;
        PoiskOptions opts;
    };
    std::vector<std::vector<std::string>> translate_batch(const std::vector<std::vector<std::string>>& source,
                                                          const std::vector<std::string>& prefix,
                                                          const PoiskOptions& opts) override {
        vyzovy->push_back({source, prefix, opts});
        if (!vremena->empty()) {
            double dt = vremena->front();
            vremena->erase(vremena->begin());
            if (dt < 0) throw std::runtime_error("проба сломалась");
            clock->t += dt;
        }
        std::vector<std::vector<std::string>> out;
        for (const auto& s : source) {
            std::vector<std::string> h = prefix;
            if (!dobavka->empty()) {
                h.insert(h.end(), dobavka->begin(), dobavka->end());
            } else {
                h.insert(h.end(), s.begin() + 1, s.end());  // без кода языка, с «</s>»
            }
            out.push_back(h);
        }
        return out;
    }
    std::vector<Vyzov>* vyzovy;
    std::vector<double>* vremena;
    std::vector<std::string>* dobavka;
    FakeClock* clock;
};

class FakeZagruzchik : public PerevodZagruzchik {
  public:
    int cuda_device_count() override {
        if (cuda < 0) throw std::runtime_error("драйвер не отвечает");
        return cuda;
    }
    std::unique_ptr<PerevodModel> load(const fs::path& dir, const std::string& device,
                                       const std::string& ctype) override {
        popytki.push_back(device + "/" + ctype);
        if (udachno.count(device + "/" + ctype) == 0)
            throw std::runtime_error("нет " + ctype + std::string(200, '!'));
        auto m = std::make_unique<EhoModel>();
        m->vyzovy = &vyzovy;
        m->vremena = &vremena;
        m->dobavka = &dobavka;
        m->clock = clock;
        return m;
    }
    int cuda = 0;
    std::set<std::string> udachno{"cpu/int8"};
    std::vector<std::string> popytki;
    std::vector<EhoModel::Vyzov> vyzovy;
    std::vector<double> vremena;
    std::vector<std::string> dobavka;
    FakeClock* clock = nullptr;
};

class TranslatorTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (LAD_POD_ASAN) return;
        spm_ = new std::string(testy::nauchit_spm(
            {"Привет, как дела?", "Скажите, пожалуйста, он ещё продаётся и в каком он состоянии?",
             "Доброе утро. Хорошего дня!", "Hello, how are you?", "Good morning, have a nice day!",
             "Это первое длинное предложение. А это второе длинное предложение!", "Спасибо большое",
             "Мы идём домой", "Погода сегодня хорошая", "Я люблю читать книги", "Где находится вокзал?"},
            90));
    }
    static void TearDownTestSuite() { delete spm_; }

    void SetUp() override {
        LAD_PROPUSTIT_BEZ_MOSTA_SPM();
        dir_ = fs::temp_directory_path() / ("lad_tr_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        pishi(dir_ / "model.bin", "x");
        pishi(dir_ / "sentencepiece.bpe.model", *spm_);
        clock_ = std::make_shared<FakeClock>();
        z_ = std::make_shared<FakeZagruzchik>();
        z_->clock = clock_.get();
        z_->vremena = {0.1, 0.1};  // проба: быстро
    }
    void TearDown() override {
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    static void pishi(const fs::path& p, const std::string& s) {
        std::ofstream f(p, std::ios::binary);
        f << s;
    }
    std::unique_ptr<Translator> sozdat(const std::string& device = "auto") {
        auto t = std::make_unique<Translator>(dir_, device, z_, clock_);
        t->logger = [this](const std::string& s) { zhurnal_.push_back(s); };
        return t;
    }

    static std::string* spm_;
    fs::path dir_;
    std::shared_ptr<FakeClock> clock_;
    std::shared_ptr<FakeZagruzchik> z_;
    std::vector<std::string> zhurnal_;
};
std::string* TranslatorTest::spm_ = nullptr;

TEST_F(TranslatorTest, DostupnostPoModelBin) {
    auto t = sozdat();
    EXPECT_TRUE(t->available());
    fs::remove(dir_ / "model.bin");
    EXPECT_FALSE(t->available());
    EXPECT_TRUE(z_->popytki.empty()) << "конструктор ничего не грузит";
}

TEST_F(TranslatorTest, LestnicaZagruzki) {
    std::string oshibka120 = "нет float16" + std::string(120 - 11, '!');
    struct Sluchay {
        std::string device;
        int cuda;
        std::set<std::string> udachno;
        std::vector<std::string> popytki;
        std::string dev, ctype;
        std::vector<std::string> zhurnal;
    } sluchai[] = {
        {"auto", 0, {"cpu/int8"}, {"cpu/int8"}, "cpu", "int8", {}},
        {"auto", -1, {"cpu/int8"}, {"cpu/int8"}, "cpu", "int8", {}},
        {"auto", 1, {"cuda/float16", "cpu/int8"}, {"cuda/float16"}, "cuda", "float16", {}},
        {"auto",
         2,
         {"cuda/int8_float16", "cpu/int8"},
         {"cuda/float16", "cuda/int8_float16"},
         "cuda",
         "int8_float16",
         {"Переводчик: не удалось на cuda (float16): " + oshibka120,
          "Переводчик: видеокарта старая, работаем в int8_float16"}},
        {"cuda",
         0,
         {"cpu/int8"},
         {"cuda/float16", "cuda/int8_float16", "cuda/int8", "cpu/int8"},
         "cpu",
         "int8",
         {}},
        {"cpu", 1, {"cpu/int8", "cuda/float16"}, {"cpu/int8"}, "cpu", "int8", {}},
    };
    for (const auto& s : sluchai) {
        z_ = std::make_shared<FakeZagruzchik>();
        z_->clock = clock_.get();
        z_->cuda = s.cuda;
        z_->udachno = s.udachno;
        zhurnal_.clear();
        auto t = sozdat(s.device);
        t->ensure_loaded();
        EXPECT_EQ(z_->popytki, s.popytki) << s.device << " cuda=" << s.cuda;
        EXPECT_EQ(t->device_used(), s.dev);
        EXPECT_EQ(t->compute_type(), s.ctype);
        if (s.dev == "cuda") {
            EXPECT_EQ(t->beam(), 4);
            EXPECT_TRUE(z_->vyzovy.empty()) << "на видеокарте пробы нет";
            EXPECT_EQ(zhurnal_, s.zhurnal);
        } else {
            ASSERT_EQ(z_->vyzovy.size(), 2u) << "проба на процессоре — дважды";
        }
        if (s.device == "cuda") {
            ASSERT_EQ(zhurnal_.size(), 4u);
            EXPECT_EQ(zhurnal_[2].rfind("Переводчик: не удалось на cuda (int8): нет int8", 0), 0u)
                << zhurnal_[2];
        }
    }
}

TEST_F(TranslatorTest, NeZagruzilasPauzaPeredNovoyPopytkoy) {
    z_->udachno.clear();
    auto t = sozdat("cpu");
    try {
        t->translate("Привет", "eng_Latn");
        FAIL() << "ошибка загрузки должна выйти наружу";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("переводчик не загрузился: нет int8", 0), 0u) << e.what();
    }
    ASSERT_EQ(zhurnal_.size(), 1u);
    EXPECT_EQ(z_->popytki.size(), 1u);
    // Сразу же — без повторного чтения модели, та же ошибка.
    EXPECT_THROW(t->translate("Как дела", "eng_Latn"), std::runtime_error);
    clock_->t += PAUZA_POSLE_OSHIBKI - 1;
    EXPECT_THROW(t->translate("Как дела", "eng_Latn"), std::runtime_error);
    EXPECT_EQ(z_->popytki.size(), 1u);
    // После паузы пробуем снова; теперь модель есть.
    clock_->t += 2;
    z_->udachno = {"cpu/int8"};
    z_->vremena = {0.1, 0.1};
    EXPECT_EQ(t->translate("Как дела", "eng_Latn"), "Как дела");
    EXPECT_EQ(z_->popytki.size(), 2u);
}

TEST_F(TranslatorTest, ProbaVybiraetShirinu) {
    struct Sluchay {
        std::vector<double> vremena;
        int beam;
        std::string stroka;
    } sluchai[] = {
        {{0.5, 0.3}, 4, "Переводчик: пробная фраза за 0.30 с на процессоре — ширина поиска 4"},
        {{0.449, 0.9}, 4, "Переводчик: пробная фраза за 0.45 с на процессоре — ширина поиска 4"},
        {{0.45, 0.45}, 2, "Переводчик: пробная фраза за 0.45 с на процессоре — ширина поиска 2"},
        {{1.19, 3.0}, 2, "Переводчик: пробная фраза за 1.19 с на процессоре — ширина поиска 2"},
        {{1.2, 1.25}, 1, "Переводчик: пробная фраза за 1.20 с на процессоре — ширина поиска 1"},
        {{7.0, 5.0}, 1, "Переводчик: пробная фраза за 5.00 с на процессоре — ширина поиска 1"},
        {{-1}, 2, "Переводчик: пробная фраза не удалась: проба сломалась"},
    };
    for (const auto& s : sluchai) {
        z_->vyzovy.clear();
        z_->vremena = s.vremena;
        zhurnal_.clear();
        auto t = sozdat("cpu");
        t->ensure_loaded();
        EXPECT_EQ(t->beam(), s.beam);
        ASSERT_EQ(zhurnal_.size(), 1u);
        EXPECT_EQ(zhurnal_[0], s.stroka);
        ASSERT_FALSE(z_->vyzovy.empty());
        const auto& v = z_->vyzovy[0];
        EXPECT_EQ(v.opts.beam_size, 4);
        EXPECT_EQ(v.opts.max_decoding_length, 64);
        EXPECT_EQ(v.prefix, std::vector<std::string>{"eng_Latn"});
        ASSERT_EQ(v.source.size(), 1u);
        EXPECT_EQ(v.source[0].front(), "rus_Cyrl");
        EXPECT_EQ(v.source[0].back(), "</s>");
    }
}

TEST_F(TranslatorTest, VyborFaylaTokenizatora) {
    struct Sluchay {
        std::map<std::string, bool> fayly;  // имя → настоящий ли токенизатор
        bool zagruzitsya;
    } sluchai[] = {
        {{{"sentencepiece.bpe.model", true}, {"spm.model", false}, {"a.model", false}}, true},
        {{{"flores200_sacrebleu_tokenizer_spm.model", true}, {"spm.model", false}}, true},
        {{{"sentencepiece.bpe.model", false}, {"flores200_sacrebleu_tokenizer_spm.model", true}}, false},
        {{{"spm.model", true}, {"a.model", false}}, true},
        {{{"a.model", true}, {"b.model", false}}, true},
        {{{"b.model", true}, {"a.model", false}}, false},
        {{{"токенизатор.model", true}}, true},
        {{{"tokenizer.txt", true}}, false},
    };
    for (const auto& s : sluchai) {
        fs::remove(dir_ / "sentencepiece.bpe.model");
        for (const auto& [imya, nastoyashchiy] : s.fayly) pishi(dir_ / imya, nastoyashchiy ? *spm_ : "мусор");
        z_->vremena = {0.1, 0.1};
        auto t = sozdat("cpu");
        if (s.zagruzitsya) {
            EXPECT_NO_THROW(t->ensure_loaded()) << s.fayly.begin()->first;
            EXPECT_TRUE(t->loaded());
        } else {
            EXPECT_THROW(t->ensure_loaded(), std::runtime_error) << s.fayly.begin()->first;
            EXPECT_FALSE(t->loaded());
        }
        for (const auto& [imya, _] : s.fayly) fs::remove(dir_ / imya);
    }
}

TEST_F(TranslatorTest, TotZheYazykIPustoyTekstNeGruzyat) {
    auto t = sozdat();
    EXPECT_EQ(t->translate("  Привет, мир  ", "rus_Cyrl"), "Привет, мир");
    EXPECT_EQ(t->translate("Hello", "eng_Latn", "eng_Latn"), "Hello");
    EXPECT_EQ(t->translate(" \n \t", "eng_Latn"), "");
    EXPECT_TRUE(z_->popytki.empty());
    EXPECT_FALSE(t->loaded());
}

TEST_F(TranslatorTest, StrokiIFrazy) {
    auto t = sozdat();
    std::string text = "Это первое длинное предложение. А это второе длинное предложение!\n\nСпасибо большое";
    EXPECT_EQ(t->translate(text, "eng_Latn"), text);  // эхо-модель
    ASSERT_EQ(z_->vyzovy.size(), 4u);  // проба дважды, затем по пачке на строку
    const auto& a = z_->vyzovy[2];
    ASSERT_EQ(a.source.size(), 2u);
    EXPECT_EQ(a.prefix, std::vector<std::string>{"eng_Latn"});
    EXPECT_EQ(a.opts.beam_size, 4);
    EXPECT_EQ(a.opts.max_decoding_length, 256);
    EXPECT_EQ(a.opts.max_batch_size, 16);
    EXPECT_EQ(a.opts.no_repeat_ngram_size, 3);
    // Токены фразы: код языка, куски SentencePiece строками, «</s>».
    auto sp = Tokenizator::iz_baytov(*spm_);
    std::vector<std::string> ozhid{"rus_Cyrl"};
    for (const auto& p : sp->encode("Это первое длинное предложение.")) ozhid.push_back(p);
    ozhid.push_back("</s>");
    EXPECT_EQ(a.source[0], ozhid);
    EXPECT_EQ(z_->vyzovy[3].source.size(), 1u);
    // Предел токенов ответа (замеры) доходит до модели, в пределах 1…256.
    for (auto [zadano, ozhidaetsya] : std::vector<std::pair<int, int>>{{24, 24}, {0, 1}, {1000, 256}}) {
        t->zadat_predel_tokenov(zadano);
        t->translate("Спасибо большое", "eng_Latn");
        EXPECT_EQ(z_->vyzovy.back().opts.max_decoding_length, ozhidaetsya) << zadano;
    }
}

TEST_F(TranslatorTest, SluzhebnyeTokenyVypadayut) {
    auto t = sozdat();
    auto sp = Tokenizator::iz_baytov(*spm_);
    auto a = sp->encode("Good morning"), b = sp->encode("have a nice day");
    z_->dobavka = a;
    z_->dobavka.insert(z_->dobavka.end(), {"</s>", "eng_Latn", "<pad>", "<unk>", "rus_Cyrl", "<s>"});
    z_->dobavka.insert(z_->dobavka.end(), b.begin(), b.end());
    z_->dobavka.push_back("</s>");
    EXPECT_EQ(t->translate("Привет", "eng_Latn"), "Good morning have a nice day");
    // Пустой перевод фразы в строку не попадает.
    z_->dobavka = {"</s>"};
    EXPECT_EQ(t->translate("Это первое длинное предложение. А это второе длинное предложение!", "eng_Latn"),
              "");
}

TEST_F(TranslatorTest, ArabskiyNaGraniceModeli) {
    auto t = sozdat();
    t->translate("Привет", "ara_Arab");
    ASSERT_FALSE(z_->vyzovy.empty());
    EXPECT_EQ(z_->vyzovy.back().prefix, std::vector<std::string>{"arb_Arab"});
    t->translate("مرحبا", "rus_Cyrl");
    EXPECT_EQ(z_->vyzovy.back().source[0].front(), "arb_Arab");
    EXPECT_EQ(z_->vyzovy.back().prefix, std::vector<std::string>{"rus_Cyrl"});
}

TEST_F(TranslatorTest, DlinnayaStrokaKuskami) {
    auto t = sozdat();
    std::string line;
    for (int i = 0; i < 200; ++i) line += "слово ";
    line.resize(line.size() - 1);  // 1199 символов без знаков
    t->translate(line, "eng_Latn");
    const auto& v = z_->vyzovy.back();
    EXPECT_GE(v.source.size(), 4u);
}

TEST(OdinPerevodchikTest, SozdaetsyaKogdaEstModel) {
    auto models = fs::temp_directory_path() / ("lad_tr_odin_" + std::to_string(::getpid()));
    fs::remove_all(models);
    fs::create_directories(models / "nllb-600m");
    int sozdano = 0;
    std::vector<std::string> dev;
    std::vector<std::string> zhurnal;
    OdinPerevodchik odin(
        models, [] { return std::string("cpu"); }, [&](const std::string& s) { zhurnal.push_back(s); },
        [&](const fs::path& d, const std::string& device) {
            ++sozdano;
            dev.push_back(device);
            EXPECT_EQ(d, models / "nllb-600m");
            return std::make_shared<Translator>(d, device);
        });
    EXPECT_EQ(odin._get_translator(), nullptr);
    EXPECT_EQ(odin._get_translator(), nullptr);
    EXPECT_EQ(sozdano, 2) << "без модели ничего не храним и проверяем снова";
    { std::ofstream(models / "nllb-600m" / "model.bin") << "x"; }
    auto a = odin._get_translator();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(odin._get_translator(), a);
    EXPECT_EQ(sozdano, 3);
    EXPECT_EQ(dev.back(), "cpu");
    ASSERT_TRUE(a->logger);
    a->logger("строка");
    EXPECT_EQ(zhurnal, std::vector<std::string>{"строка"});
    fs::remove_all(models);
}

TEST(OdinPerevodchikTest, OshibkaSozdaniyaVZhurnal) {
    std::vector<std::string> lines;
    log_set_observer([&](const std::string& s) { lines.push_back(s); });
    OdinPerevodchik odin("/net/takoy/papki", nullptr, nullptr,
                         [](const fs::path&, const std::string&) -> std::shared_ptr<Translator> {
                             throw std::runtime_error("сломалось");
                         });
    EXPECT_EQ(odin._get_translator(), nullptr);
    log_set_observer(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Не удалось создать переводчик: сломалось");
}

}  // namespace
}  // namespace lad
