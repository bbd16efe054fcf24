#include "messaging/sessiya.h"

#include <sodium.h>

#include <stdexcept>

#include "core/fayly.h"
#include "core/log.h"
#include "messaging/sessiya_fayly.h"

namespace lad::tg {

namespace fs = std::filesystem;

fs::path papka_sessii(const fs::path& tg_papka) {
    fs::path baza = tg_papka;
    if (baza.empty()) baza = domashnyaya_papka();
    // Один вид пути на папку: замок «один клиент на папку» сравнивает пути.
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(baza, ec), ec);
    return (ec || p.empty() ? baza : p) / "telegram";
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

    zapisat_lichnyy(put, klyuch);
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
            zakryt_fayl(put);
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
