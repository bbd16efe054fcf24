#include "messaging/sessiya.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/fayly.h"
#include "core/log.h"

namespace lad::tg {

namespace fs = std::filesystem;

fs::path papka_sessii(const fs::path& tg_papka) {
    fs::path baza = tg_papka;
    if (baza.empty()) {
        const char* home = std::getenv("HOME");
        baza = home && *home ? fs::path(home) : fs::current_path();
    }
    // Один вид пути на папку: замок «один клиент на папку» сравнивает пути.
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(baza, ec), ec);
    return (ec || p.empty() ? baza : p) / "telegram";
}

void podgotovit_papku(const fs::path& papka) {
    if (::mkdir(papka.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("папка сессии не создалась: " + std::string(std::strerror(errno)));
    struct stat st {};
    if (::lstat(papka.c_str(), &st) != 0)
        throw std::runtime_error("папка сессии недоступна: " + std::string(std::strerror(errno)));
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        throw std::runtime_error("на месте папки сессии ссылка или файл: " + papka.string());
    if (st.st_uid != ::getuid()) throw std::runtime_error("папка сессии чужая: " + papka.string());
    if ((st.st_mode & 0777) != 0700 && ::chmod(papka.c_str(), 0700) != 0)
        throw std::runtime_error("права папки сессии не меняются: " + std::string(std::strerror(errno)));
}

namespace {

std::mutex klyuch_mu;

bool klyuch_goditsya(const std::string& b64) {
    unsigned char bin[64];
    std::size_t n = 0;
    return sodium_base642bin(bin, sizeof bin, b64.data(), b64.size(), nullptr, &n, nullptr,
                             sodium_base64_VARIANT_ORIGINAL) == 0 &&
           n == 32;
}

std::string novyy_klyuch(const fs::path& put) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium не запустилась");
    unsigned char bin[32];
    randombytes_buf(bin, sizeof bin);
    char b64[sodium_base64_ENCODED_LEN(32, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, bin, sizeof bin, sodium_base64_VARIANT_ORIGINAL);
    sodium_memzero(bin, sizeof bin);
    std::string klyuch(b64);
    sodium_memzero(b64, sizeof b64);

    fs::path tmp = put;
    tmp += ".tmp";
    ::unlink(tmp.c_str());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("ключ сессии не записался: " + std::string(std::strerror(errno)));
    bool ok = ::write(fd, klyuch.data(), klyuch.size()) == static_cast<ssize_t>(klyuch.size());
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    if (!ok || ::rename(tmp.c_str(), put.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        throw std::runtime_error("ключ сессии не записался: " + std::string(std::strerror(e)));
    }
    return klyuch;
}

}  // namespace

std::string klyuch_sessii(const fs::path& papka) {
    std::lock_guard lock(klyuch_mu);
    fs::path put = papka;
    put += ".key";
    std::error_code ec;
    if (fs::exists(put, ec)) {
        std::string s = read_file(put);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
        if (klyuch_goditsya(s)) {
            ::chmod(put.c_str(), 0600);
            return s;
        }
        log("Телеграм: ключ сессии испорчен, сессия начинается заново");
        otlozhit_plohuyu(papka);
    }
    return novyy_klyuch(put);
}

void otlozhit_plohuyu(const fs::path& papka) {
    fs::path bad = papka;
    bad += ".bad";
    std::error_code ec;
    fs::remove_all(bad, ec);
    fs::rename(papka, bad, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        fs::remove_all(papka, ec);
    }
}

Papki& Papki::vse() {
    static Papki p;
    return p;
}

Derzhatel Papki::chto(const fs::path& papka) {
    std::lock_guard lock(mu_);
    auto it = papki_.find(papka);
    return it == papki_.end() ? Derzhatel{} : it->second;
}

Zanyatie::~Zanyatie() {
    std::lock_guard lock(p_.mu_);
    p_.papki_.erase(papka_);
    p_.cv_.notify_all();
}

void Zanyatie::avtorizovan(bool v) {
    std::lock_guard lock(p_.mu_);
    p_.papki_[papka_].avtorizovan = v;
    p_.cv_.notify_all();
}

void Zanyatie::zakryvaetsya() {
    std::lock_guard lock(p_.mu_);
    p_.papki_[papka_].zakryvaetsya = true;
    p_.cv_.notify_all();
}

}  // namespace lad::tg
