// Настройки: файл первого запуска, испорченный файл, миграции, чужие ключи,
// одновременные записи и сохранение, которое обрывается на середине.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/config.h"
#include "core/log.h"

namespace fs = std::filesystem;
using lad::Json;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& p, const std::string& s) {
    std::ofstream out(p, std::ios::binary);
    out << s;
}

class ConfigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("lad_cfg_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = dir_ / "config.json";
        lad::log_set_observer([this](const std::string& l) { lines_.push_back(l); });
    }
    void TearDown() override {
        lad::log_set_observer(nullptr);
        fs::remove_all(dir_);
    }
    fs::path dir_, path_;
    std::vector<std::string> lines_;
};

TEST_F(ConfigTest, FirstStartWritesExactlyTheDefaults) {
    auto cfg = lad::load_config(path_);
    std::string golden = read_file(fs::path(LAD_SOURCE_DIR) / "tests/core/data/config_defaults.json");
    EXPECT_EQ(read_file(path_), golden);
    EXPECT_EQ(cfg->snapshot(), lad::DEFAULT_CONFIG());
    EXPECT_EQ(lad::tekushchie_nastroyki(), cfg);
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ConfigTest, InvalidJsonIsKeptAsideAndReplacedByDefaults) {
    write_file(path_, "{\"model\": \"small\", ");
    auto cfg = lad::load_config(path_);
    ASSERT_FALSE(lines_.empty());
    EXPECT_EQ(lines_[0].rfind("config.json не прочитан: ", 0), 0u) << lines_[0];
    EXPECT_EQ(read_file(dir_ / "config.json.bad"), "{\"model\": \"small\", ");
    Json expected = lad::DEFAULT_CONFIG();
    expected["tg_lichnye_23_10"] = true;
    EXPECT_EQ(Json::parse(read_file(path_)), expected);
    EXPECT_EQ(cfg->get_str("model"), "auto");
}

TEST_F(ConfigTest, Migrations) {
    struct Case {
        const char* name;
        Json file;
        std::string key;
        Json expected;
        bool marker_after;
    };
    const std::string old_prompt = "  Привет. Это текст с правильной пунктуацией, запятыми и точками. ";
    std::vector<Case> cases = {
        {"все → личные без отметки", {{"tg_rezhim", "vse"}}, "tg_rezhim", "lichnye", true},
        {"с отметкой остаётся", {{"tg_rezhim", "vse"}, {"tg_lichnye_23_10", true}}, "tg_rezhim", "vse", true},
        {"список не трогается", {{"tg_rezhim", "spisok"}}, "tg_rezhim", "spisok", true},
        {"старая подсказка",
         {{"initial_prompt", old_prompt}},
         "initial_prompt",
         lad::DEFAULT_INITIAL_PROMPT,
         true},
        {"своя подсказка", {{"initial_prompt", "Моя подсказка."}}, "initial_prompt", "Моя подсказка.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path_, c.file.dump());
        auto cfg = lad::load_config(path_);
        EXPECT_EQ(cfg->get(c.key), c.expected);
        Json on_disk = Json::parse(read_file(path_));
        EXPECT_EQ(on_disk[c.key], c.expected);
        EXPECT_EQ(on_disk["tg_lichnye_23_10"], c.marker_after);
    }
}

TEST_F(ConfigTest, UnknownKeysSurviveInOrderAfterDefaults) {
    write_file(path_, R"({"zzz_chuzhoy": {"a": [1, 2]}, "model": "small", "aaa_eshche": "ё"})");
    auto cfg = lad::load_config(path_);
    cfg->set("novyy", 5);
    cfg->save();
    Json on_disk = Json::parse(read_file(path_));
    EXPECT_EQ(on_disk["zzz_chuzhoy"], Json::parse(R"({"a": [1, 2]})"));
    EXPECT_EQ(on_disk["aaa_eshche"], "ё");
    EXPECT_EQ(on_disk["model"], "small");
    std::vector<std::string> keys;
    for (auto& [k, v] : on_disk.items()) keys.push_back(k);
    ASSERT_GE(keys.size(), 4u);
    EXPECT_EQ(keys.front(), "model");
    // После ключей по умолчанию — чужие в порядке появления.
    std::vector<std::string> tail(keys.end() - 4, keys.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"zzz_chuzhoy", "aaa_eshche", "tg_lichnye_23_10", "novyy"}));
    EXPECT_NE(read_file(path_).find("\"ё\""), std::string::npos);  // кириллица без \u-экранирования
}

TEST_F(ConfigTest, ConcurrentSetsAndSavesLeaveTheFinalMap) {
    auto cfg = lad::load_config(path_);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                cfg->set("k" + std::to_string(t), i);
                cfg->set("rate", lad::int_to_rate(i));
                (void)cfg->get("rate");
                if (i % 10 == 0) cfg->save();
            }
        });
    }
    for (auto& th : threads) th.join();
    cfg->save();
    Json on_disk = Json::parse(read_file(path_));
    EXPECT_EQ(on_disk, cfg->snapshot());
    for (int t = 0; t < 8; ++t) EXPECT_EQ(on_disk["k" + std::to_string(t)], 199);
}

TEST_F(ConfigTest, SaveThatFailsHalfWayLeavesTheOldFileWhole) {
    auto cfg = lad::load_config(path_);
    std::string before = read_file(path_);
    cfg->set("bolshoy", std::string(1 << 20, 'x'));
    // Диск «кончается» на середине записи: предел размера файла процесса.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_THROW(cfg->save(), std::runtime_error);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(read_file(path_), before);
    EXPECT_FALSE(fs::exists(dir_ / "config.json.tmp"));
}

TEST(Rate, TextAndNumber) {
    struct {
        Json in;
        int out;
    } to_int[] = {{"+20%", 20}, {"-10%", -10}, {"+12.5%", 0}, {"abc", 0}, {" +0% ", 0},
                  {"", 0},      {"%", 0},      {"100", 100},  {Json(), 0}};
    for (auto& c : to_int) EXPECT_EQ(lad::rate_to_int(c.in), c.out) << c.in.dump();
    struct {
        double in;
        const char* out;
    } to_rate[] = {{20, "+20%"}, {0, "+0%"}, {-10, "-10%"}, {-0.7, "+0%"}, {99.9, "+99%"}, {-50.5, "-50%"}};
    for (auto& c : to_rate) EXPECT_EQ(lad::int_to_rate(c.in), c.out) << c.in;
}

}  // namespace
