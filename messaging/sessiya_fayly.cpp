#include "messaging/sessiya_fayly.h"

#include <cstdlib>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
// После windows.h.
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "messaging/sessiya.h"

namespace lad::tg {

namespace fs = std::filesystem;

std::string v_utf8(const fs::path& p) {
    auto u = p.u8string();
    return std::string(u.begin(), u.end());
}

#ifdef _WIN32

namespace {

std::string oshibka_win(DWORD e) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        e, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string s = n ? v_utf8(fs::path(std::wstring(buf, n))) : "код " + std::to_string(e);
    if (buf) LocalFree(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

[[noreturn]] void brosit(const std::string& chto, DWORD e = GetLastError()) {
    throw std::runtime_error(chto + ": " + oshibka_win(e));
}

struct LocalFreeDel {
    void operator()(void* p) const { LocalFree(p); }
};

// SID пользователя процесса.
std::vector<unsigned char> moy_sid() {
    HANDLE t = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &t)) brosit("учётная запись не читается");
    DWORD n = 0;
    GetTokenInformation(t, TokenUser, nullptr, 0, &n);
    std::vector<unsigned char> buf(n);
    bool ok = n && GetTokenInformation(t, TokenUser, buf.data(), n, &n);
    DWORD e = GetLastError();
    CloseHandle(t);
    if (!ok) brosit("учётная запись не читается", e);
    PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
    std::vector<unsigned char> out(GetLengthSid(sid));
    CopySid(static_cast<DWORD>(out.size()), out.data(), sid);
    return out;
}

// Дескриптор: владелец — я, доступ — только мне (наследуемый внутрь
// папки), без наследования доступа сверху.
std::unique_ptr<void, LocalFreeDel> tolko_mne() {
    auto sid = moy_sid();
    wchar_t* s = nullptr;
    if (!ConvertSidToStringSidW(sid.data(), &s)) brosit("учётная запись не читается");
    std::wstring sddl = L"O:" + std::wstring(s) + L"D:P(A;OICI;FA;;;" + s + L")";
    LocalFree(s);
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
        brosit("права доступа не составились");
    return std::unique_ptr<void, LocalFreeDel>(sd);
}

// Оставляет доступ только себе у существующего файла или папки.
DWORD urezat_dostup(const fs::path& p) {
    auto sd = tolko_mne();
    BOOL est = FALSE, umolch = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(sd.get(), &est, &dacl, &umolch);
    std::wstring put = p.wstring();
    return SetNamedSecurityInfoW(put.data(), SE_FILE_OBJECT,
                                 DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                 nullptr, dacl, nullptr);
}

}  // namespace

fs::path domashnyaya_papka() {
    if (const wchar_t* h = _wgetenv(L"USERPROFILE"); h && *h) return fs::path(h);
    return fs::current_path();
}

void podgotovit_papku(const fs::path& papka) {
    auto sd = tolko_mne();
    SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
    if (!CreateDirectoryW(papka.c_str(), &sa) && GetLastError() != ERROR_ALREADY_EXISTS)
        brosit("папка сессии не создалась");
    DWORD a = GetFileAttributesW(papka.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) brosit("папка сессии недоступна");
    if ((a & FILE_ATTRIBUTE_REPARSE_POINT) || !(a & FILE_ATTRIBUTE_DIRECTORY))
        throw std::runtime_error("на месте папки сессии ссылка или файл: " + v_utf8(papka));
    PSID vladelec = nullptr;
    PSECURITY_DESCRIPTOR est = nullptr;
    std::wstring put = papka.wstring();
    DWORD e = GetNamedSecurityInfoW(put.data(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &vladelec,
                                    nullptr, nullptr, nullptr, &est);
    if (e != ERROR_SUCCESS) brosit("папка сессии недоступна", e);
    std::unique_ptr<void, LocalFreeDel> derzhat(est);
    auto ya = moy_sid();
    if (!EqualSid(vladelec, ya.data())) throw std::runtime_error("папка сессии чужая: " + v_utf8(papka));
    if ((e = urezat_dostup(papka)) != ERROR_SUCCESS) brosit("права папки сессии не меняются", e);
}

void zapisat_lichnyy(const fs::path& put, const std::string& s) {
    fs::path tmp = put;
    tmp += ".tmp";
    DeleteFileW(tmp.c_str());
    auto sd = tolko_mne();
    SECURITY_ATTRIBUTES sa{sizeof sa, sd.get(), FALSE};
    HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, &sa, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) brosit("ключ сессии не записался");
    DWORD n = 0;
    bool ok = WriteFile(h, s.data(), static_cast<DWORD>(s.size()), &n, nullptr) && n == s.size();
    ok = FlushFileBuffers(h) && ok;
    DWORD e = GetLastError();
    CloseHandle(h);
    if (!ok || !MoveFileExW(tmp.c_str(), put.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (ok) e = GetLastError();
        DeleteFileW(tmp.c_str());
        brosit("ключ сессии не записался", e);
    }
}

void zakryt_fayl(const fs::path& put) {
    urezat_dostup(put);
}

#else

namespace {

[[noreturn]] void brosit(const std::string& chto, int e = errno) {
    throw std::runtime_error(chto + ": " + std::strerror(e));
}

}  // namespace

fs::path domashnyaya_papka() {
    const char* h = std::getenv("HOME");
    return h && *h ? fs::path(h) : fs::current_path();
}

void podgotovit_papku(const fs::path& papka) {
    if (::mkdir(papka.c_str(), 0700) != 0 && errno != EEXIST) brosit("папка сессии не создалась");
    struct stat st {};
    if (::lstat(papka.c_str(), &st) != 0) brosit("папка сессии недоступна");
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        throw std::runtime_error("на месте папки сессии ссылка или файл: " + papka.string());
    if (st.st_uid != ::getuid()) throw std::runtime_error("папка сессии чужая: " + papka.string());
    if ((st.st_mode & 0777) != 0700 && ::chmod(papka.c_str(), 0700) != 0)
        brosit("права папки сессии не меняются");
}

void zapisat_lichnyy(const fs::path& put, const std::string& s) {
    fs::path tmp = put;
    tmp += ".tmp";
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) brosit("ключ сессии не записался");
    bool ok = ::write(fd, s.data(), s.size()) == static_cast<ssize_t>(s.size());
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), put.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        brosit("ключ сессии не записался", e);
    }
}

void zakryt_fayl(const fs::path& put) {
    ::chmod(put.c_str(), 0600);
}

#endif

}  // namespace lad::tg
