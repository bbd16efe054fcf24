// Замок одного экземпляра, когда XDG_RUNTIME_DIR не задан: другой пользователь
// машины, создавший и держащий файл или папку с тем же именем во временной
// папке, не может помешать запуску («Программа уже запущена»).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/system.h"

namespace fs = std::filesystem;
using lad::platform::SingleInstance;

namespace {

constexpr uid_t CHUZHOY = 65534;

// Дочерний процесс под чужим uid делает своё и держит замок, пока жив.
class Chuzhoy {
  public:
    explicit Chuzhoy(std::function<void()> dela) {
        int p[2];
        if (::pipe(p) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(p[0]);
            if (::setresgid(CHUZHOY, CHUZHOY, CHUZHOY) != 0 || ::setresuid(CHUZHOY, CHUZHOY, CHUZHOY) != 0)
                ::_exit(3);
            dela();
            char c = 1;
            (void)!::write(p[1], &c, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(p[1]);
        char c = 0;
        ready_ = ::read(p[0], &c, 1) == 1;
        ::close(p[0]);
    }
    ~Chuzhoy() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }

  private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Чужой создаёт файл с этим путём и держит на нём flock.
void derzhat_fayl(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0666);
    if (fd >= 0) ::flock(fd, LOCK_EX);
}

class Zamok : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "нужен root: проверка создаёт файлы от имени другого пользователя";
        tmp_ = fs::temp_directory_path() / ("lad_zamok_" + std::to_string(::getpid()));
        fs::remove_all(tmp_);
        fs::create_directories(tmp_);
        ::chmod(tmp_.c_str(), 01777);  // как /tmp: писать может каждый
        if (const char* t = std::getenv("TMPDIR")) bylo_tmpdir_ = t;
        ::setenv("TMPDIR", tmp_.c_str(), 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        moya_ = tmp_ / ("Ladoslov-" + std::to_string(::getuid()));
    }
    void TearDown() override {
        if (bylo_tmpdir_)
            ::setenv("TMPDIR", bylo_tmpdir_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(tmp_, ec);
    }
    // Замок на своём «дисплее»: у каждого случая свой файл.
    static SingleInstance::Result vzyat(const std::string& display, std::unique_ptr<SingleInstance>& g) {
        ::setenv("DISPLAY", display.c_str(), 1);
        g = lad::platform::make_single_instance("Local\\Ladoslov_single_instance");
        return g->acquire();
    }
    static std::string imya(const std::string& display) {
        return "Ladoslov_single_instance_" + std::to_string(::getuid()) + "__" + display.substr(1) + ".lock";
    }
    fs::path tmp_, moya_;
    std::optional<std::string> bylo_tmpdir_;
};

}  // namespace

TEST_F(Zamok, OwnFolderIsPrivateAndSecondCopyIsSeen) {
    std::unique_ptr<SingleInstance> a, b;
    EXPECT_EQ(vzyat(":71", a), SingleInstance::Result::FIRST);
    EXPECT_EQ(vzyat(":71", b), SingleInstance::Result::ALREADY_RUNNING);
    struct stat st {};
    ASSERT_EQ(::lstat(moya_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
}

TEST_F(Zamok, AnotherUserCannotHoldTheLock) {
    struct Sluchay {
        const char* name;
        std::function<void(const fs::path& tmp, const fs::path& moya, const std::string& file)> podlog;
        SingleInstance::Result ozhid;
    } sluchai[] = {
        // Прежнее место замка — прямо во временной папке.
        {"файл во временной папке",
         [](const fs::path& tmp, const fs::path&, const std::string& f) { derzhat_fayl((tmp / f).string()); },
         SingleInstance::Result::FIRST},
        // Папка с нашим именем, созданная чужим, и в ней замок.
        {"чужая папка",
         [](const fs::path&, const fs::path& moya, const std::string& f) {
             ::mkdir(moya.c_str(), 0777);
             ::chmod(moya.c_str(), 0777);
             derzhat_fayl((moya / f).string());
         },
         SingleInstance::Result::FAILED},
        // Ссылка с нашим именем на чужую папку.
        {"ссылка на чужую папку",
         [](const fs::path& tmp, const fs::path& moya, const std::string& f) {
             auto drugaya = tmp / "chuzhaya";
             ::mkdir(drugaya.c_str(), 0777);
             ::chmod(drugaya.c_str(), 0777);
             (void)!::symlink(drugaya.c_str(), moya.c_str());
             derzhat_fayl((drugaya / f).string());
         },
         SingleInstance::Result::FAILED},
    };
    int n = 80;
    for (auto& c : sluchai) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(moya_, ec);
        fs::remove_all(tmp_ / "chuzhaya", ec);
        const std::string display = ":" + std::to_string(n++);
        Chuzhoy ch([&] { c.podlog(tmp_, moya_, imya(display)); });
        ASSERT_TRUE(ch.ready());
        std::unique_ptr<SingleInstance> g;
        auto r = vzyat(display, g);
        // Главное — не «уже запущена»: чужой не останавливает программу.
        EXPECT_NE(r, SingleInstance::Result::ALREADY_RUNNING);
        EXPECT_EQ(r, c.ozhid);
        if (r == SingleInstance::Result::FAILED) {
            EXPECT_EQ(g->error_code(), EPERM);
        }
    }
}

// Боковой канал замка: второй экземпляр просит первый (так работает
// «ladoslov --quit»); пока первый не слушает, просьба не проходит.
TEST_F(Zamok, VtoroyPrositPervyyCherezKanal) {
    std::unique_ptr<SingleInstance> pervyy, vtoroy;
    ASSERT_EQ(vzyat(":72", pervyy), SingleInstance::Result::FIRST);
    ASSERT_EQ(vzyat(":72", vtoroy), SingleInstance::Result::ALREADY_RUNNING);
    EXPECT_FALSE(vtoroy->poprosit("quit"));
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::string> prosby;
    pervyy->slushat([&](const std::string& p) {
        std::lock_guard lock(mu);
        prosby.push_back(p);
        cv.notify_all();
    });
    EXPECT_TRUE(vtoroy->poprosit("quit"));
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return !prosby.empty(); }));
    EXPECT_EQ(prosby[0], "quit");
}
