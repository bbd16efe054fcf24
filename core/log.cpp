#include "core/log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace lad {
namespace {

struct LogState {
    std::mutex mu;
    std::FILE* file = nullptr;
    std::string path;
    int stderr_fd = STDERR_FILENO;  // настоящий stderr, даже если fd 2 ушёл в журнал
    std::function<void(const std::string&)> observer;
};

LogState& state() {
    static LogState* s = new LogState;  // живёт до конца процесса, в том числе после main
    return *s;
}

std::string now_hms() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

void write_fd(int fd, const std::string& s) {
    const char* p = s.data();
    std::size_t left = s.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Журнал не пишется: дальше строки идут в stderr, причина — один раз.
// Вызывается под замком.
void to_stderr(LogState& s, const char* what, int err) {
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
    write_fd(s.stderr_fd, now_hms() + " Журнал " + what + ": " + s.path + ": " + std::strerror(err) +
                              " — строки журнала идут в stderr\n");
}

}  // namespace

void log_rotate(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && std::filesystem::file_size(path, ec) > LOG_ROTATE_BYTES && !ec) {
        auto old = path;
        old += ".old";
        std::filesystem::rename(path, old, ec);  // заменяет прежний .old
    }
}

void log_open(const std::filesystem::path& path, bool redirect_std) {
    log_rotate(path);
    auto& s = state();
    std::lock_guard lock(s.mu);
    s.path = path.string();
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) {
        to_stderr(s, "не открывается", errno);
        return;
    }
    if (s.file) std::fclose(s.file);
    s.file = f;
    std::setvbuf(f, nullptr, _IOLBF, 0);
    if (redirect_std) {
        std::fflush(stdout);
        std::fflush(stderr);
        if (s.stderr_fd == STDERR_FILENO) {
            int keep = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
            if (keep >= 0) s.stderr_fd = keep;
        }
        ::dup2(fileno(f), STDOUT_FILENO);
        ::dup2(fileno(f), STDERR_FILENO);
    }
}

void log_close() {
    auto& s = state();
    std::lock_guard lock(s.mu);
    if (s.file) std::fclose(s.file);
    s.file = nullptr;
}

void log_set_observer(std::function<void(const std::string&)> observer) {
    auto& s = state();
    std::lock_guard lock(s.mu);
    s.observer = std::move(observer);
}

void log_line(std::string_view message) {
    auto& s = state();
    std::string line = now_hms();
    line += ' ';
    line += message;
    line += '\n';
    std::function<void(const std::string&)> obs;
    {
        std::lock_guard lock(s.mu);
        if (s.file) {
            errno = 0;
            if (std::fwrite(line.data(), 1, line.size(), s.file) != line.size() || std::fflush(s.file) != 0)
                to_stderr(s, "не пишется", errno ? errno : EIO);
        }
        if (!s.file) write_fd(s.stderr_fd, line);
        obs = s.observer;
    }
    if (obs) obs(std::string(message));
}

std::string quoted(std::string_view t) {
    std::string out;
    out.reserve(t.size() + 2);
    out += '\'';
    for (char c : t) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\'':
                out += "\\'";
                break;
            default:
                out += c;
        }
    }
    out += '\'';
    return out;
}

std::string cut_text(std::string_view text, std::size_t limit) {
    std::size_t chars = 0, i = 0;
    while (i < text.size()) {
        if (chars == limit) return std::string(text.substr(0, i));
        unsigned char c = static_cast<unsigned char>(text[i]);
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++chars;
    }
    return std::string(text);
}

void log_error(std::string_view context, std::string_view error, std::size_t limit) {
    std::string line(context);
    line += ' ';
    line += cut_text(error, limit);
    log_line(line);
}

}  // namespace lad
