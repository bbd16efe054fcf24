#include "core/fayly.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace lad {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("не открывается " + path.string());
    std::string data{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (f.bad()) throw std::runtime_error("не дочитан " + path.string());
    return data;
}

namespace {

// Конец цепочки символьных ссылок (относительная цель — от папки ссылки).
// Висячая ссылка тоже ведёт к своей цели: файл появится там.
std::filesystem::path cel_ssylki(std::filesystem::path p) {
    std::error_code ec;
    for (int i = 0; i < 40 && std::filesystem::is_symlink(p, ec); ++i) {
        auto t = std::filesystem::read_symlink(p, ec);
        if (ec) break;
        p = t.is_absolute() ? t : p.parent_path() / t;
    }
    return p;
}

}  // namespace

std::filesystem::path svobodnoe_imya_bad(const std::filesystem::path& path) {
    std::filesystem::path bad = path;
    bad += ".bad";
    std::error_code ec;
    for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(bad, ec)) && n < 1000; ++n) {
        bad = path;
        bad += ".bad" + std::to_string(n);
    }
    return bad;
}

void write_file_atomic(const std::filesystem::path& link_or_file, const std::string& data, int mode) {
    const std::filesystem::path path = cel_ssylki(link_or_file);
    auto tmp = path;
    tmp += ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("не открыть " + tmp.string() + ": " + std::strerror(errno));
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            throw std::runtime_error("запись " + tmp.string() + ": " + std::strerror(e));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        throw std::runtime_error("fsync " + tmp.string() + ": " + std::strerror(e));
    }
    ::close(fd);
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        throw std::runtime_error("переименование в " + path.string() + ": " + std::strerror(e));
    }
    auto dir = path.parent_path();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace lad
