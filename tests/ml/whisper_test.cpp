// Модель Whisper нашего исполнителя: случайные модели настоящего устройства
// (float32 и int8), признаки mel против эталона, BPE, и настоящая маленькая
// модель, которая знает шесть русских фраз.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "ml/bpe.h"
#include "ml/model_bin.h"
#include "ml/threads.h"
#include "ml/wav.h"
#include "ml/whisper.h"
#include "model_writer.h"

namespace fs = std::filesystem;
using lad::ml::WhisperModel;

namespace {

const fs::path MODELS = LAD_SHARED_MODELS;
const fs::path ASR = MODELS / "asr";

fs::path tmp_dir() {
    static fs::path d = [] {
        auto p = fs::temp_directory_path() / ("lad_whisper_test_" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return d;
}

using lad::testing::Kvantovanie;
using lad::testing::Svodka;

std::string imya_vida(const Kvantovanie& k) {
    return std::string(k.svodka == Svodka::DO_KVANTOVANIYA ? "do" : "posle") + (k.int16 ? "_i16" : "_i8") +
           (k.scale_f16 ? "_sf16" : "") + (k.rest_f16 ? "_f16" : "");
}

// Случайная модель, записанная один раз на весь прогон; квантованная — так,
// как её пишет конвертер (или по k).
fs::path random_model(bool int8, const Kvantovanie& k = {}) {
    auto dir = tmp_dir() / (int8 ? "rand_" + imya_vida(k) : std::string("rand_f32"));
    if (!fs::exists(dir / "model.bin")) {
        lad::testing::WhisperShape s;
        s.d_model = 64;
        s.heads = 4;
        lad::testing::write_random_whisper(dir, s, int8, 7, ASR, k);
    }
    return dir;
}

// Настоящая маленькая модель, переписанная в int8.
fs::path asr_int8(Svodka svodka) {
    Kvantovanie k;
    k.svodka = svodka;
    auto dir = tmp_dir() / ("asr_" + imya_vida(k));
    if (!fs::exists(dir / "model.bin")) lad::testing::quantize_folder(ASR, dir, k);
    return dir;
}

std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 g(seed);
    std::normal_distribution<float> d(0, 0.1f);
    std::vector<float> v(n);
    for (auto& x : v) x = d(g);
    return v;
}

// Массив float32 из npz (zip с .npy, сжатие deflate или без).
std::vector<float> npz_array(const fs::path& file, const std::string& name, std::vector<long>* shape) {
    std::ifstream f(file, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    auto u16 = [&](std::size_t p) { return unsigned(b[p] | (b[p + 1] << 8)); };
    auto u32 = [&](std::size_t p) { return std::uint32_t(u16(p) | (u16(p + 2) << 16)); };
    std::size_t p = 0;
    while (p + 30 <= b.size() && u32(p) == 0x04034b50) {
        unsigned method = u16(p + 8);
        std::uint32_t csize = u32(p + 18), usize = u32(p + 22);
        unsigned nlen = u16(p + 26), xlen = u16(p + 28);
        std::string entry(b.begin() + long(p + 30), b.begin() + long(p + 30 + nlen));
        std::size_t data = p + 30 + nlen + xlen;
        if (entry == name + ".npy") {
            std::vector<unsigned char> raw(usize);
            if (method == 0) {
                std::memcpy(raw.data(), &b[data], usize);
            } else {
                z_stream z{};
                inflateInit2(&z, -15);
                z.next_in = &b[data];
                z.avail_in = csize;
                z.next_out = raw.data();
                z.avail_out = usize;
                inflate(&z, Z_FINISH);
                inflateEnd(&z);
            }
            unsigned hlen = raw[8] | (raw[9] << 8);
            std::string header(raw.begin() + 10, raw.begin() + 10 + hlen);
            EXPECT_NE(header.find("<f4"), std::string::npos);
            auto s = header.find("'shape': (");
            shape->clear();
            std::stringstream ss(header.substr(s + 10));
            long v;
            char c;
            while (ss >> v) {
                shape->push_back(v);
                ss >> c;
                if (c == ')') break;
            }
            std::vector<float> out((usize - 10 - hlen) / 4);
            std::memcpy(out.data(), raw.data() + 10 + hlen, out.size() * 4);
            return out;
        }
        p = data + csize;
    }
    ADD_FAILURE() << "нет " << name << " в " << file;
    return {};
}

// Временная папка убирается после прогона.
struct UborkaPapki : ::testing::Environment {
    void TearDown() override { fs::remove_all(tmp_dir()); }
};
const auto* const uborka = ::testing::AddGlobalTestEnvironment(new UborkaPapki);

class WhisperTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { lad::ml::set_threads(2); }
};

}  // namespace

TEST_F(WhisperTest, MelFiltersMatchPublishedOnes) {
    for (int n : {80, 128}) {
        std::vector<long> shape;
        auto ref = npz_array(MODELS / "whisper/mel_filters.npz", "mel_" + std::to_string(n), &shape);
        ASSERT_EQ(shape, (std::vector<long>{n, 201}));
        auto mine = lad::ml::mel_filters(n);
        ASSERT_EQ(mine.size(), ref.size());
        double worst = 0;
        for (std::size_t i = 0; i < ref.size(); ++i)
            worst = std::max(worst, double(std::fabs(mine[i] - ref[i])));
        EXPECT_LT(worst, 1e-6) << n << " полос";
    }
}

TEST_F(WhisperTest, LogMelMatchesGoldenArray) {
    std::ifstream meta(fs::path(LAD_SOURCE_DIR) / "tests/ml/data/mel80_jfk.json");
    auto j = nlohmann::json::parse(meta);
    std::ifstream f(fs::path(LAD_SOURCE_DIR) / "tests/ml/data/mel80_jfk.f32", std::ios::binary);
    std::vector<float> golden(std::size_t(j["n_mels"].get<int>()) * j["frames"].get<int>());
    f.read(reinterpret_cast<char*>(golden.data()), std::streamsize(golden.size() * 4));
    ASSERT_TRUE(f);
    auto audio = lad::ml::read_wav_16k(MODELS / "whisper/jfk16k.wav");
    audio.resize(j["samples"].get<std::size_t>());
    std::int64_t frames = 0;
    auto mel = lad::ml::log_mel(audio, 80, 0, &frames);
    ASSERT_EQ(frames, j["frames"].get<int>());
    ASSERT_EQ(mel.size(), golden.size());
    double worst = 0;
    for (std::size_t i = 0; i < mel.size(); ++i)
        worst = std::max(worst, double(std::fabs(mel[i] - golden[i])));
    EXPECT_LT(worst, 2e-3);
}

TEST_F(WhisperTest, BpeRoundTripsAndKnownTokens) {
    auto tok = lad::ml::BpeTokenizer::load(ASR / "tokenizer.json");
    for (std::string s : {" Привет, мир.", "Как у тебя дела?", " Hello, world! It's 2026.",
                          "Ёжик в тумане 🦔🌫️ ok", "  два  пробела\nи строка",
                          "日本語のテキスト", "éàü ß"}) {
        EXPECT_EQ(tok->decode(tok->encode(s)), s);
    }
    // Токены настоящей модели для этих фраз.
    EXPECT_EQ(tok->encode(" Привет, мир."), (std::vector<std::int64_t>{38932, 11, 20536, 13}));
    EXPECT_EQ(tok->encode(" Отправь сообщение."),
              (std::vector<std::int64_t>{18611, 1354, 5608, 678, 40626, 5627, 13}));
    // Буква, разрезанная между токенами: «П» = D0 9F — байтовые токены «Ð» и «Ł».
    auto d0 = tok->token_id("Ð"), x9f = tok->token_id("Ł");
    ASSERT_TRUE(d0 && x9f);
    EXPECT_EQ(tok->decode({*d0, *x9f}), "П");
    EXPECT_EQ(tok->decode({*d0}), "\xEF\xBF\xBD");
    // Особые токены пропускаются.
    EXPECT_EQ(tok->decode({*tok->token_id("<|ru|>"), 38932}), " Привет");
}

TEST_F(WhisperTest, CachedDecodingGivesExactlyUncachedTokensAndBeamOneIsGreedy) {
    for (bool int8 : {false, true}) {
        auto m = WhisperModel::load(random_model(int8), {"cpu", int8 ? "int8" : "float32"});
        m->encode_window(noise(16000 * 3, 1));
        std::vector<std::int64_t> prefix = {m->special_token("<|startoftranscript|>"),
                                            m->special_token("<|ru|>"), m->special_token("<|transcribe|>"),
                                            m->special_token("<|notimestamps|>")};
        auto cached = m->decode_tokens(prefix, 24, WhisperModel::Decode::GREEDY_CACHED);
        auto uncached = m->decode_tokens(prefix, 24, WhisperModel::Decode::GREEDY_UNCACHED);
        auto beam1 = m->decode_tokens(prefix, 24, WhisperModel::Decode::BEAM, 1);
        EXPECT_GE(cached.size(), 5u);
        EXPECT_EQ(cached, uncached) << (int8 ? "int8" : "float32");
        EXPECT_EQ(cached, beam1) << (int8 ? "int8" : "float32");
        auto beam4 = m->decode_tokens(prefix, 24, WhisperModel::Decode::BEAM, 4);
        EXPECT_FALSE(beam4.empty());
    }
}

TEST_F(WhisperTest, Int8FolderInConverterFormGivesTokensOfDedupAfterQuantising) {
    // Конвертер: выходной слой — псевдоним квантованных вложений, своего масштаба нет.
    Kvantovanie posle;
    posle.svodka = Svodka::POSLE_KVANTOVANIYA;
    auto do_dir = random_model(true), posle_dir = random_model(true, posle);
    auto names = lad::ml::ModelBin::open(do_dir / "model.bin")->names();
    EXPECT_EQ(std::count(names.begin(), names.end(), "decoder/projection/weight_scale"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "decoder/embeddings/weight_scale"), 1);
    for (const char* ct : {"int8", "float32"}) {
        std::vector<std::vector<std::int64_t>> tokens;
        std::vector<std::vector<float>> logits;
        for (const auto& dir : {do_dir, posle_dir}) {
            auto m = WhisperModel::load(dir, {"cpu", ct});
            m->encode_window(noise(16000 * 3, 1));
            std::vector<std::int64_t> prefix = {
                m->special_token("<|startoftranscript|>"), m->special_token("<|ru|>"),
                m->special_token("<|transcribe|>"), m->special_token("<|notimestamps|>")};
            tokens.push_back(m->decode_tokens(prefix, 24, WhisperModel::Decode::GREEDY_CACHED));
            logits.push_back(m->logits_after(prefix));
        }
        EXPECT_GE(tokens[0].size(), 5u) << ct;
        EXPECT_EQ(tokens[0], tokens[1]) << ct;
        EXPECT_EQ(logits[0], logits[1]) << ct;
    }
}

TEST_F(WhisperTest, Int8LogitsStayCloseToFloat32) {
    auto audio = noise(16000 * 2, 3);
    std::vector<std::vector<float>> logits;
    std::vector<std::int64_t> prefix;
    // float32 файл: float32 и int8 (квантование при загрузке); int8 файл.
    for (auto [dir, ct] : {std::pair{random_model(false), "float32"}, std::pair{random_model(false), "int8"},
                           std::pair{random_model(true), "float32"}, std::pair{random_model(true), "int8"}}) {
        auto m = WhisperModel::load(dir, {"cpu", ct});
        prefix = {m->special_token("<|startoftranscript|>"), m->special_token("<|ru|>"),
                  m->special_token("<|transcribe|>"), 38932, 11};
        m->encode_window(audio);
        logits.push_back(m->logits_after(prefix));
    }
    auto rel = [](const std::vector<float>& a, const std::vector<float>& b) {
        double num = 0, den = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            num += (a[i] - b[i]) * double(a[i] - b[i]);
            den += double(a[i]) * a[i];
        }
        return std::sqrt(num / den);
    };
    EXPECT_LT(rel(logits[0], logits[1]), 0.1);
    EXPECT_LT(rel(logits[0], logits[2]), 0.1);
    EXPECT_LT(rel(logits[0], logits[3]), 0.15);
    EXPECT_GT(rel(logits[0], logits[1]), 0.0);  // квантование действительно было
    // Другие виды квантованных файлов: масштабы во float16, int8_float16, int16.
    Kvantovanie sf16, f16, i16;
    sf16.scale_f16 = true;
    f16.rest_f16 = true;
    i16.int16 = true;
    for (const auto& k : {sf16, f16, i16}) {
        auto m = WhisperModel::load(random_model(true, k), {"cpu", "float32"});
        m->encode_window(audio);
        EXPECT_LT(rel(logits[0], m->logits_after(prefix)), 0.1) << imya_vida(k);
    }
}

TEST_F(WhisperTest, DamagedModelFolderFailsWithError) {
    auto src = random_model(false);
    auto bytes = [&] {
        std::ifstream f(src / "model.bin", std::ios::binary);
        return std::vector<char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }();
    auto dir = tmp_dir() / "damaged";
    fs::create_directories(dir);
    fs::copy_file(src / "tokenizer.json", dir / "tokenizer.json", fs::copy_options::overwrite_existing);
    fs::copy_file(src / "config.json", dir / "config.json", fs::copy_options::overwrite_existing);
    for (std::size_t cut : {std::size_t(3), std::size_t(100), bytes.size() / 2, bytes.size() - 1}) {
        std::ofstream(dir / "model.bin", std::ios::binary | std::ios::trunc)
            .write(bytes.data(), std::streamsize(cut));
        EXPECT_THROW(WhisperModel::load(dir, {"cpu", "int8"}), std::runtime_error) << cut;
    }
    // Форма не та: свёртка с другим числом полос mel.
    lad::testing::ModelBinWriter w;
    w.add_f32("encoder/conv1/weight", {4, 7, 3}, std::vector<float>(84));
    w.write(dir / "model.bin");
    EXPECT_THROW(WhisperModel::load(dir, {"cpu", "int8"}), std::runtime_error);
    // Другая модель.
    w.write(dir / "model.bin", "TransformerSpec");
    EXPECT_THROW(WhisperModel::load(dir, {"cpu", "int8"}), std::runtime_error);
    // CUDA в этой сборке нет.
    EXPECT_THROW(WhisperModel::load(src, {"cuda", "float16"}), std::runtime_error);
}

// Языки модели: из config.json; без него — из особых токенов словаря; список
// не того вида — ошибка, а не «английская модель».
TEST_F(WhisperTest, LanguagesComeFromConfigOrTokenizerNeverGuessed) {
    auto dir = tmp_dir() / "bez_config";
    fs::create_directories(dir);
    for (const char* f : {"model.bin", "tokenizer.json"})
        if (!fs::exists(dir / f)) fs::create_symlink(ASR / f, dir / f);
    auto audio = lad::ml::read_wav_16k(ASR / "audio/phrase1.wav");
    {
        auto m = WhisperModel::load(dir, {"cpu", "int8"});
        EXPECT_TRUE(m->info().multilingual);
        auto r = m->transcribe(audio, {});
        EXPECT_EQ(r.language, "ru");
        EXPECT_GT(r.language_probability, 0.5);
        lad::ml::WhisperOptions xx;
        xx.language = "xx";
        EXPECT_THROW(m->transcribe(audio, xx), std::runtime_error);
    }
    for (const char* lang_ids :
         {R"("lang_ids": 5)", R"("lang_ids": {"ru": 50263})", R"("lang_ids": [50259, "ru"])"}) {
        std::ofstream(dir / "config.json") << "{" << lang_ids << "}";
        try {
            WhisperModel::load(dir, {"cpu", "int8"});
            ADD_FAILURE() << lang_ids;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("lang_ids — не список номеров токенов"), std::string::npos)
                << e.what();
        }
    }
    fs::remove(dir / "config.json");
}

// Папка, как её пишет преобразователь без tokenizer.json: словарь рядом с
// model.bin (vocabulary.json или старый vocabulary.txt) даёт тот же текст.
TEST_F(WhisperTest, FolderWithOnlyTheVocabularyBesideTheModelGivesTheSameText) {
    auto audio = lad::ml::read_wav_16k(ASR / "audio/phrase1.wav");
    lad::ml::WhisperOptions opt;
    opt.language = "ru";
    auto tekst = [&](WhisperModel& m) {
        std::string t;
        for (const auto& s : m.transcribe(audio, opt).segments) t += s.text;
        return t;
    };
    const std::string ozhidaemo = tekst(*WhisperModel::load(ASR, {"cpu", "int8"}));
    ASSERT_FALSE(ozhidaemo.empty());
    const auto slova = lad::ml::read_vocabulary(ASR / "vocabulary.json");
    for (const char* slovar : {"vocabulary.json", "vocabulary.txt"}) {
        auto dir = tmp_dir() / (std::string("tolko_") + slovar);
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const char* f : {"model.bin", "config.json"}) fs::create_symlink(ASR / f, dir / f);
        if (std::string(slovar) == "vocabulary.json") {
            fs::create_symlink(ASR / slovar, dir / slovar);
        } else {
            std::ofstream txt(dir / slovar, std::ios::binary);
            for (const auto& t : slova) txt << t << "\n";
        }
        auto m = WhisperModel::load(dir, {"cpu", "int8"});
        EXPECT_EQ(tekst(*m), ozhidaemo) << slovar;
        opt.initial_prompt = "Привет";  // подсказка кодируется и без правил слияния
        EXPECT_FALSE(tekst(*m).empty()) << slovar;
        opt.initial_prompt.reset();
    }
    auto pusto = tmp_dir() / "bez_slovarya";
    fs::remove_all(pusto);
    fs::create_directories(pusto);
    fs::create_symlink(ASR / "model.bin", pusto / "model.bin");
    EXPECT_THROW(WhisperModel::load(pusto, {"cpu", "int8"}), std::runtime_error);
}

TEST_F(WhisperTest, RealModelRecognisesEveryPhrase) {
    std::ifstream ef(ASR / "expected.json");
    auto expected = nlohmann::json::parse(ef);
    auto vad = lad::ml::VoiceDetector::load(MODELS / "silero_vad.jit");
    struct Mode {
        const char* name;
        lad::ml::WhisperOptions opt;
    };
    std::vector<Mode> modes(4);
    modes[0].name = "ru, метки времени";
    modes[0].opt.language = "ru";
    modes[1].name = "язык найти";
    modes[2].name = "без меток времени, фильтр речи";
    modes[2].opt.language = "ru";
    modes[2].opt.without_timestamps = true;
    modes[2].opt.vad_filter = true;
    modes[3].name = "подсказка команд, луч 3";
    modes[3].opt.language = "ru";
    modes[3].opt.beam_size = 3;
    modes[3].opt.initial_prompt =
        "Слушай меня. Отправить. Отмена. Говори быстрее. Говори медленнее. На двадцать процентов быстрее. "
        "Обычная "
        "скорость.";
    // Папка как есть (float16) и она же в int8 в обоих видах сведения.
    for (const auto& dir : {ASR, asr_int8(Svodka::DO_KVANTOVANIYA), asr_int8(Svodka::POSLE_KVANTOVANIYA)}) {
        auto m = WhisperModel::load(dir, {"cpu", "int8"});
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            auto audio = lad::ml::read_wav_16k(ASR / "audio" / it.key());
            for (const auto& mode : modes) {
                SCOPED_TRACE(dir.filename().string());
                auto r = m->transcribe(audio, mode.opt, vad.get());
                std::string text;
                for (const auto& s : r.segments) text += s.text;
                while (!text.empty() && text.front() == ' ') text.erase(0, 1);
                EXPECT_EQ(text, it.value().get<std::string>()) << it.key() << ": " << mode.name;
                EXPECT_EQ(r.language, "ru") << mode.name;
                ASSERT_FALSE(r.segments.empty());
                EXPECT_LT(r.segments[0].no_speech_prob, 0.5);
                EXPECT_GT(r.segments.back().end, r.segments[0].start);
                if (!mode.opt.language) {
                    EXPECT_GT(r.language_probability, 0.5);
                }
            }
        }
    }
}

TEST_F(WhisperTest, CommandLineToolReadsInt8FolderInConverterForm) {
    auto dir = asr_int8(Svodka::DO_KVANTOVANIYA);
    auto out = tmp_dir() / "transcribe.out";
    std::string cmd = std::string("'") + LAD_BINARY_DIR + "/tools/transcribe/ladoslov-transcribe' '" +
                      dir.string() + "' '" + (ASR / "audio/phrase1.wav").string() +
                      "' --language ru --threads 2 > '" + out.string() + "' 2>/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream f(out);
    std::string first;
    std::getline(f, first);
    EXPECT_EQ(first, "Привет, мир.");
}

TEST_F(WhisperTest, CancelledRecognitionStopsWithItsOwnError) {
    auto m = WhisperModel::load(ASR, {"cpu", "int8"});
    auto audio = lad::ml::read_wav_16k(ASR / "audio/phrase1.wav");
    std::atomic<bool> cancel{true};
    lad::ml::WhisperOptions opt;
    opt.language = "ru";
    opt.cancel = &cancel;
    EXPECT_THROW(m->transcribe(audio, opt), lad::ml::WhisperOtmena);
    cancel = false;  // тот же флаг, не поднятый, распознаванию не мешает
    auto r = m->transcribe(audio, opt);
    ASSERT_FALSE(r.segments.empty());
    EXPECT_EQ(r.segments[0].text, " Привет, мир.");
}

TEST_F(WhisperTest, SeeksAcrossWindowsOfLongRecording) {
    // 40 с: фраза в начале, тишина, вторая фраза с начала второго окна.
    auto m = WhisperModel::load(ASR, {"cpu", "int8"});
    auto a = lad::ml::read_wav_16k(ASR / "audio/phrase1.wav");
    auto b = lad::ml::read_wav_16k(ASR / "audio/phrase6.wav");
    std::vector<float> audio = a;
    audio.resize(16000 * 30, 0.0f);
    audio.insert(audio.end(), b.begin(), b.end());
    audio.resize(16000 * 40, 0.0f);
    lad::ml::WhisperOptions opt;
    opt.language = "ru";
    auto r = m->transcribe(audio, opt);
    ASSERT_EQ(r.segments.size(), 2u);
    EXPECT_EQ(r.segments[0].text, " Привет, мир.");
    EXPECT_EQ(r.segments[1].text, " Сегодня хорошая погода!");
    EXPECT_NEAR(r.segments[0].end, 1.44, 0.05);
    EXPECT_NEAR(r.segments[1].start, 30.0, 0.05);
}

TEST_F(WhisperTest, VoiceFilterCutsSilenceAndMapsTimesBack) {
    auto m = WhisperModel::load(ASR, {"cpu", "int8"});
    auto vad = lad::ml::VoiceDetector::load(MODELS / "silero_vad.jit");
    auto a = lad::ml::read_wav_16k(ASR / "audio/phrase4.wav");
    std::vector<float> audio(16000 * 5, 0.0f);  // 5 с тишины спереди: без фильтра модель сбилась бы
    audio.insert(audio.end(), a.begin(), a.end());
    audio.resize(audio.size() + 16000 * 3, 0.0f);
    lad::ml::WhisperOptions opt;
    opt.language = "ru";
    opt.vad_filter = true;
    auto r = m->transcribe(audio, opt, vad.get());
    ASSERT_EQ(r.segments.size(), 1u);
    EXPECT_EQ(r.segments[0].text, " Новая строка.");
    EXPECT_GT(r.segments[0].start, 4.4);
    EXPECT_LT(r.segments[0].start, 5.2);
    EXPECT_LT(r.duration_after_vad, 3.0);
    // Без определителя речи фильтр невозможен — ошибка, а не тихий пропуск.
    EXPECT_THROW(m->transcribe(audio, opt, nullptr), std::runtime_error);
    // Одна тишина: кусков нет, модель не сбивается.
    std::vector<float> silence(16000 * 2, 0.0f);
    EXPECT_TRUE(m->transcribe(silence, opt, vad.get()).segments.empty());
}
