// Своя временная папка у каждого процесса проверок: до main создаётся
// lad-proba.<pid>.XXXXXX во временной папке системы, и TMPDIR указывает на
// неё, поэтому всё, что проверка и запущенные ею программы кладут во
// временную папку, лежит там. При выходе процесса (и когда проверка упала)
// папка удаляется целиком. Папки процессов, которых уже нет (падение,
// снятие по сроку), убирает следующий процесс проверок.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr const char* PREFIKS = "lad-proba.";

// Папки проверок, чьих процессов больше нет.
void ubrat_ostavlennye(const fs::path& koren) {
    std::error_code ec;
    for (fs::directory_iterator it(koren, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string imya = it->path().filename().string();
        if (imya.rfind(PREFIKS, 0) != 0) continue;
        const std::string ostatok = imya.substr(std::char_traits<char>::length(PREFIKS));
        char* konec = nullptr;
        const long pid = std::strtol(ostatok.c_str(), &konec, 10);
        if (pid <= 0 || konec == ostatok.c_str() || *konec != '.') continue;
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        std::error_code e2;
        fs::remove_all(it->path(), e2);
    }
}

class VremennayaPapka {
  public:
    VremennayaPapka() : vladelets_(::getpid()) {
        std::error_code ec;
        const fs::path koren = fs::temp_directory_path(ec);
        if (ec) return;
        ubrat_ostavlennye(koren);
        std::string shablon = (koren / (PREFIKS + std::to_string(vladelets_) + ".XXXXXX")).string();
        if (!::mkdtemp(shablon.data())) return;
        // Проверки с другим пользователем (root → nobody) заходят внутрь.
        ::chmod(shablon.c_str(), 0755);
        papka_ = shablon;
        ::setenv("TMPDIR", papka_.c_str(), 1);
    }
    ~VremennayaPapka() {
        // Потомок после fork, вышедший через exit, чужую папку не трогает.
        if (papka_.empty() || ::getpid() != vladelets_) return;
        std::error_code ec;
        fs::remove_all(papka_, ec);
    }

  private:
    pid_t vladelets_;
    fs::path papka_;
};

VremennayaPapka papka;

}  // namespace
