// Загрузка библиотеки по полному пути: LoadLibraryExW без путей поиска.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/biblioteka.h"

namespace lad::platform {
namespace {

std::filesystem::path system32() {
    wchar_t buf[MAX_PATH];
    UINT n = GetSystemDirectoryW(buf, MAX_PATH);
    return std::filesystem::path(std::wstring(buf, n));
}

TEST(Win32Biblioteka, PoPolnomuPutiISimvoly) {
    std::string oshibka;
    auto lib = otkryt_biblioteku(system32() / "kernel32.dll", oshibka);
    ASSERT_TRUE(lib) << oshibka;
    EXPECT_NE(lib->simvol("GetTickCount"), nullptr);
    EXPECT_EQ(lib->simvol("td_receive"), nullptr);
}

TEST(Win32Biblioteka, NePolnyyPutINetFayla) {
    std::string oshibka;
    EXPECT_FALSE(otkryt_biblioteku("kernel32.dll", oshibka));
    EXPECT_NE(oshibka.find("не полный"), std::string::npos) << oshibka;
    oshibka.clear();
    EXPECT_FALSE(otkryt_biblioteku(system32() / "net_takoy_biblioteki_ladoslov.dll", oshibka));
    EXPECT_FALSE(oshibka.empty());
}

}  // namespace
}  // namespace lad::platform
