// Маленькая NLLB, обученная прямо в тесте (LibTorch, градиенты, одно зерно,
// один поток) на десятке пар фраз, с токенизатором SentencePiece, обученным
// здесь же; обе записаны в настоящих форматах. Translator читает папку как
// настоящую и должен выдать заученные переводы.
#include <gtest/gtest.h>
#include <torch/torch.h>

#include <map>

#include "ml/nllb.h"
#include "ml/threads.h"
#include "nllb/obuchenie.h"
#include "translator/spm.h"
#include "translator/translator.h"

namespace lad {
namespace {

namespace fs = std::filesystem;

const std::vector<std::pair<std::string, std::string>> PARY = {
    {"Привет, как дела?", "Hello, how are you?"},
    {"Спасибо большое.", "Thank you very much."},
    {"Доброе утро.", "Good morning."},
    {"Где находится вокзал?", "Where is the station?"},
    {"Я люблю читать книги.", "I love reading books."},
    {"Погода сегодня хорошая.", "The weather is nice today."},
    {"Мы идём домой.", "We are going home."},
    {"Сколько это стоит?", "How much does it cost?"},
    {"Как тебя зовут?", "What is your name?"},
    {"До свидания!", "Goodbye!"},
};

class Obuchennaya : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ml::set_threads(1);
        dir_ = new fs::path(fs::temp_directory_path() / ("lad_nllb_uch_" + std::to_string(::getpid())));
        auto itog = testy::nauchit_nllb(*dir_, PARY);
        poteri_ = itog.poteri;
        shagov_ = itog.shagov;
        // Та же модель в int8 в обоих видах сведения (конвертер сводит до квантования).
        testing::Kvantovanie k;
        testing::quantize_folder(*dir_, i8_do(), k);
        k.svodka = testing::Svodka::POSLE_KVANTOVANIYA;
        testing::quantize_folder(*dir_, i8_posle(), k);
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        fs::remove_all(i8_do());
        fs::remove_all(i8_posle());
        delete dir_;
    }
    static fs::path i8_do() { return dir_->string() + "_i8_do"; }
    static fs::path i8_posle() { return dir_->string() + "_i8_posle"; }
    static std::vector<fs::path> papki() { return {*dir_, i8_do(), i8_posle()}; }

    static fs::path* dir_;
    static double poteri_;
    static int shagov_;
};
int Obuchennaya::shagov_;
fs::path* Obuchennaya::dir_;
double Obuchennaya::poteri_;

TEST_F(Obuchennaya, TriStrokiSPustoySeredinoy) {
    ASSERT_LT(poteri_, 0.05) << "модель не выучила пары за " << shagov_ << " шагов";
    std::printf("обучение: %d шагов, потери %.4f\n", shagov_, poteri_);
    Translator t(*dir_, "auto");
    std::vector<std::string> zhurnal;
    t.logger = [&](const std::string& s) { zhurnal.push_back(s); };
    ASSERT_TRUE(t.available());
    EXPECT_EQ(t.translate("Привет, как дела?\n\nСпасибо большое.", "eng_Latn"),
              "Hello, how are you?\n\nThank you very much.");
    EXPECT_EQ(t.device_used(), "cpu");
    EXPECT_EQ(t.compute_type(), "int8");
    ASSERT_EQ(zhurnal.size(), 1u);
    EXPECT_EQ(zhurnal[0].rfind("Переводчик: пробная фраза за ", 0), 0u) << zhurnal[0];
}

TEST_F(Obuchennaya, VseParyVObeStorony) {
    for (const auto& papka : papki()) {
        SCOPED_TRACE(papka.filename().string());
        Translator t(papka, "cpu");
        for (const auto& [ru, en] : PARY) {
            EXPECT_EQ(t.translate(ru, "eng_Latn"), en);
            EXPECT_EQ(t.translate(en, "rus_Cyrl"), ru);
        }
        // Каждая строка — отдельно, пустые остаются на месте.
        EXPECT_EQ(t.translate("До свидания!\nКак тебя зовут?\n\n\nДоброе утро.", "eng_Latn", "rus_Cyrl"),
                  "Goodbye!\nWhat is your name?\n\n\nGood morning.");
    }
}

std::string vypolnit(const std::string& args, const std::string& vhod, const fs::path& dir, int* rc) {
    auto in = dir.parent_path() / (dir.filename().string() + ".in");
    auto out = dir.parent_path() / (dir.filename().string() + ".out");
    {
        std::ofstream f(in, std::ios::binary);
        f << vhod;
    }
    std::string cmd = std::string("'") + LAD_BINARY_DIR + "/tools/translate/ladoslov-translate' " + args +
                      " < '" + in.string() + "' > '" + out.string() + "' 2>/dev/null";
    *rc = std::system(cmd.c_str());
    std::ifstream f(out, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    fs::remove(in);
    fs::remove(out);
    return s;
}

TEST_F(Obuchennaya, InstrumentKomandnoyStroki) {
    int rc = 0;
    for (const auto& papka : papki()) {
        EXPECT_EQ(vypolnit("'" + papka.string() + "' --to eng_Latn", "Где находится вокзал?\n", papka, &rc),
                  "Where is the station?\n")
            << papka;
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(vypolnit("'" + papka.string() + "' --to rus_Cyrl --from eng_Latn --beam 2", "Goodbye!",
                           papka, &rc),
                  "До свидания!\n")
            << papka;
    }
    // Номера токенов: код цели, куски перевода — те же, что в словаре модели.
    auto ids = vypolnit("'" + dir_->string() + "' --to eng_Latn --tokens", "Доброе утро.\n", *dir_, &rc);
    EXPECT_EQ(rc, 0);
    auto m = ml::NllbModel::load(*dir_, "cpu", "float32");
    std::ifstream f(*dir_ / "sentencepiece.bpe.model", std::ios::binary);
    std::string bayty((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto tok = Tokenizator::iz_baytov(bayty);
    std::string ozhid = std::to_string(m->token_id("eng_Latn"));
    for (const auto& k : tok->encode("Good morning.")) ozhid += " " + std::to_string(m->token_id(k));
    EXPECT_EQ(ids, ozhid + "\n");
    vypolnit("'" + dir_->string() + "'", "x", *dir_, &rc);
    EXPECT_NE(rc, 0) << "без --to — справка и ошибка";
}

}  // namespace
}  // namespace lad
