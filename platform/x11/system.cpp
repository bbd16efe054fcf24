// Linux: путь к себе, замок одного экземпляра (flock), окно сообщения через
// Xlib, автозапуск через .desktop в XDG_CONFIG_HOME/autostart, machine-id,
// xdg-open без оболочки, размеры экрана из X.
#include "platform/system.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace lad::platform {
namespace fs = std::filesystem;

void init_process() {
    XInitThreads();
    // libcurl — один раз на процесс, пока других потоков нет.
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

bool est_nvidia() {
    std::error_code ec;
    return fs::exists("/proc/driver/nvidia/version", ec);
}

fs::path executable_path() {
    std::error_code ec;
    auto p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
}

namespace {

std::string env_or(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

std::string home_dir() {
    std::string h = env_or("HOME", "");
    if (!h.empty()) return h;
    if (passwd* pw = getpwuid(getuid())) return pw->pw_dir;
    return "/tmp";
}

// Папка замка, если XDG_RUNTIME_DIR не задан: «Ladoslov-<uid>» во временной
// папке, своя (0700, владелец — мы, не ссылка). Чужая или подложная папка —
// ошибка EPERM: проверка второго экземпляра пропускается, а не перехватывается
// другим пользователем.
std::string papka_zamka() {
    std::string run = env_or("XDG_RUNTIME_DIR", "");
    if (!run.empty()) return run;
    std::string tmp = env_or("TMPDIR", "/tmp");
    std::string dir = tmp + "/Ladoslov-" + std::to_string(getuid());
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return "";
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return "";
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        errno = EPERM;
        return "";
    }
    if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return "";
    return dir;
}

// Один экземпляр на пользователя и дисплей: flock на файле в XDG_RUNTIME_DIR
// (или в своей папке, см. papka_zamka).
class FlockInstance final : public SingleInstance {
  public:
    explicit FlockInstance(std::string name) : name_(std::move(name)) {}
    Result acquire() override {
        errno = 0;
        std::string dir = papka_zamka();
        if (dir.empty()) {
            err_ = errno ? errno : EPERM;
            return Result::FAILED;
        }
        std::string display = env_or("DISPLAY", ":0");
        std::string safe;
        for (char c : name_ + "_" + std::to_string(getuid()) + "_" + display)
            safe += (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.') ? c : '_';
        std::string path = dir + "/" + safe + ".lock";
        kanal_ = dir + "/" + safe + ".sock";
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) {
            err_ = errno;
            return Result::FAILED;
        }
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EWOULDBLOCK) return Result::ALREADY_RUNNING;
            err_ = errno;
            return Result::FAILED;
        }
        return Result::FIRST;  // дескриптор остаётся открытым до конца процесса
    }
    long error_code() const override { return err_; }

    // Канал — сокет рядом с замком. Замок наш, значит, старый сокет ничей.
    void slushat(std::function<void(const std::string&)> prinyat) override {
        sockaddr_un a{};
        if (kanal_.empty() || kanal_.size() >= sizeof a.sun_path) return;
        int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return;
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, kanal_.c_str(), kanal_.size() + 1);
        ::unlink(kanal_.c_str());
        mode_t bylo = ::umask(077);
        bool ok = ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(s, 4) == 0;
        ::umask(bylo);
        if (!ok) {
            ::close(s);
            return;
        }
        std::thread([s, prinyat = std::move(prinyat)] {
            for (;;) {
                int c = ::accept4(s, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) {
                    if (errno == EINTR || errno == ECONNABORTED) continue;
                    return;
                }
                // Просьбы — только от своего пользователя.
                ucred kto{};
                socklen_t n = sizeof kto;
                std::string prosba;
                if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &kto, &n) == 0 && kto.uid == ::getuid()) {
                    timeval t{2, 0};
                    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
                    char buf[64];
                    while (prosba.size() < 64 && prosba.find('\n') == std::string::npos) {
                        ssize_t r = ::read(c, buf, sizeof buf);
                        if (r <= 0) break;
                        prosba.append(buf, static_cast<size_t>(r));
                    }
                }
                auto konets = prosba.find('\n');
                if (konets != std::string::npos) {
                    prosba.resize(konets);
                    (void)!::write(c, "ok\n", 3);
                    ::close(c);
                    prinyat(prosba);
                } else {
                    ::close(c);
                }
            }
        }).detach();
    }

    bool poprosit(const std::string& prosba) override {
        sockaddr_un a{};
        if (kanal_.empty() || kanal_.size() >= sizeof a.sun_path) return false;
        int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (s < 0) return false;
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, kanal_.c_str(), kanal_.size() + 1);
        timeval t{10, 0};
        ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        std::string stroka = prosba + "\n";
        char otvet[8] = {};
        bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                  ::write(s, stroka.data(), stroka.size()) == static_cast<ssize_t>(stroka.size()) &&
                  ::read(s, otvet, sizeof otvet - 1) >= 3 && std::string_view(otvet, 3) == "ok\n";
        ::close(s);
        return ok;
    }

  private:
    std::string name_;
    std::string kanal_;
    int fd_ = -1;
    long err_ = 0;
};

}  // namespace

std::unique_ptr<SingleInstance> make_single_instance(const std::string& name) {
    // Имя вида «Local\Ladoslov_single_instance» — берём часть после «\».
    auto pos = name.find_last_of('\\');
    return std::make_unique<FlockInstance>(pos == std::string::npos ? name : name.substr(pos + 1));
}

// Простое окно Xlib: текст, кнопка «OK», закрывается кнопкой, Enter, Esc или
// крестиком окна. Без Tk — оно нужно ещё до запуска интерфейса.
void message_box(const std::string& title, const std::string& text) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
        return;
    }
    int scr = DefaultScreen(d);
    XFontSet fs = nullptr;
    {
        char** missing = nullptr;
        int nmissing = 0;
        char* def = nullptr;
        fs = XCreateFontSet(d, "-*-*-medium-r-normal--14-*-*-*-*-*-*-*,fixed", &missing, &nmissing, &def);
        if (missing) XFreeStringList(missing);
    }
    const int W = 460, H = 120;
    Window w =
        XCreateSimpleWindow(d, RootWindow(d, scr), 100, 100, W, H, 1, BlackPixel(d, scr), WhitePixel(d, scr));
    Xutf8SetWMProperties(d, w, title.c_str(), title.c_str(), nullptr, 0, nullptr, nullptr, nullptr);
    Atom wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(d, w, &wm_delete, 1);
    Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    XChangeProperty(d, w, net_name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XSelectInput(d, w, ExposureMask | KeyPressMask | ButtonPressMask | StructureNotifyMask);
    XMapRaised(d, w);
    GC gc = XCreateGC(d, w, 0, nullptr);
    XSetForeground(d, gc, BlackPixel(d, scr));
    const int bx = W / 2 - 30, by = H - 40, bw = 60, bh = 26;
    bool done = false;
    while (!done) {
        XEvent ev;
        XNextEvent(d, &ev);
        switch (ev.type) {
            case Expose:
                if (fs) {
                    Xutf8DrawString(d, w, fs, gc, 16, 36, text.data(), static_cast<int>(text.size()));
                    Xutf8DrawString(d, w, fs, gc, bx + 20, by + 18, "OK", 2);
                }
                XDrawRectangle(d, w, gc, bx, by, bw, bh);
                break;
            case KeyPress: {
                KeySym ks = XLookupKeysym(&ev.xkey, 0);
                if (ks == XK_Return || ks == XK_KP_Enter || ks == XK_Escape || ks == XK_space) done = true;
                break;
            }
            case ButtonPress:
                if (ev.xbutton.x >= bx && ev.xbutton.x <= bx + bw && ev.xbutton.y >= by &&
                    ev.xbutton.y <= by + bh)
                    done = true;
                break;
            case ClientMessage:
                if (static_cast<Atom>(ev.xclient.data.l[0]) == wm_delete) done = true;
                break;
            case DestroyNotify:
                done = true;
                break;
        }
    }
    XFreeGC(d, gc);
    if (fs) XFreeFontSet(d, fs);
    XDestroyWindow(d, w);
    XCloseDisplay(d);
}

namespace {

fs::path autostart_file(const std::string& app_id) {
    std::string cfg = env_or("XDG_CONFIG_HOME", home_dir() + "/.config");
    return fs::path(cfg) / "autostart" / (app_id + ".desktop");
}

}  // namespace

bool get_autostart(const std::string& app_id) {
    std::error_code ec;
    return fs::exists(autostart_file(app_id), ec);
}

void set_autostart(const std::string& app_id, bool enabled, const std::string& command) {
    fs::path f = autostart_file(app_id);
    std::error_code ec;
    if (!enabled) {
        fs::remove(f, ec);  // нет файла — не ошибка
        if (ec) throw std::runtime_error("не удалось убрать автозапуск: " + ec.message());
        return;
    }
    fs::create_directories(f.parent_path(), ec);
    fs::path tmp = f;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("не удалось записать " + tmp.string());
        out << "[Desktop Entry]\nType=Application\nName=" << app_id << "\nExec=" << command
            << "\nX-GNOME-Autostart-enabled=true\nTerminal=false\n";
        if (!out.flush()) throw std::runtime_error("не удалось записать " + tmp.string());
    }
    fs::rename(tmp, f, ec);
    if (ec) throw std::runtime_error("не удалось записать " + f.string() + ": " + ec.message());
}

std::optional<std::string> machine_guid() {
    for (const char* p : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream in(p);
        std::string s;
        if (in && std::getline(in, s)) {
            while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
            if (!s.empty()) return s;
        }
    }
    return std::nullopt;
}

std::string computer_name() {
    char buf[256] = {0};
    if (gethostname(buf, sizeof buf - 1) == 0 && buf[0]) return buf;
    return "localhost";
}

std::string user_name() {
    if (passwd* pw = getpwuid(getuid())) return pw->pw_name;
    return std::to_string(getuid());
}

namespace {

bool spawn_detached(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    int rc = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    // Не ждём программу: дочерний процесс забирает отдельный поток.
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

}  // namespace

bool open_link(const std::string& url) {
    if (url.rfind("https://", 0) != 0) return false;
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) return false;
    return spawn_detached({"xdg-open", url});
}

bool open_folder(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return false;
    return spawn_detached({"xdg-open", fs::absolute(dir).string()});
}

ScreenSize screen_size() {
    ScreenSize s;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return s;
    int scr = DefaultScreen(d);
    s.width_mm = DisplayWidthMM(d, scr);
    s.width_px = DisplayWidth(d, scr);
    XCloseDisplay(d);
    return s;
}

}  // namespace lad::platform
