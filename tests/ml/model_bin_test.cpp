// Чтение model.bin: правильный файл, псевдонимы, скаляры и испорченные файлы.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "ml/model_bin.h"
#include "model_writer.h"

using lad::ml::DType;
using lad::ml::ModelBin;
using lad::ml::ModelBinError;
using lad::testing::ModelBinWriter;

namespace {

ModelBinWriter sample() {
    ModelBinWriter w;
    w.add_f32("a/weight", {2, 3}, {1, 2, 3, 4, 5, 6});
    w.add_scalar_i16("a/num_heads", 8);
    w.add_scalar_i8("a/pre_norm", 1);
    w.add_f16("b/gamma", {2}, {0.5f, -2.0f});
    w.alias("c/weight", "a/weight");
    return w;
}

std::filesystem::path tmp_dir() {
    return std::filesystem::temp_directory_path() / ("lad_ml_bin_" + std::to_string(::getpid()));
}

std::filesystem::path tmp_file(const std::string& name) {
    std::filesystem::create_directories(tmp_dir());
    return tmp_dir() / name;
}

// Папка файлов проверки убирается в конце прогона.
class UborkaPapki : public ::testing::Environment {
  public:
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(tmp_dir(), ec);
    }
};
const auto* const uborka = ::testing::AddGlobalTestEnvironment(new UborkaPapki);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

// Входы, на которых фаззер находил неопределённое поведение, идут тем же телом
// фаззера (под UBSan сборка ловит повтор).
TEST(ModelBin, FuzzRegressionSeedsRunClean) {
    const auto dir = std::filesystem::path(LAD_SOURCE_DIR) / "tests/ml/data/fuzz_regress";
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream f(e.path(), std::ios::binary);
        std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        EXPECT_EQ(LLVMFuzzerTestOneInput(b.data(), b.size()), 0) << e.path();
        ++n;
    }
    EXPECT_GE(n, 2);
}

TEST(ModelBin, CraftedNumbersAreCheckedBeforeUse) {
    ModelBinWriter w;
    w.add_raw("pusto", {4294967295u, 4294967295u, 0}, 0, {});
    w.add_raw("bolshoe", {4294967295u, 4294967295u}, 0, {});
    auto bytes = w.bytes();
    // Вторая переменная не проходит разбор (данных нет), первая — пуста.
    EXPECT_THROW(ModelBin::parse(bytes.data(), bytes.size()), ModelBinError);
    ModelBinWriter w2;
    w2.add_raw("pusto", {4294967295u, 4294967295u, 0}, 0, {});
    struct {
        const char* name;
        float v;
    } chisla[] = {{"nan", NAN}, {"inf", INFINITY}, {"big", 1e30f}, {"neg_big", -1e30f}};
    for (auto& c : chisla) {
        std::vector<std::uint8_t> b(4);
        std::memcpy(b.data(), &c.v, 4);
        w2.add_raw(c.name, {}, 0, b);
    }
    w2.add_raw("ok", {}, 0, {0, 0, 0x40, 0x41});  // 12.0
    auto b2 = w2.bytes();
    auto m = ModelBin::parse(b2.data(), b2.size());
    EXPECT_EQ(m->at("pusto").numel(), 0);
    EXPECT_THROW((void)m->at("pusto").scalar(), ModelBinError);
    for (auto& c : chisla) EXPECT_THROW((void)m->get_int(c.name, 0), ModelBinError) << c.name;
    EXPECT_EQ(m->get_int("ok", 0), 12);
}

TEST(ModelBin, ReadsVariablesScalarsAndAliasesFromMappedFile) {
    auto path = tmp_file("ok.bin");
    sample().write(path);
    auto m = ModelBin::open(path);
    EXPECT_EQ(m->version(), 6u);
    EXPECT_EQ(m->vid_modeli(), "WhisperSpec");
    const auto& w = m->at("a/weight");
    EXPECT_EQ(w.shape, (std::vector<std::int64_t>{2, 3}));
    EXPECT_EQ(w.dtype, DType::FLOAT32);
    float f[6];
    std::memcpy(f, w.data, sizeof f);
    EXPECT_EQ(f[5], 6.0f);
    EXPECT_EQ(m->get_int("a/num_heads", 0), 8);
    EXPECT_TRUE(m->get_bool("a/pre_norm", false));
    EXPECT_EQ(m->get_int("missing", 7), 7);
    EXPECT_EQ(m->find("c/weight"), m->find("a/weight"));
    EXPECT_DOUBLE_EQ(m->at("b/gamma").scalar(), 0.5);
    EXPECT_EQ(m->find("nope"), nullptr);
    EXPECT_THROW(m->at("nope"), ModelBinError);
}

TEST(ModelBin, AliasAlsoAliasesItsScaleAsTheFormatLoaderDoes) {
    ModelBinWriter w;
    w.add_i8("emb/weight", {2, 2}, {1, 2, 3, 4});
    w.add_f32("emb/weight_scale", {2}, {10, 20});
    w.add_i8("own/weight", {2, 2}, {5, 6, 7, 8});
    w.add_f32("own/weight_scale", {2}, {1, 2});
    w.add_f32("plain/weight", {2}, {1, 2});
    w.alias("proj/weight", "emb/weight");  // как пишет конвертер: масштаба у проекции нет
    w.alias("proj2/weight", "proj/weight");  // псевдоним псевдонима
    w.alias("own2/weight", "emb/weight");    // свой масштаб важнее
    w.alias("own2/weight_scale", "own/weight_scale");
    w.alias("plain2/weight", "plain/weight");
    auto b = w.bytes();
    auto m = ModelBin::parse(b.data(), b.size());
    const auto* scale = m->find("emb/weight_scale");
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(m->find("proj/weight"), m->find("emb/weight"));
    EXPECT_EQ(m->find("proj/weight_scale"), scale);
    EXPECT_EQ(m->find("proj2/weight_scale"), scale);
    EXPECT_EQ(m->find("own2/weight_scale"), m->find("own/weight_scale"));
    EXPECT_EQ(m->find("plain2/weight_scale"), nullptr);  // у цели масштаба нет — и у псевдонима нет
    EXPECT_EQ(m->find("proj/weight_scale_scale"), nullptr);
    EXPECT_EQ(m->find("_scale"), nullptr);
}

TEST(ModelBin, EveryBinaryVersionReadsByItsOwnLayout) {
    // До 4-й версии тип задан шириной числа, до 3-й нет псевдонимов, в 1-й — имени.
    ModelBinWriter w;
    w.add_f32("a/weight", {2, 3}, {1, 2, 3, 4, 5, 6});
    w.add_scalar_i16("a/num_heads", 8);
    w.add_i8("a/q", {3}, {-1, 0, 1});
    for (std::uint32_t version = 1; version <= 6; ++version) {
        auto b = w.bytes("WhisperSpec", version, 1);
        auto m = ModelBin::parse(b.data(), b.size());
        EXPECT_EQ(m->version(), version);
        EXPECT_EQ(m->vid_modeli(), version >= 2 ? "WhisperSpec" : "") << version;
        EXPECT_EQ(m->at("a/weight").dtype, DType::FLOAT32) << version;
        EXPECT_EQ(m->at("a/weight").nbytes, 24u) << version;
        EXPECT_EQ(m->get_int("a/num_heads", 0), 8) << version;
        EXPECT_EQ(m->at("a/q").dtype, DType::INT8) << version;
        EXPECT_EQ(m->at("a/q").scalar(), -1) << version;
    }
}

TEST(ModelBin, EveryTruncationFailsWithErrorNeverCrash) {
    auto bytes = sample().bytes();
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
        EXPECT_THROW(ModelBin::parse(cut.data(), cut.size()), ModelBinError) << "длина " << n;
    }
    EXPECT_NO_THROW(ModelBin::parse(bytes.data(), bytes.size()));
}

TEST(ModelBin, DamagedFilesFailWithClearError) {
    struct Case {
        const char* what;
        std::function<void(ModelBinWriter&)> damage;
        std::uint32_t version;
        const char* expect;  // часть текста ошибки
    };
    const std::vector<Case> cases = {
        {"размерность больше данных",
         [](ModelBinWriter& w) {
             w.add_raw("x", {100000, 100000}, 0, {0, 0, 0, 0});
         },
         6, "x"},
        {"размерности переполняют счёт",
         [](ModelBinWriter& w) {
             w.add_raw("x", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, 0, {});
         },
         6, "x"},
        {"неизвестный тип данных", [](ModelBinWriter& w) { w.add_raw("x", {1}, 9, {0}); }, 6, "тип данных"},
        {"длина не по типу",
         [](ModelBinWriter& w) {
             w.add_raw("x", {3}, 0, {0, 0, 0, 0});
         },
         6, "x"},
        {"псевдоним в никуда", [](ModelBinWriter& w) { w.alias("y", "nowhere"); }, 6, "nowhere"},
        {"версия из будущего", [](ModelBinWriter&) {}, 7, "версия"},
    };
    for (const auto& c : cases) {
        auto w = sample();
        c.damage(w);
        auto b = w.bytes("WhisperSpec", c.version);
        try {
            ModelBin::parse(b.data(), b.size());
            ADD_FAILURE() << c.what << ": ошибки нет";
        } catch (const ModelBinError& e) {
            EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << c.what << ": " << e.what();
        }
    }
    // Счётчик переменных больше, чем может поместиться.
    auto b = sample().bytes();
    std::uint32_t huge = 0x7FFFFFFF;
    std::size_t count_pos = 4 + 2 + std::strlen("WhisperSpec") + 1 + 4;
    std::memcpy(&b[count_pos], &huge, 4);
    EXPECT_THROW(ModelBin::parse(b.data(), b.size()), ModelBinError);
    // Лишние байты в конце.
    b = sample().bytes();
    b.push_back(0);
    EXPECT_THROW(ModelBin::parse(b.data(), b.size()), ModelBinError);
}

TEST(ModelBin, MissingOrEmptyFileNamesThePath) {
    auto path = tmp_file("empty.bin");
    { std::ofstream f(path, std::ios::trunc); }
    try {
        ModelBin::open(path);
        FAIL();
    } catch (const ModelBinError& e) {
        EXPECT_NE(std::string(e.what()).find("empty.bin"), std::string::npos);
    }
    EXPECT_THROW(ModelBin::open(tmp_file("no_such.bin")), ModelBinError);
}
