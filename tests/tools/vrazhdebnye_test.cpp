// ladoslov-transcribe на испорченных и подложных файлах WAV и неверных
// параметрах: каждая строка таблицы — ошибка с понятным текстом, код выхода
// 1…127, без зависания и без съеденной памяти.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "ml/beam.h"
#include "ml/wav.h"

extern char** environ;
namespace fs = std::filesystem;

namespace {

const fs::path ASR = fs::path(LAD_SHARED_MODELS) / "asr";
const fs::path TRANSCRIBE = fs::path(LAD_BINARY_DIR) / "tools/transcribe/ladoslov-transcribe";

fs::path tmp_dir() {
    static fs::path d = [] {
        auto p = fs::temp_directory_path() / ("lad_tools_" + std::to_string(::getpid()));
        fs::create_directories(p);
        return p;
    }();
    return d;
}

class Uborka : public ::testing::Environment {
  public:
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(tmp_dir(), ec);
    }
};
const auto* const uborka = ::testing::AddGlobalTestEnvironment(new Uborka);

std::string prochitat(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct Itog {
    int code = -1;  // код выхода; -1 — убит по сроку или сигналом
    std::string out, err;
};

// Запуск программы с пределом времени; stdout и stderr — в файлы.
Itog zapustit(const std::vector<std::string>& args, double sekund) {
    const fs::path out = tmp_dir() / "out.txt", err = tmp_dir() / "err.txt";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> a{TRANSCRIBE.string()};
    a.insert(a.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    Itog r;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&fa);
        ADD_FAILURE() << "не запустилась " << argv[0];
        return r;
    }
    posix_spawn_file_actions_destroy(&fa);
    const auto konec = std::chrono::steady_clock::now() + std::chrono::duration<double>(sekund);
    int st = 0;
    while (waitpid(pid, &st, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > konec) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            ADD_FAILURE() << "не уложилась в " << sekund << " с";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(st)) r.code = WEXITSTATUS(st);
    r.out = prochitat(out);
    r.err = prochitat(err);
    return r;
}

void le16(std::string& s, unsigned v) {
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
void le32(std::string& s, std::uint32_t v) {
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
}

// WAV с заголовком как скажут: формат, каналы, частота, биты, объявленная и
// настоящая длина данных.
std::string wav(unsigned fmt, unsigned channels, std::uint32_t rate, unsigned bits, const std::string& data,
                std::uint32_t declared) {
    std::string s = "RIFF";
    le32(s, 36 + std::uint32_t(data.size()));
    s += "WAVEfmt ";
    le32(s, 16);
    le16(s, fmt);
    le16(s, channels);
    le32(s, rate);
    le32(s, rate * channels * (bits / 8));
    le16(s, channels * (bits / 8));
    le16(s, bits);
    s += "data";
    le32(s, declared);
    return s + data;
}

std::string pcm16(std::size_t n) {
    return std::string(n * 2, '\x01');
}

std::string float_s(std::size_t n, float bad_every_100) {
    std::string d;
    for (std::size_t i = 0; i < n; ++i) {
        float v = i % 100 == 50 ? bad_every_100 : 0.01f * float(i % 7);
        d.append(reinterpret_cast<const char*>(&v), 4);
    }
    return d;
}

fs::path zapisat(const std::string& name, const std::string& bytes) {
    auto p = tmp_dir() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
}

struct Sluchay {
    const char* name;
    std::string bytes;
    const char* ozhid;  // часть текста ошибки
};

}  // namespace

// Заголовок WAV проверяется до всякой работы: частота, каналы, длина данных,
// нечисловые отсчёты. Читатель и программа отвечают одинаково.
TEST(VrazhdebnyeWav, BrokenHeadersAndSamplesAreRefusedClearly) {
    const std::string d = pcm16(23000);  // ~46 КБ, как настоящая короткая фраза
    const Sluchay sluchai[] = {
        {"rate_1hz", wav(1, 1, 1, 16, d, d.size()), "частота 1 Гц вне пределов 1000–384000 Гц"},
        {"rate_4ghz", wav(1, 1, 4000000000u, 16, d, d.size()), "частота 4000000000 Гц вне пределов"},
        {"rate_999", wav(1, 1, 999, 16, d, d.size()), "частота 999 Гц"},
        {"channels_65535", wav(1, 65535, 16000, 16, d, d.size()), "каналов 65535, а бывает не больше 16"},
        {"data_longer", wav(1, 1, 16000, 16, d, d.size() + 1000),
         "в заголовке 47000 байт звука, а в файле 46000"},
        {"truncated", wav(1, 1, 16000, 16, d, d.size()).substr(0, 30000),
         "файл обрезан или заголовок неверен"},
        {"nan", wav(3, 1, 16000, 32, float_s(16000, NAN), 64000), "нечисловые отсчёты"},
        {"inf", wav(3, 2, 44100, 32, float_s(16000, -INFINITY), 64000), "нечисловые отсчёты"},
        {"not_wav", std::string(1000, 'x'), "не WAV"},
        {"empty", std::string(), "не WAV"},
        {"no_data", wav(1, 1, 16000, 16, "", 0).substr(0, 36), "нет данных звука"},
        {"bits_12", wav(1, 1, 16000, 12, d, d.size()), "неподдерживаемый вид WAV"},
    };
    for (const auto& c : sluchai) {
        SCOPED_TRACE(c.name);
        auto p = zapisat(std::string(c.name) + ".wav", c.bytes);
        try {
            lad::ml::read_wav_16k(p);
            ADD_FAILURE() << "читатель принял файл";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.ozhid), std::string::npos) << e.what();
        }
        auto r = zapustit({ASR.string(), p.string(), "--no-vad"}, 60);
        EXPECT_GE(r.code, 1);
        EXPECT_LT(r.code, 128);
        EXPECT_EQ(r.err.rfind("Ошибка: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.ozhid), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Длина «до конца файла» (запись в трубу) — не ошибка.
    auto p = zapisat("stream.wav", wav(1, 1, 16000, 16, d, 0xFFFFFFFFu));
    EXPECT_EQ(lad::ml::read_wav_16k(p).size(), 23000u);
}

// Параметры вне пределов: ширина луча, язык, вид вычислений.
TEST(VrazhdebnyeParametry, OutOfRangeOptionsAreRefused) {
    const auto wav1 = (ASR / "audio/phrase1.wav").string();
    const std::string m = ASR.string();
    struct {
        std::vector<std::string> args;
        int code;
        const char* ozhid;
    } sluchai[] = {
        {{m, wav1, "--beam", "100000"}, 2, "--beam 100000: ширина луча бывает от 1 до 32"},
        {{m, wav1, "--beam", "0"}, 2, "--beam 0: ширина луча бывает от 1 до"},
        {{m, wav1, "--beam", "-3"}, 2, "ширина луча бывает от 1 до"},
        {{m, wav1, "--beam", "5x"}, 2, "ширина луча бывает от 1 до"},
        {{m, wav1, "--beam", "abc"}, 2, "--beam: нет значения или оно не число"},
        {{m, wav1, "--language", "xx"}, 1, "язык «xx» этой моделью не распознаётся"},
        {{m, wav1, "--language", "russian"}, 1, "язык «russian» этой моделью не распознаётся"},
        {{m, wav1, "--compute", "bogus"}, 1, "вид вычислений «bogus» неизвестен"},
        {{m, wav1, "--bogus"}, 2, "неизвестный параметр --bogus"},
    };
    static_assert(lad::ml::BEAM_MAX == 32);
    for (const auto& c : sluchai) {
        SCOPED_TRACE(c.args[2] + (c.args.size() > 3 ? " " + c.args[3] : ""));
        auto r = zapustit(c.args, 60);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.err.rfind("Ошибка: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.ozhid), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Граница ещё годится, и язык по-прежнему распознаётся.
    auto r = zapustit({m, wav1, "--beam", "32", "--language", "ru", "--no-vad"}, 120);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("язык: ru (1.000)"), std::string::npos) << r.out;
}
