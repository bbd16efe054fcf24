// Шрифты программы на Win32: копия в личной временной папке пользователя,
// годная копия не переписывается, при неудаче копирования — сам исходник.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/shrifty.h"
#include "win_sreda.h"

namespace lad::platform {
namespace {

namespace fs = std::filesystem;

// Любой шрифт TrueType системы; под Wine в префиксе их может не быть —
// тогда шрифты Linux через диск Z:.
fs::path lyuboy_ttf() {
    std::vector<fs::path> papki;
    wchar_t win[MAX_PATH];
    if (GetWindowsDirectoryW(win, MAX_PATH)) papki.push_back(fs::path(win) / L"Fonts");
    if (win_test::pod_wine()) {
        papki.push_back(L"Z:\\usr\\share\\fonts\\truetype\\dejavu");
        papki.push_back(L"Z:\\usr\\share\\wine\\fonts");
    }
    for (const auto& d : papki) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(d, ec))
            if (e.path().extension() == L".ttf" || e.path().extension() == L".TTF") return e.path();
    }
    return {};
}

fs::path svoya_papka(const wchar_t* imya) {
    wchar_t buf[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, buf);
    fs::path p = fs::path(buf) /
                 (std::wstring(L"lad_shrifty_") + imya + L"_" + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

class Win32Shrifty : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::path sys = lyuboy_ttf();
        if (sys.empty()) GTEST_SKIP() << "в системе нет шрифтов TrueType";
        ishodniki = svoya_papka(L"src");
        src = ishodniki / L"Proba_400Regular.ttf";
        fs::copy_file(sys, src);
    }
    fs::path ishodniki, src;
};

TEST_F(Win32Shrifty, KopiyaVLichnoyVremennoyPapkeSVremenemIshodnika) {
    fs::path tmp = svoya_papka(L"tmp");
    auto vyshlo = make_shrifty(tmp)->zaregistrirovat({src});
    const fs::path kopiya = tmp / L"Ladoslov-shrifty" / src.filename();
    ASSERT_EQ(vyshlo, std::vector<fs::path>{kopiya});
    EXPECT_EQ(fs::file_size(kopiya), fs::file_size(src));
    EXPECT_EQ(fs::last_write_time(kopiya), fs::last_write_time(src));
}

TEST_F(Win32Shrifty, GodnayaKopiyaOstaetsyaNegodnayaPerepisyvaetsya) {
    fs::path tmp = svoya_papka(L"tmp2");
    const fs::path kopiya = tmp / L"Ladoslov-shrifty" / src.filename();
    fs::create_directories(kopiya.parent_path());
    // Другой размер — копия переписывается.
    std::ofstream(kopiya, std::ios::binary) << "короткий";
    make_shrifty(tmp)->zaregistrirovat({src});
    EXPECT_EQ(fs::file_size(kopiya), fs::file_size(src));
    // Того же размера и не старше — остаётся как есть (папка своя у пользователя).
    const auto vremya = fs::last_write_time(src) + std::chrono::hours(1);
    fs::last_write_time(kopiya, vremya);
    make_shrifty(tmp)->zaregistrirovat({src});
    EXPECT_EQ(fs::last_write_time(kopiya), vremya);
}

TEST_F(Win32Shrifty, NeVyshloSkopirovat_RegistriruetsyaIshodnik) {
    // Вместо временной папки — файл: папку для копий не создать.
    fs::path tmp = svoya_papka(L"tmp3");
    std::ofstream(tmp / L"Ladoslov-shrifty") << "не папка";
    auto vyshlo = make_shrifty(tmp)->zaregistrirovat({src});
    EXPECT_EQ(vyshlo, std::vector<fs::path>{src});
    // Нечитаемый файл не регистрируется и не роняет.
    EXPECT_TRUE(make_shrifty(tmp)->zaregistrirovat({ishodniki / L"net.ttf"}).empty());
}

}  // namespace
}  // namespace lad::platform
