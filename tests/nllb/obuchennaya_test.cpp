// Маленькая NLLB, обученная прямо в тесте (LibTorch, градиенты, одно зерно,
// один поток) на десятке пар фраз, с токенизатором SentencePiece, обученным
// здесь же; обе записаны в настоящих форматах. Translator читает папку как
// настоящую и должен выдать заученные переводы.
#include <gtest/gtest.h>
#include <torch/torch.h>

#include <sys/wait.h>

#include <map>

#include "asan_skip.h"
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
        if (LAD_POD_ASAN) return;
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
        if (!dir_) return;
        fs::remove_all(*dir_);
        fs::remove_all(i8_do());
        fs::remove_all(i8_posle());
        delete dir_;
    }
    static fs::path i8_do() { return dir_->string() + "_i8_do"; }
    static fs::path i8_posle() { return dir_->string() + "_i8_posle"; }
    static std::vector<fs::path> papki() { return {*dir_, i8_do(), i8_posle()}; }
    void SetUp() override { LAD_PROPUSTIT_BEZ_MOSTA_SPM(); }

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

// Запуск инструмента: stdout — ответ, stderr — в *oshibka (если дан), *rc —
// код выхода (или -1, если процесс убит сигналом).
std::string vypolnit(const std::string& args, const std::string& vhod, const fs::path& dir, int* rc,
                     std::string* oshibka = nullptr) {
    auto in = dir.parent_path() / (dir.filename().string() + ".in");
    auto out = dir.parent_path() / (dir.filename().string() + ".out");
    auto err = dir.parent_path() / (dir.filename().string() + ".err");
    {
        std::ofstream f(in, std::ios::binary);
        f << vhod;
    }
    // timeout: зависший перевод — провал, а не вечный прогон.
    std::string cmd = std::string("timeout -s KILL 120 '") + LAD_BINARY_DIR +
                      "/tools/translate/ladoslov-translate' " + args + " < '" + in.string() + "' > '" +
                      out.string() + "' 2> '" + err.string() + "'";
    int st = std::system(cmd.c_str());
    *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    auto prochest = [](const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    std::string s = prochest(out);
    if (oshibka) *oshibka = prochest(err);
    fs::remove(in);
    fs::remove(out);
    fs::remove(err);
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

// Неизвестные коды языков и ширина поиска вне пределов: ошибка по-русски, а не
// перевод «во что-нибудь».
TEST_F(Obuchennaya, InstrumentOtkazyvaetNevernymParametram) {
    const std::string d = "'" + dir_->string() + "'";
    struct {
        std::string args;
        int code;
        const char* ozhid;
    } sluchai[] = {
        {d + " --to xxx_Yyyy", 1, "код языка «xxx_Yyyy» этой модели неизвестен"},
        {d + " --to en", 1, "код языка «en» этой модели неизвестен"},
        {d + " --to deu_Latn", 1, "код языка «deu_Latn» этой модели неизвестен"},
        {d + " --to eng_Latn --from en", 1, "код языка «en» этой модели неизвестен"},
        {d + " --to en --tokens", 1, "код языка «en» этой модели неизвестен"},
        {d + " --to eng_Latn --beam 100000", 2, "--beam 100000: ширина поиска бывает от 1 до 32"},
        {d + " --to eng_Latn --beam 0", 2, "--beam 0: ширина поиска бывает от 1 до 32"},
        {d + " --to eng_Latn --beam x", 2, "--beam x: ширина поиска бывает от 1 до 32"},
    };
    for (const auto& c : sluchai) {
        SCOPED_TRACE(c.args);
        int rc = 0;
        std::string err;
        EXPECT_EQ(vypolnit(c.args, "Где находится вокзал?\n", *dir_, &rc, &err), "");
        EXPECT_EQ(rc, c.code);
        EXPECT_NE(err.find(c.ozhid), std::string::npos) << err;
    }
}

// Переводчик программы: неизвестный код — исключение (путь отказа с
// уведомлением), ширина поиска сверх предела — предел и строка журнала.
TEST_F(Obuchennaya, PerevodchikNeIzvestnyyKodIShirina) {
    Translator t(*dir_, "cpu");
    std::vector<std::string> zhurnal;
    t.logger = [&](const std::string& s) { zhurnal.push_back(s); };
    ASSERT_TRUE(t.available());
    for (const char* kod : {"xxx_Yyyy", "en", "deu_Latn"})
        EXPECT_THROW(t.translate("Доброе утро.", kod), std::runtime_error) << kod;
    EXPECT_THROW(t.translate("Good morning.", "rus_Cyrl", "en"), std::runtime_error);
    t.zadat_beam(100000);
    EXPECT_EQ(t.beam(), ml::BEAM_MAX);
    EXPECT_EQ(zhurnal.back(), "Переводчик: ширина поиска 100000 вне пределов 1…32, берётся 32");
    EXPECT_EQ(t.translate("Доброе утро.", "eng_Latn"), "Good morning.");
}

}  // namespace
}  // namespace lad
