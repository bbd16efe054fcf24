// Настоящая закреплённая TDLib — только в пространстве без сети.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "asan_skip.h"
#include "bez_seti.h"
#include "core/fayly.h"
#include "core/log.h"
#include "messaging/telegram_chtenie.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// До main и до любых потоков.
const bool BEZ_SETI = lad_test::uyti_bez_seti();

const char* API_HASH = "5f0c1e2d3b4a69788796a5b4c3d2e1f0";
const char* TELEFON = "+79991234567";

int prava(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

class NastoyashchayaTd : public ::testing::Test {
  protected:
    void SetUp() override {
        LAD_PROPUSTIT_BEZ_TDLIB();
        if (!BEZ_SETI) GTEST_SKIP() << "нет пространства без сети (unshare -n / -rn)";
        ASSERT_EQ(lad_test::seti(), std::vector<std::string>{"lo"}) << "видна сеть: TDLib не запускаю";
        papka = fs::temp_directory_path() / ("lad_tdlib_" + std::to_string(getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(papka);
        fs::create_directories(papka);
        cfg = std::make_shared<lad::Config>(papka / "config.json");
        cfg->set("tg_api_id", "94575");
        cfg->set("tg_api_hash", API_HASH);
        app = std::make_unique<lad::TgZapis>(cfg, papka);
        lad::tg_sreda().tdjson = LAD_TDJSON;
        lad::tg_sreda().limity = lad::TgLimity{};
    }
    void TearDown() override {
        if (!papka.empty()) fs::remove_all(papka);
    }
    fs::path papka;
    std::shared_ptr<lad::Config> cfg;
    std::unique_ptr<lad::TgZapis> app;
};

// stdout и stderr процесса уходят в log.txt, как в программе; потом назад.
struct ZhurnalVFayle {
    explicit ZhurnalVFayle(const fs::path& p) : put(p) {
        out = ::dup(1);
        err = ::dup(2);
        lad::log_open(put, true);
    }
    ~ZhurnalVFayle() { vernut(); }
    void vernut() {
        if (out < 0) return;
        std::fflush(stdout);
        std::fflush(stderr);
        lad::log_close();
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::close(out);
        ::close(err);
        out = err = -1;
    }
    fs::path put;
    int out = -1, err = -1;
};

TEST_F(NastoyashchayaTd, SvezhayaPapkaProsVhodaISekretyNeVZhurnale) {
    ZhurnalVFayle zh(papka / "log.txt");
    lad::TelegramChtenie tg(*app);
    auto t0 = std::chrono::steady_clock::now();
    bool ok = tg.start();
    auto dt = std::chrono::steady_clock::now() - t0;
    std::string oshibka = tg.oshibka();

    // Вход с телефоном: без сети ответа нет — короткий срок.
    lad::tg_sreda().limity.vhod = 2s;
    auto vhod = lad::vhod_v_telegram("94575", API_HASH, TELEFON, papka,
                                     [](const std::string&) { return std::optional<std::string>("12345"); });
    tg.stop(5);
    zh.vernut();

    EXPECT_FALSE(ok);
    EXPECT_LT(dt, 2s);
    EXPECT_EQ(oshibka, "Телеграм просит войти. Настройки, вкладка «Телеграм», кнопка «Войти в Телеграм».");
    EXPECT_FALSE(vhod.first) << vhod.second;
    EXPECT_EQ(prava(papka / "telegram"), 0700);
    EXPECT_EQ(prava(papka / "telegram.key"), 0600);

    std::string log = lad::read_file(papka / "log.txt");
    std::string klyuch = lad::read_file(papka / "telegram.key");
    EXPECT_NE(log.find("Телеграм: библиотека TDLib 1.8."), std::string::npos) << log;
    EXPECT_EQ(log.find(API_HASH), std::string::npos) << log;
    EXPECT_EQ(log.find("79991234567"), std::string::npos) << log;
    EXPECT_EQ(log.find(klyuch), std::string::npos);
    EXPECT_EQ(log.find(klyuch.substr(0, 16)), std::string::npos);
}

TEST_F(NastoyashchayaTd, VyklVklDvadtsatRazBezZamka) {
    std::vector<std::string> stroki;
    std::mutex mu;
    lad::log_set_observer([&](const std::string& l) {
        std::lock_guard lock(mu);
        stroki.push_back(l);
    });
    lad::TelegramChtenie tg(*app);
    for (int i = 0; i < 20; ++i) {
        tg.stop(0);
        EXPECT_FALSE(tg.start());
        EXPECT_EQ(tg.oshibka(),
                  "Телеграм просит войти. Настройки, вкладка «Телеграм», кнопка «Войти в Телеграм».")
            << i;
    }
    tg.stop(10);
    lad::log_set_observer(nullptr);
    for (auto& l : stroki) EXPECT_EQ(l.find("lock"), std::string::npos) << l;
}

// Символы libtdjson связываются с её же OpenSSL и zlib, а не с системными.
TEST(NastoyashchayaTdSvyazyvanie, SvoiOpenSslIZlib) {
    LAD_PROPUSTIT_BEZ_TDLIB();
    fs::path out = fs::temp_directory_path() / ("lad_ld_debug_" + std::to_string(getpid()));
    pid_t pid = fork();
    if (pid == 0) {
        setenv("LD_DEBUG", "bindings", 1);
        setenv("LD_DEBUG_OUTPUT", out.c_str(), 1);
        execl(LAD_TG_ZAGRUZKA, LAD_TG_ZAGRUZKA, LAD_TDJSON, static_cast<char*>(nullptr));
        _exit(127);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    fs::path f = out;
    f += "." + std::to_string(pid);
    std::ifstream in(f);
    ASSERT_TRUE(in) << f;
    std::string line;
    int svoih = 0;
    std::regex sistemnye(R"(libtdjson\.so.* to .*/(libcrypto|libssl|libz)\.so)");
    while (std::getline(in, line)) {
        if (line.find("binding file") == std::string::npos) continue;
        if (line.find("libtdjson.so [0] to") != std::string::npos) ++svoih;
        EXPECT_FALSE(std::regex_search(line, sistemnye)) << line;
    }
    EXPECT_GT(svoih, 0);
    fs::remove(f);
}

}  // namespace
