#include "speech/papka.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lad {

namespace fs = std::filesystem;

namespace {

#ifndef _WIN32
// Создаёт папку 0700 и проверяет, что она своя, настоящая и закрытая.
void svoya_papka(const fs::path& p) {
    if (::mkdir(p.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("не создать папку речи " + p.string() + ": " + std::strerror(errno));
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0)
        throw std::runtime_error("папка речи недоступна " + p.string() + ": " + std::strerror(errno));
    if (S_ISLNK(st.st_mode)) throw std::runtime_error("папка речи — ссылка, не пользуюсь ею: " + p.string());
    if (!S_ISDIR(st.st_mode)) throw std::runtime_error("на месте папки речи — не папка: " + p.string());
    if (st.st_uid != ::getuid()) throw std::runtime_error("папка речи чужая: " + p.string());
    if ((st.st_mode & 077) != 0 && ::chmod(p.c_str(), 0700) != 0)
        throw std::runtime_error("не закрыть папку речи " + p.string() + ": " + std::strerror(errno));
}
#endif

}  // namespace

fs::path tts_dir_dlya(const EnvLookup& env) {
#ifdef _WIN32
    fs::path dir = fs::temp_directory_path() / "tarvel";
    fs::create_directories(dir);
    return dir;
#else
    auto xdg = env("XDG_RUNTIME_DIR");
    fs::path base;
    if (xdg && !xdg->empty() && fs::path(*xdg).is_absolute() && fs::is_directory(*xdg)) {
        base = fs::path(*xdg) / APP_ID;
    } else {
        auto tmp = env("TMPDIR");
        fs::path root = tmp && !tmp->empty() ? fs::path(*tmp) : fs::path("/tmp");
        base = root / (std::string(APP_ID) + "-" + std::to_string(::getuid()));
    }
    svoya_papka(base);
    fs::path dir = base / "tarvel";
    svoya_papka(dir);
    return dir;
#endif
}

void ochistit_papku_rechi(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const auto name = it->path().filename().string();
        if (name.find(CHAST) != std::string::npos) continue;
        std::error_code e2;
        fs::remove(it->path(), e2);  // ссылка удаляется сама, не то, на что указывает
    }
}

fs::path vremennoe_imya(const fs::path& path) {
    static std::atomic<unsigned> n{0};
    return fs::path(path.string() + CHAST + std::to_string(n.fetch_add(1)));
}

void zapisat_gotovyi(const fs::path& path, const std::string& data) {
    fs::path tmp = vremennoe_imya(path);
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(data.data(), static_cast<std::streamsize>(data.size()));
        f.close();
        if (!f) {
            std::error_code ec;
            fs::remove(tmp, ec);
            throw std::runtime_error("не записан файл речи " + path.string());
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw std::runtime_error("не записан файл речи " + path.string() + ": " + ec.message());
    }
}

}  // namespace lad
