#include "delivery/x_sreda.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace lad::test {

bool dozhdatsya(const std::function<bool()>& uslovie, double sekund) {
    auto srok = std::chrono::steady_clock::now() + std::chrono::duration<double>(sekund);
    while (std::chrono::steady_clock::now() < srok) {
        if (uslovie()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return uslovie();
}

std::string v_hex(const std::string& s) {
    static const char* h = "0123456789abcdef";
    std::string r;
    for (unsigned char c : s) r += h[c >> 4], r += h[c & 15];
    return r.empty() ? "-" : r;
}

namespace {

pid_t zapustit(const std::vector<std::string>& argv, int in, int out, int err) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (in >= 0) posix_spawn_file_actions_adddup2(&fa, in, 0);
    if (out >= 0) posix_spawn_file_actions_adddup2(&fa, out, 1);
    if (err >= 0) posix_spawn_file_actions_adddup2(&fa, err, 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("не запустился " + argv[0]);
    return pid;
}

void ubit(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

}  // namespace

Protsess::Protsess(std::vector<std::string> argv) {
    int vkhod[2], vykhod[2];
    if (pipe2(vkhod, O_CLOEXEC) || pipe2(vykhod, O_CLOEXEC)) throw std::runtime_error("pipe");
    pid_ = zapustit(argv, vkhod[0], vykhod[1], -1);
    close(vkhod[0]);
    close(vykhod[1]);
    in_ = vkhod[1];
    out_ = vykhod[0];
    chitatel_ = std::thread([this] {
        std::string buf;
        char c[4096];
        while (true) {
            ssize_t n = read(out_, c, sizeof c);
            if (n <= 0) break;
            buf.append(c, n);
            size_t pos;
            while ((pos = buf.find('\n')) != std::string::npos) {
                std::lock_guard lock(mu_);
                stroki_.push_back(buf.substr(0, pos));
                vremena_.push_back(std::chrono::steady_clock::now());
                buf.erase(0, pos + 1);
            }
        }
        std::lock_guard lock(mu_);
        konchilsya_ = true;
    });
}

Protsess::~Protsess() {
    if (in_ >= 0) close(in_);
    if (kod_ < 0) ubit(pid_);
    if (chitatel_.joinable()) chitatel_.join();
    if (out_ >= 0) close(out_);
}

std::optional<std::string> Protsess::zhdat(const std::string& prefix, double sekund, size_t from) {
    std::optional<std::string> naydeno;
    test::dozhdatsya(
        [&] {
            std::lock_guard lock(mu_);
            for (size_t i = from; i < stroki_.size(); ++i)
                if (stroki_[i].rfind(prefix, 0) == 0) {
                    naydeno = stroki_[i];
                    return true;
                }
            return konchilsya_;
        },
        sekund);
    return naydeno;
}

std::optional<std::chrono::steady_clock::time_point> Protsess::kogda(const std::string& prefix, size_t from) {
    std::lock_guard lock(mu_);
    for (size_t i = from; i < stroki_.size(); ++i)
        if (stroki_[i].rfind(prefix, 0) == 0) return vremena_[i];
    return std::nullopt;
}

std::vector<std::string> Protsess::stroki() {
    std::lock_guard lock(mu_);
    return stroki_;
}

void Protsess::poslat(const std::string& stroka) {
    std::string s = stroka + "\n";
    [[maybe_unused]] auto n = write(in_, s.data(), s.size());
}

int Protsess::dozhdatsya() {
    int st = 0;
    waitpid(pid_, &st, 0);
    kod_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128;
    if (chitatel_.joinable()) chitatel_.join();
    return kod_;
}

XSreda::XSreda(bool s_menedzherom, int dpi, const std::string& ekran) {
    int p[2];
    if (pipe2(p, O_CLOEXEC)) throw std::runtime_error("pipe");
    int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Номер дисплея Xvfb пишет в дескриптор 3 (сам выбирает свободный).
    // -noreset: без клиентов сервер не перезапускается (подключение в этот
    // миг не прошло бы).
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, p[1], 3);
    posix_spawn_file_actions_adddup2(&fa, devnull, 2);
    const std::string dpi_text = std::to_string(dpi);
    const char* args[] = {"Xvfb",      "-displayfd", "3",    "-screen",        "0",        ekran.c_str(),
                          "-nolisten", "tcp",        "-dpi", dpi_text.c_str(), "-noreset", nullptr};
    int rc = posix_spawnp(&xvfb_, "Xvfb", &fa, nullptr, const_cast<char**>(args), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(p[1]);
    close(devnull);
    if (rc != 0) throw std::runtime_error("Xvfb не запустился");
    std::string nomer;
    pollfd pf{p[0], POLLIN, 0};
    while (poll(&pf, 1, 10000) > 0) {
        char c;
        if (read(p[0], &c, 1) != 1 || c == '\n') break;
        nomer += c;
    }
    close(p[0]);
    if (nomer.empty()) throw std::runtime_error("Xvfb не назвал дисплей");
    display_ = ":" + nomer;
    setenv("DISPLAY", display_.c_str(), 1);
    if (s_menedzherom) {
        int dn = open("/dev/null", O_WRONLY | O_CLOEXEC);
        wm_ = zapustit({"openbox", "--sm-disable"}, -1, dn, dn);
        close(dn);
        // Менеджер готов, когда он взялся за новое окно: пробное окно
        // отображено и получило WM_STATE.
        Display* d = XOpenDisplay(display_.c_str());
        Atom wm_state = XInternAtom(d, "WM_STATE", False);
        Window proba = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
        XMapWindow(d, proba);
        XSync(d, False);
        dozhdatsya(
            [&] {
                Atom type = None;
                int format;
                unsigned long n, after;
                unsigned char* data = nullptr;
                XGetWindowProperty(d, proba, wm_state, 0, 2, False, AnyPropertyType, &type, &format, &n,
                                   &after, &data);
                if (data) XFree(data);
                return type != None;
            },
            10);
        XDestroyWindow(d, proba);
        XSync(d, False);
        XCloseDisplay(d);
    }
}

XSreda::~XSreda() {
    ubit(wm_);
    ubit(xvfb_);
}

}  // namespace lad::test
