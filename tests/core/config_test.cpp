// Настройки: файл первого запуска, испорченный файл, миграции, чужие ключи,
// одновременные записи и сохранение, которое обрывается на середине.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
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

// Значение не того вида по таблице ключей: берётся значение по умолчанию,
// в журнале одна строка, файл пользователя не трогается — и при сохранении
// его значение пишется обратно.
TEST_F(ConfigTest, WrongTypeFallsBackToTheDefaultOfEveryKey) {
    auto chuzhoe = [](const Json& d) -> std::vector<Json> {
        if (d.is_string()) return {5, Json(), Json::array({"windows", "alt"})};
        if (d.is_boolean()) return {"да", 1.5};
        if (d.is_number()) return {"много", Json::object()};
        if (d.is_array()) return {Json::object(), 7};
        return {Json::array(), "x"};
    };
    for (auto& [key, def] : lad::DEFAULT_CONFIG().items()) {
        for (const Json& bad : chuzhoe(def)) {
            SCOPED_TRACE(key + " = " + bad.dump());
            Json file = Json::object();
            file["tg_lichnye_23_10"] = true;
            file[key] = bad;
            const std::string text = file.dump(4);
            write_file(path_, text);
            lines_.clear();
            auto cfg = lad::load_config(path_);
            EXPECT_EQ(cfg->get(key), def);
            EXPECT_EQ(read_file(path_), text);
            ASSERT_EQ(lines_.size(), 1u);
            EXPECT_NE(lines_[0].find("«" + key + "»"), std::string::npos) << lines_[0];
            EXPECT_NE(lines_[0].find("по умолчанию"), std::string::npos) << lines_[0];
        }
    }
    // Сохранение не затирает значение пользователя, пока ключ не задан заново.
    write_file(path_, R"({"tg_lichnye_23_10": true, "hotkey_record": 5, "beep": "нет"})");
    auto cfg = lad::load_config(path_);
    EXPECT_EQ(cfg->get_str("hotkey_record"), "windows+alt");
    cfg->set("beep", false);
    cfg->save();
    Json on_disk = Json::parse(read_file(path_));
    EXPECT_EQ(on_disk["hotkey_record"], 5);
    EXPECT_EQ(on_disk["beep"], false);
}

TEST_F(ConfigTest, TwoBrokenFilesInARowAreBothKept) {
    write_file(path_, "{первый");
    lad::load_config(path_);
    write_file(path_, "[второй");
    lines_.clear();
    lad::load_config(path_);
    EXPECT_EQ(read_file(dir_ / "config.json.bad"), "{первый");
    EXPECT_EQ(read_file(dir_ / "config.json.bad2"), "[второй");
    ASSERT_GE(lines_.size(), 2u);
    EXPECT_EQ(lines_[1], "config.json отложен в " + (dir_ / "config.json.bad2").string() +
                             ", действуют настройки по умолчанию");
}

TEST_F(ConfigTest, SymlinkedConfigIsWrittenThroughItsTarget) {
    fs::create_directories(dir_ / "drugaya");
    const fs::path real = dir_ / "drugaya" / "nastroyki.json";
    write_file(real, R"({"model": "small"})");
    fs::create_symlink("drugaya/nastroyki.json", path_);
    auto cfg = lad::load_config(path_);
    EXPECT_EQ(cfg->get_str("model"), "small");
    cfg->set("model", "medium");
    cfg->save();
    EXPECT_TRUE(fs::is_symlink(path_));
    EXPECT_EQ(Json::parse(read_file(real))["model"], "medium");
    EXPECT_FALSE(fs::exists(dir_ / "drugaya" / "nastroyki.json.tmp"));
}

TEST(ConfigNumbers, HugeAndFractionalValuesStayInRange) {
    lad::Config cfg("/nonexistent/config.json", Json::object());
    struct {
        Json v;
        long long as_int;
    } cases[] = {
        {1e308, LLONG_MAX}, {-1e308, LLONG_MIN}, {2.9, 2}, {-2.9, -2}, {18446744073709551615ull, LLONG_MAX},
        {"7", -1},          {Json(), -1}};
    for (auto& c : cases) {
        cfg.set("k", c.v);
        EXPECT_EQ(cfg.get_int("k", -1), c.as_int) << c.v.dump();
    }
    cfg.set("k", "1e400");
    EXPECT_EQ(cfg.get_num("k", 3.0), 3.0);
}

// Журнал, который не пишется, не молчит: строки идут в stderr, причина — один раз.
TEST(LogFallback, UnwritableLogGoesToStderrAndSaysWhy) {
    const fs::path dir = fs::temp_directory_path() / ("lad_log_" + std::to_string(getpid()));
    fs::create_directories(dir);
    struct {
        fs::path path;
        const char* why;
    } cases[] = {{"/dev/full", "Журнал не пишется: /dev/full: "},
                 {dir / "net_papki" / "log.txt", "Журнал не открывается: "},
                 {dir, "Журнал не открывается: "}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        ::testing::internal::CaptureStderr();
        lad::log_open(c.path, false);
        lad::log("первая строка");
        lad::log("вторая строка");
        lad::log_close();
        std::string err = ::testing::internal::GetCapturedStderr();
        auto at = err.find(c.why);
        ASSERT_NE(at, std::string::npos) << err;
        EXPECT_EQ(err.find("Журнал не", at + 1), std::string::npos) << err;
        EXPECT_NE(err.find(" первая строка\n"), std::string::npos) << err;
        EXPECT_NE(err.find(" вторая строка\n"), std::string::npos) << err;
    }
    fs::remove_all(dir);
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
