// Модель NLLB на случайных весах: кэш против пересчёта, луч 1 против жадного,
// пачка против одиночной фразы, запрет повторов, предел длины, int8 против float32.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "ml/nllb.h"
#include "ml/threads.h"
#include "nllb/nllb_pisatel.h"

namespace lad {
namespace {

namespace fs = std::filesystem;
using Ids = std::vector<std::int64_t>;

class NllbSluchaynaya : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ml::set_threads(1);
        dir_ = new fs::path(fs::temp_directory_path() / ("lad_nllb_rand_" + std::to_string(::getpid())));
        std::vector<std::string> kuski;
        for (int i = 0; i < 60; ++i) kuski.push_back("▁t" + std::to_string(i));
        slovar_ = new std::vector<std::string>(testy::nllb_slovar(kuski, {"eng_Latn", "rus_Cyrl"}));
        testy::NllbRazmery r;
        r.d = 32;
        r.heads = 4;
        r.ffn = 64;
        r.enc_layers = 2;
        r.dec_layers = 2;
        testy::napisat_nllb(*dir_, r, *slovar_, testy::sluchaynye_vesa(7), true);
        f32_ = ml::NllbModel::load(*dir_, "cpu", "float32").release();
        i8_ = ml::NllbModel::load(*dir_, "cpu", "int8").release();
    }
    static void TearDownTestSuite() {
        delete f32_;
        delete i8_;
        fs::remove_all(*dir_);
        delete dir_;
        delete slovar_;
    }

    // Фразы разной длины: «rus_Cyrl», куски, «</s>».
    static std::vector<Ids> frazy() {
        std::vector<Ids> out;
        const std::int64_t rus = f32_->token_id("rus_Cyrl"), eos = f32_->token_id("</s>");
        for (int n : {3, 9, 1, 14, 6, 2, 11}) {
            Ids s{rus};
            for (int k = 0; k < n; ++k) s.push_back(4 + (n * 7 + k * 13) % 60);
            s.push_back(eos);
            out.push_back(s);
        }
        return out;
    }
    static Ids prefix() { return {f32_->token_id("eng_Latn")}; }

    static fs::path* dir_;
    static std::vector<std::string>* slovar_;
    static ml::NllbModel* f32_;
    static ml::NllbModel* i8_;
};
fs::path* NllbSluchaynaya::dir_;
std::vector<std::string>* NllbSluchaynaya::slovar_;
ml::NllbModel* NllbSluchaynaya::f32_;
ml::NllbModel* NllbSluchaynaya::i8_;

bool est_povtor(const Ids& v, int n) {
    std::set<Ids> vidali;
    for (size_t i = 0; i + n <= v.size(); ++i)
        if (!vidali.insert(Ids(v.begin() + i, v.begin() + i + n)).second) return true;
    return false;
}

TEST_F(NllbSluchaynaya, SlovarIRazmery) {
    EXPECT_EQ(f32_->vocab_size(), std::int64_t(slovar_->size()));
    EXPECT_EQ(f32_->token_id("eng_Latn"), std::int64_t(slovar_->size()) - 2);
    EXPECT_EQ(f32_->token_id("нет такого"), f32_->token_id("<unk>"));
    EXPECT_EQ(f32_->token(f32_->token_id("▁t5")), "▁t5");
    EXPECT_TRUE(i8_->int8());
    EXPECT_FALSE(f32_->int8());
}

TEST_F(NllbSluchaynaya, KeshRavenPereschetu) {
    ml::NllbPoisk o;
    o.beam_size = 1;
    o.no_repeat_ngram_size = 0;
    o.max_length = 40;
    for (auto* m : {f32_, i8_}) {
        auto vse = m->translate_ids(frazy(), prefix(), o);
        auto f = frazy();
        for (size_t i = 0; i < f.size(); ++i) {
            EXPECT_EQ(vse[i], m->greedy_recompute(f[i], prefix(), 40)) << "фраза " << i;
            EXPECT_EQ(vse[i].front(), prefix()[0]) << "вывод начинается с кода цели";
        }
    }
}

TEST_F(NllbSluchaynaya, Luch1RavenZhadnomu) {
    for (int ngram : {0, 3}) {
        ml::NllbPoisk luch, zhadno;
        luch.beam_size = 1;
        zhadno.beam_size = 0;
        luch.no_repeat_ngram_size = zhadno.no_repeat_ngram_size = ngram;
        luch.max_length = zhadno.max_length = 50;
        EXPECT_EQ(f32_->translate_ids(frazy(), prefix(), luch),
                  f32_->translate_ids(frazy(), prefix(), zhadno))
            << "запрет " << ngram;
    }
}

TEST_F(NllbSluchaynaya, PachkaKakOdnaFraza) {
    for (int beam : {1, 4}) {
        for (int per : {16, 3}) {
            ml::NllbPoisk o;
            o.beam_size = beam;
            o.max_length = 30;
            o.max_batch_size = per;
            auto vse = f32_->translate_ids(frazy(), prefix(), o);
            auto f = frazy();
            ASSERT_EQ(vse.size(), f.size());
            for (size_t i = 0; i < f.size(); ++i)
                EXPECT_EQ(vse[i], f32_->translate_ids({f[i]}, prefix(), o)[0])
                    << "луч " << beam << ", пачки по " << per << ", фраза " << i;
        }
    }
}

TEST_F(NllbSluchaynaya, NetPovtoryayushchihsyaTriGramm) {
    ml::NllbPoisk bez;
    bez.beam_size = 1;
    bez.no_repeat_ngram_size = 0;
    bez.max_length = 80;
    int s_povtorom = 0;
    for (const auto& v : f32_->translate_ids(frazy(), prefix(), bez)) s_povtorom += est_povtor(v, 3);
    ASSERT_GT(s_povtorom, 0) << "случайная модель без запрета должна повторяться — иначе проверка пуста";
    for (int beam : {1, 4}) {
        ml::NllbPoisk o;
        o.beam_size = beam;
        o.max_length = 80;
        for (const auto& v : f32_->translate_ids(frazy(), prefix(), o))
            EXPECT_FALSE(est_povtor(v, 3)) << beam;
    }
}

TEST_F(NllbSluchaynaya, PredelDliny) {
    for (int beam : {1, 4}) {
        for (int limit : {1, 5, 17}) {
            ml::NllbPoisk o;
            o.beam_size = beam;
            o.max_length = limit;
            o.no_repeat_ngram_size = 0;
            bool rovno = false;
            for (const auto& v : f32_->translate_ids(frazy(), prefix(), o)) {
                EXPECT_LE(v.size(), size_t(limit));
                EXPECT_GE(v.size(), 1u);
                rovno |= v.size() == size_t(limit);
            }
            EXPECT_TRUE(rovno) << "хотя бы одна фраза упирается в предел " << limit;
        }
    }
    // Предел по умолчанию — 256 токенов.
    ml::NllbPoisk o;
    o.beam_size = 2;
    for (const auto& v : f32_->translate_ids(frazy(), prefix(), o)) EXPECT_LE(v.size(), 256u);
}

TEST_F(NllbSluchaynaya, Int8BlizokKFloat32) {
    auto f = frazy();
    ml::NllbPoisk o;
    o.beam_size = 1;
    o.max_length = 8;
    double hudshee = 0;
    int sovpalo = 0, vsego = 0;
    for (const auto& s : f) {
        auto put = f32_->translate_ids({s}, prefix(), o)[0];
        for (size_t k = 1; k <= put.size(); ++k) {
            Ids nachalo(put.begin(), put.begin() + k);
            auto a = f32_->next_logprobs(s, nachalo);
            auto b = i8_->next_logprobs(s, nachalo);
            ASSERT_EQ(a.size(), b.size());
            double num = 0, den = 0;
            for (size_t j = 0; j < a.size(); ++j) {
                num += (a[j] - b[j]) * (a[j] - b[j]);
                den += a[j] * a[j];
            }
            hudshee = std::max(hudshee, std::sqrt(num / den));
            sovpalo += std::max_element(a.begin(), a.end()) - a.begin() ==
                       std::max_element(b.begin(), b.end()) - b.begin();
            ++vsego;
        }
    }
    EXPECT_LT(hudshee, 0.05) << "относительная ошибка логарифмов вероятностей";
    EXPECT_GE(sovpalo, vsego * 9 / 10);
}

TEST(NllbZagruzka, Int8PapkaKakUKonverteraDaetTeZheTokeny) {
    // Вложения общие на кодировщик, декодер и выход; конвертер сводит их до
    // квантования, и масштаб есть только у decoder/embeddings.
    ml::set_threads(1);
    const auto base = fs::temp_directory_path() / ("lad_nllb_i8_" + std::to_string(::getpid()));
    std::vector<std::string> kuski;
    for (int i = 0; i < 40; ++i) kuski.push_back("▁k" + std::to_string(i));
    auto v = testy::nllb_slovar(kuski, {"eng_Latn", "rus_Cyrl"});
    testy::NllbRazmery r;
    testing::Kvantovanie posle;
    posle.svodka = testing::Svodka::POSLE_KVANTOVANIYA;
    testy::napisat_nllb(base / "f32", r, v, testy::sluchaynye_vesa(11));
    testy::napisat_nllb(base / "do", r, v, testy::sluchaynye_vesa(11), false, testing::Kvantovanie{});
    testy::napisat_nllb(base / "posle", r, v, testy::sluchaynye_vesa(11), false, posle);
    const std::vector<Ids> frazy = {{4, 9, 17, 2}, {5, 5, 30, 12, 8, 2}, {40, 2}};
    const Ids prefix = {44};
    ml::NllbPoisk o;
    o.beam_size = 2;
    o.max_length = 12;
    auto f32 = ml::NllbModel::load(base / "f32", "cpu", "float32");
    for (const char* ct : {"int8", "float32"}) {
        auto a = ml::NllbModel::load(base / "do", "cpu", ct);
        auto b = ml::NllbModel::load(base / "posle", "cpu", ct);
        EXPECT_EQ(a->translate_ids(frazy, prefix, o), b->translate_ids(frazy, prefix, o)) << ct;
        EXPECT_EQ(a->next_logprobs(frazy[1], prefix), b->next_logprobs(frazy[1], prefix)) << ct;
        // Квантованный файл — та же модель, что float32.
        for (const auto& f : frazy) {
            auto x = f32->next_logprobs(f, prefix), y = a->next_logprobs(f, prefix);
            ASSERT_EQ(x.size(), y.size());
            double num = 0, den = 0;
            for (size_t j = 0; j < x.size(); ++j) {
                num += (x[j] - y[j]) * (x[j] - y[j]);
                den += x[j] * x[j];
            }
            EXPECT_LT(std::sqrt(num / den), 0.05) << ct;
        }
    }
    fs::remove_all(base);
}

TEST(NllbZagruzka, RazmeryIzFayla) {
    ml::set_threads(1);
    auto dir = fs::temp_directory_path() / ("lad_nllb_shape_" + std::to_string(::getpid()));
    std::vector<std::string> kuski{"▁a", "▁b", "▁c"};
    auto v = testy::nllb_slovar(kuski, {"eng_Latn"});
    testy::NllbRazmery r;
    r.d = 24;
    r.heads = 3;
    r.ffn = 40;
    r.enc_layers = 3;
    r.dec_layers = 1;
    r.positions = 20;
    testy::napisat_nllb(dir, r, v, testy::sluchaynye_vesa(3), true);
    auto m = ml::NllbModel::load(dir, "cpu", "int8");
    ml::NllbPoisk o;
    o.max_length = 100;
    // Таблица положений на 20 мест: вывод не длиннее её.
    auto res = m->translate_ids({{4, 5, 6, 2}}, {7}, o);
    EXPECT_LE(res[0].size(), 19u);

    EXPECT_THROW(ml::NllbModel::load(dir, "cuda", "float16"), std::exception);
    fs::remove(dir / "shared_vocabulary.json");
    EXPECT_THROW(ml::NllbModel::load(dir, "cpu", "int8"), std::exception);
    {
        std::ofstream f(dir / "shared_vocabulary.txt");
        f << "<s>\n<pad>\n</s>\n";  // словарь короче вложений
    }
    EXPECT_THROW(ml::NllbModel::load(dir, "cpu", "int8"), std::exception);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace lad
