// Запуск: ротация журнала, таблица папок, передача новой главной части,
// идентификатор машины, автозапуск.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "app/sistema.h"
#include "app/startup.h"
#include "core/log.h"
#include "core/paths.h"
#include "platform/system.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path temp_dir(const std::string& name) {
    fs::path d = fs::temp_directory_path() / ("lad_start_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

TEST(Log, RotatesOnlyAboveTwoMillionBytes) {
    for (std::uintmax_t size : {std::uintmax_t{2'000'000}, std::uintmax_t{2'000'001}}) {
        SCOPED_TRACE(size);
        fs::path d = temp_dir("rot" + std::to_string(size));
        fs::path log = d / "log.txt";
        std::ofstream(d / "log.txt.old") << "старое";
        {
            std::ofstream out(log, std::ios::binary);
            out << std::string(size, 'a');
        }
        lad::log_open(log, false);
        lad::log("строка после открытия");
        lad::log_close();
        bool rotated = size > 2'000'000;
        EXPECT_EQ(fs::exists(d / "log.txt.old") && fs::file_size(d / "log.txt.old") == size, rotated);
        std::string text = read_file(log);
        EXPECT_EQ(text.size() < 100, rotated);
        EXPECT_TRUE(std::regex_search(text, std::regex("\\d\\d:\\d\\d:\\d\\d строка после открытия\n$")));
        fs::remove_all(d);
    }
}

TEST(Log, QuotedKeepsUserTextOnOneLine) {
    EXPECT_EQ(lad::quoted("привет\nмир"), "'привет\\nмир'");
    EXPECT_EQ(lad::quoted("it's \\ ok\r"), "'it\\'s \\\\ ok\\r'");
    EXPECT_EQ(lad::cut_text("ёжик в тумане", 4), "ёжик");
}

TEST(Paths, FolderTable) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        const char* name;
        bool frozen;
        Env env;
        fs::path data;
    };
    const fs::path base = "/opt/ladoslov";
    std::vector<Case> cases = {
        {"XDG_DATA_HOME", true, {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/u"}}, "/x/data/Ladoslov"},
        {"только HOME", true, {{"HOME", "/home/u"}}, "/home/u/.local/share/Ladoslov"},
        {"пустой XDG_DATA_HOME",
         true,
         {{"XDG_DATA_HOME", ""}, {"HOME", "/home/u"}},
         "/home/u/.local/share/Ladoslov"},
        {"ничего не задано", true, {}, "/opt/ladoslov/Ladoslov"},
        {"запуск разработчика", false, {{"XDG_DATA_HOME", "/x/data"}}, "/opt/ladoslov"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = lad::resolve_paths(base, c.frozen, [&](const std::string& k) -> std::optional<std::string> {
            auto it = c.env.find(k);
            if (it == c.env.end()) return std::nullopt;
            return it->second;
        });
        EXPECT_EQ(p.DATA_DIR, c.data);
        EXPECT_EQ(p.CONFIG_PATH, c.data / "config.json");
        EXPECT_EQ(p.USERDICT_PATH, c.data / "словарь.json");
        EXPECT_EQ(p.LOG_PATH, c.data / "log.txt");
        EXPECT_EQ(p.MODELS_DIR, base / "models");
    }
}

class Handover : public ::testing::Test {
  protected:
    void SetUp() override {
        mark_ = temp_dir("mark") / "mark.txt";
        setenv("LAD_HANDOVER_MARK", mark_.c_str(), 1);
        unsetenv("LADOSLOV_EXTERNAL");
        lad::log_set_observer([this](const std::string& l) { lines_.push_back(l); });
    }
    void TearDown() override {
        lad::log_set_observer(nullptr);
        unsetenv("LADOSLOV_EXTERNAL");
    }
    lad::Paths paths_for(const char* kind, bool frozen = true) {
        lad::Paths p;
        p.FROZEN = frozen;
        p.BASE_DIR = fs::path(HANDOVER_DIR) / (std::string("handover_") + kind);
        return p;
    }
    fs::path mark_;
    std::vector<std::string> lines_;
    const long pid_ = static_cast<long>(getpid());
};

TEST_F(Handover, NewerPartRunsWithItsOwnPidInTheVariable) {
    EXPECT_EQ(lad::_peredat_novoy(paths_for("ok"), pid_), lad::Peredacha::OTRABOTALA);
    EXPECT_EQ(read_file(mark_), std::to_string(pid_));
}

TEST_F(Handover, FailingPartFallsBackAndClearsTheVariable) {
    EXPECT_EQ(lad::_peredat_novoy(paths_for("fail"), pid_), lad::Peredacha::NE_ZAPUSTILAS);
    EXPECT_TRUE(fs::exists(mark_));
    EXPECT_EQ(getenv("LADOSLOV_EXTERNAL"), nullptr);
    ASSERT_FALSE(lines_.empty());
    EXPECT_EQ(lines_.back(), "Внешний tarvel не запустился, работаю встроенной версией");
}

TEST_F(Handover, OnlyOwnPidStopsIt) {
    setenv("LADOSLOV_EXTERNAL", std::to_string(pid_).c_str(), 1);
    EXPECT_EQ(lad::_peredat_novoy(paths_for("ok"), pid_), lad::Peredacha::NE_NUZHNA);
    EXPECT_FALSE(fs::exists(mark_));
    setenv("LADOSLOV_EXTERNAL", "1", 1);  // чужой процесс
    EXPECT_EQ(lad::_peredat_novoy(paths_for("ok"), pid_), lad::Peredacha::OTRABOTALA);
}

TEST_F(Handover, NotForDeveloperRunsOrWithoutTheFile) {
    EXPECT_EQ(lad::_peredat_novoy(paths_for("ok", false), pid_), lad::Peredacha::NE_NUZHNA);
    EXPECT_EQ(lad::_peredat_novoy(paths_for("net"), pid_), lad::Peredacha::NE_NUZHNA);
    EXPECT_FALSE(fs::exists(mark_));
}

TEST(MachineId, StableHexAndNeverFromTwoEmptyTexts) {
    std::string a = lad::machine_id_from(std::string("abc"), "PC", "user");
    EXPECT_TRUE(std::regex_match(a, std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(a, lad::machine_id_from(std::string("abc"), "другой", "другой"));
    EXPECT_NE(a, lad::machine_id_from(std::nullopt, "PC", "user"));
    EXPECT_EQ(lad::machine_id_from(std::nullopt, "PC", "user"),
              lad::machine_id_from(std::string(), "PCu", "ser"));
    EXPECT_FALSE(lad::platform::computer_name().empty());
    EXPECT_FALSE(lad::platform::user_name().empty());
    EXPECT_EQ(lad::machine_id(), lad::machine_id());
}

TEST(Autostart, DesktopEntryQuotingAndRemoval) {
    EXPECT_EQ(lad::autostart_command("/opt/lad/ladoslov"), "\"/opt/lad/ladoslov\"");
    EXPECT_EQ(lad::autostart_command("/opt/my \"lad\"/$x%"), "\"/opt/my \\\\\"lad\\\\\"/\\\\$x%%\"");
    fs::path cfg = temp_dir("autostart");
    setenv("XDG_CONFIG_HOME", cfg.c_str(), 1);
    EXPECT_FALSE(lad::get_autostart());
    EXPECT_NO_THROW(lad::set_autostart(false));  // нечего удалять — не ошибка
    lad::set_autostart(true);
    EXPECT_TRUE(lad::get_autostart());
    std::string entry = read_file(cfg / "autostart" / "Ladoslov.desktop");
    EXPECT_NE(entry.find("Exec=\"" + lad::platform::executable_path().string() + "\""), std::string::npos);
    lad::set_autostart(false);
    EXPECT_FALSE(lad::get_autostart());
}

}  // namespace
