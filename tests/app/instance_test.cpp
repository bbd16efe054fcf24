// Настоящая программа под Xvfb: второй экземпляр показывает окно сообщения и
// выходит с кодом 0, когда его закрыли; первый работает дальше и выходит
// чисто по сигналу.
#include <gtest/gtest.h>
// Xlib после gtest: его макрос None ломает заголовки gtest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

pid_t spawn(const std::string& exe, const std::vector<std::string>& extra_env) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view cur(*e);
        bool overridden = false;
        for (auto& x : extra_env)
            if (cur.substr(0, cur.find('=') + 1) == x.substr(0, x.find('=') + 1)) overridden = true;
        if (!overridden) env.emplace_back(*e);
    }
    for (auto& e : extra_env) env.push_back(e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string a0 = exe;
    char* argv[] = {a0.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    return pid;
}

template <class F>
bool wait_for(F f, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return f();
}

// Окно верхнего уровня с данным заголовком (_NET_WM_NAME в UTF-8).
Window find_window(Display* d, const std::string& title) {
    Window root = DefaultRootWindow(d), r, p, *kids = nullptr;
    unsigned n = 0;
    Window found = 0;
    Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    if (!XQueryTree(d, root, &r, &p, &kids, &n)) return 0;
    for (unsigned i = 0; i < n && !found; ++i) {
        Atom type;
        int fmt;
        unsigned long cnt, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, kids[i], net_name, 0, 256, False, utf8, &type, &fmt, &cnt, &after, &data) ==
                Success &&
            data) {
            if (std::string(reinterpret_cast<char*>(data), cnt) == title) found = kids[i];
            XFree(data);
        }
    }
    if (kids) XFree(kids);
    return found;
}

bool exited(pid_t pid, int* status) {
    return waitpid(pid, status, WNOHANG) == pid;
}

TEST(SingleInstance, SecondCopyShowsItsBoxAndExitsZero) {
    fs::path tmp = fs::temp_directory_path() / ("lad_inst_" + std::to_string(getpid()));
    fs::remove_all(tmp);
    fs::create_directories(tmp / "run");
    fs::permissions(tmp / "run", fs::perms::owner_all);
    std::vector<std::string> env = {"XDG_DATA_HOME=" + (tmp / "data").string(),
                                    "XDG_RUNTIME_DIR=" + (tmp / "run").string(),
                                    "XDG_CONFIG_HOME=" + (tmp / "config").string()};
    const std::string exe = std::string(LAD_BINARY_DIR) + "/app/ladoslov";
    const fs::path log = tmp / "data" / "Ladoslov" / "log.txt";

    pid_t first = spawn(exe, env);
    ASSERT_TRUE(
        wait_for([&] { return read_file(log).find("запускается, конфиг: ") != std::string::npos; }, 20))
        << read_file(log);
    EXPECT_NE(read_file(log).find("Ладослов 1.7.2 запускается, конфиг: " +
                                  (tmp / "data/Ladoslov/config.json").string() + ", exe: " + exe),
              std::string::npos);

    pid_t second = spawn(exe, env);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    Window box = 0;
    ASSERT_TRUE(wait_for([&] { return (box = find_window(d, "Ладослов")) != 0; }, 20));
    int status = 0;
    EXPECT_FALSE(exited(second, &status)) << "второй экземпляр вышел, не дождавшись ответа";
    EXPECT_NE(read_file(log).find("Программа уже запущена, второй экземпляр закрывается"), std::string::npos);

    // Пользователь закрывает окно клавишей Enter.
    XSetInputFocus(d, box, RevertToPointerRoot, CurrentTime);
    XSync(d, False);
    KeyCode ret = XKeysymToKeycode(d, XK_Return);
    XTestFakeKeyEvent(d, ret, True, 0);
    XTestFakeKeyEvent(d, ret, False, 0);
    XSync(d, False);
    ASSERT_TRUE(wait_for([&] { return exited(second, &status); }, 10));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // Первый жив и выходит чисто.
    EXPECT_FALSE(exited(first, &status));
    kill(first, SIGTERM);
    ASSERT_TRUE(wait_for([&] { return exited(first, &status); }, 10));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(read_file(log).find("Выход"), std::string::npos);
    XCloseDisplay(d);
    fs::remove_all(tmp);
}

}  // namespace
