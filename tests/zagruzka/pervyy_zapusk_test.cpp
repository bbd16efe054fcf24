// Первый запуск настоящей программы без моделей: ladoslov-server отдельным
// процессом раздаёт пакет распознавания (маленькая обученная модель и
// определитель речи), окно первой настройки его докачивает, и модель
// загружается.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "delivery/x_sreda.h"
#include "stend.h"

namespace fs = std::filesystem;
using lad::test::dozhdatsya;
using lad::test::Protsess;

TEST(PervyyZapusk, ProgrammaBezModeleyDokachivaetIhSoSluzhby) {
    const fs::path models(LAD_SHARED_MODELS);
    lad::test::XSreda x;
    fs::path tmp = fs::temp_directory_path() / ("lad_pervyy_" + std::to_string(getpid()));
    fs::remove_all(tmp);
    fs::path packs = tmp / "sluzhba" / "linux-x86_64";
    fs::create_directories(packs);
    // Пакет распознавания: члены — пути от папки программы.
    lad::test::dobavit_papku(packs / "rech.zip", models / "asr", "models/small/");
    fs::create_directories(tmp / "vad" / "models");
    fs::copy_file(models / "silero_vad.jit", tmp / "vad" / "models" / "silero_vad.jit");
    lad::test::dobavit_papku(packs / "rech.zip", tmp / "vad", "");
    std::ofstream(packs / "packs.json") << nlohmann::json::array({{{"file", "rech.zip"},
                                                                   {"name", "rech-legkaya"},
                                                                   {"title", "Распознавание речи"},
                                                                   {"when", "always"}}})
                                               .dump();
    {
        Protsess m({LAD_SERVER, "manifest", packs.string()});
        ASSERT_EQ(m.dozhdatsya(), 0);
    }
    Protsess server({LAD_SERVER, "--data", (tmp / "sluzhba").string(), "--port", "0"});
    auto port_line = server.zhdat("Порт ", 10);
    ASSERT_TRUE(port_line);
    std::string port = port_line->substr(std::string("Порт ").size());

    fs::create_directories(tmp / "prog");
    fs::copy_file(LAD_PROGRAM, tmp / "prog" / "ladoslov");
    fs::permissions(tmp / "prog" / "ladoslov", fs::perms::owner_all);
    fs::create_directories(tmp / "run");
    fs::permissions(tmp / "run", fs::perms::owner_all);
    fs::create_directories(tmp / "data" / "Ladoslov");
    std::ofstream(tmp / "data" / "Ladoslov" / "config.json")
        << nlohmann::json{{"service_url", "http://127.0.0.1:" + port + "/ladoslov"}}.dump();
    setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
    const fs::path log = tmp / "data" / "Ladoslov" / "log.txt";
    auto in_log = [&](const std::string& s) {
        return lad::test::prochitat(log).find(s) != std::string::npos;
    };

    Protsess prog({(tmp / "prog" / "ladoslov").string()});
    ASSERT_TRUE(dozhdatsya([&] { return in_log("Модель готова"); }, 120)) << lad::test::prochitat(log);
    EXPECT_TRUE(in_log("Первый запуск: моделей нет, докачиваю части"));
    EXPECT_FALSE(in_log("Части не докачаны"));
    EXPECT_EQ(lad::test::prochitat(tmp / "prog" / "models" / "small" / "model.bin"),
              lad::test::prochitat(models / "asr" / "model.bin"));
    EXPECT_TRUE(fs::exists(tmp / "prog" / "packs" / "rech-legkaya.ok"));
    EXPECT_FALSE(fs::exists(tmp / "prog" / "packs" / "rech.zip"));
    kill(prog.pid(), SIGTERM);
    prog.dozhdatsya();
    kill(server.pid(), SIGTERM);
    server.dozhdatsya();
    fs::remove_all(tmp);
}
