// Папка и ключ сессии Телеграма в Windows: доступ только своей учётной записи.
#include <gtest/gtest.h>

#include <windows.h>
// После windows.h.
#include <aclapi.h>

#include <fstream>
#include <sstream>
#include <string>

#include "messaging/sessiya.h"
#include "messaging/sessiya_fayly.h"
#include "win_sreda.h"

namespace lad::tg {
namespace {

namespace fs = std::filesystem;

// Защищён ли список доступа и одна ли в нём запись. Wine списков доступа
// файлов не хранит (строит их из прав Unix) — там не проверяется.
bool tolko_mne(const fs::path& p) {
    if (win_test::pod_wine()) return true;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    std::wstring put = p.wstring();
    if (GetNamedSecurityInfoW(put.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd) != ERROR_SUCCESS)
        return false;
    SECURITY_DESCRIPTOR_CONTROL c = 0;
    DWORD rev = 0;
    GetSecurityDescriptorControl(sd, &c, &rev);
    DWORD n = dacl ? dacl->AceCount : 0;
    LocalFree(sd);
    return (c & SE_DACL_PROTECTED) != 0 && n == 1;
}

std::string prochitat(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Win32Sessiya : ::testing::Test {
    void SetUp() override {
        baza = fs::temp_directory_path() / L"lad_сессия";
        fs::remove_all(baza);
        fs::create_directories(baza);
    }
    void TearDown() override { fs::remove_all(baza); }
    fs::path baza;
};

TEST_F(Win32Sessiya, PapkaTolkoDlyaSebya) {
    fs::path p = baza / "telegram";
    podgotovit_papku(p);
    ASSERT_TRUE(fs::is_directory(p));
    EXPECT_TRUE(tolko_mne(p));
    // Уже есть: доступ снова урезается, ошибки нет.
    podgotovit_papku(p);
    EXPECT_TRUE(tolko_mne(p));
    // На месте папки файл — отказ.
    fs::path f = baza / "fayl";
    std::ofstream(f) << "x";
    EXPECT_THROW(podgotovit_papku(f), std::runtime_error);
    EXPECT_EQ(v_utf8(baza.filename()), "lad_сессия");
}

TEST_F(Win32Sessiya, KlyuchZapisyvaetsyaCelikomIZakryt) {
    fs::path k = baza / "telegram.key";
    zapisat_lichnyy(k, "первый");
    EXPECT_EQ(prochitat(k), "первый");
    EXPECT_TRUE(tolko_mne(k));
    // Поверх прежнего; временный файл не остаётся.
    zapisat_lichnyy(k, "второй");
    EXPECT_EQ(prochitat(k), "второй");
    EXPECT_FALSE(fs::exists(baza / "telegram.key.tmp"));
}

}  // namespace
}  // namespace lad::tg
