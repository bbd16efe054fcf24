// Распознавание речи: выбор папки модели, перебор попыток загрузки с
// подменённой проверкой видеокарты, прогрев, пороги записи, выдумки, словарь,
// причина медленной работы; и вся цепочка на настоящей маленькой модели.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/log.h"
#include "core/services.h"
#include "core/test_app.h"
#include "dictation/recognition.h"
#include "ml/vad.h"
#include "ml/wav.h"
#include "userdict/userdict.h"

namespace fs = std::filesystem;
using namespace lad;

namespace {

const fs::path MODELS = LAD_SHARED_MODELS;

class StoyashchieChasy final : public Clock {
  public:
    double now() const override { return t_.load(); }
    void sleep(double s) override { t_ = t_.load() + s; }

  private:
    std::atomic<double> t_{100.0};
};

// Строки журнала за время проверки.
class Zhurnal {
  public:
    Zhurnal() {
        log_set_observer([this](const std::string& s) {
            std::lock_guard l(mu_);
            lines_.push_back(s);
        });
    }
    ~Zhurnal() { log_set_observer({}); }
    std::vector<std::string> lines() {
        std::lock_guard l(mu_);
        return lines_;
    }
    bool has(const std::string& s) {
        for (const auto& l : lines())
            if (l == s) return true;
        return false;
    }

  private:
    std::mutex mu_;
    std::vector<std::string> lines_;
};

// Распознаватель по сценарию: отдаёт заданные куски и запоминает вызовы.
struct Scenario {
    std::mutex mu;
    std::vector<RecognizedSegment> segments;
    std::string language = "ru";
    double probability = 0.97;
    std::vector<RecognizerOptions> calls;
    std::vector<std::size_t> sizes;
    std::vector<float> last_audio;
};

class FakeRecognizer final : public Recognizer {
  public:
    explicit FakeRecognizer(std::shared_ptr<Scenario> s) : s_(std::move(s)) {}
    RecognizerResult recognize(const std::vector<float>& audio, const RecognizerOptions& opt) override {
        std::lock_guard l(s_->mu);
        s_->calls.push_back(opt);
        s_->sizes.push_back(audio.size());
        s_->last_audio = audio;
        return {s_->segments, s_->language, s_->probability};
    }

  private:
    std::shared_ptr<Scenario> s_;
};

fs::path fresh_dir(const std::string& name) {
    auto d = fs::temp_directory_path() / ("lad_recog_" + std::to_string(::getpid())) / name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

void make_model(const fs::path& dir) {
    fs::create_directories(dir);
    std::ofstream(dir / "model.bin") << "x";
}

struct Stand {
    fs::path dir = fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    test::TestApp app{std::make_shared<StoyashchieChasy>(), dir / "config.json"};
    std::shared_ptr<Scenario> sc = std::make_shared<Scenario>();
    std::vector<std::string> attempts;  // «модель|устройство|тип»
    std::function<bool(const std::string&, const std::string&, const std::string&)> fails;
    int cuda = 0;
    bool cuda_throws = false;
    std::unique_ptr<UserDict> slovar;
    std::unique_ptr<Raspoznavanie> r;

    Raspoznavanie& make(bool with_dict = false) {
        Raspoznavanie::Svyazi s;
        s.base_dir = dir / "base";
        s.models_dir = dir / "base/models";
        fs::create_directories(s.models_dir);
        s.cuda_probe = [this] {
            if (cuda_throws) throw std::runtime_error("нет драйвера");
            return cuda;
        };
        s.loader = [this](const std::string& m, const std::string& d, const std::string& ct) {
            attempts.push_back(fs::path(m).filename().string() + "|" + d + "|" + ct);
            if (fails && fails(m, d, ct)) throw std::runtime_error("не вышло " + ct);
            return std::make_unique<FakeRecognizer>(sc);
        };
        if (with_dict) slovar = std::make_unique<UserDict>(dir / "словарь.json");
        r = std::make_unique<Raspoznavanie>(app, slovar.get(), s);
        return *r;
    }
};

std::vector<float> tone(std::size_t n, float peak) {
    std::vector<float> a(n);
    for (std::size_t i = 0; i < n; ++i) a[i] = peak * float(std::sin(double(i) * 0.05));
    a[n / 2] = peak;
    return a;
}

}  // namespace

TEST(Recognition, ResolveModelFollowsFolderRules) {
    Stand st;
    auto& r = st.make();
    const fs::path models = st.dir / "base/models", base = st.dir / "base";
    EXPECT_EQ(r.resolve_model("auto", false), "small");  // ничего нет — голое имя
    EXPECT_EQ(r.resolve_model("", true), "small");
    make_model(models / "large-v3-turbo");
    EXPECT_EQ(r.resolve_model(" auto ", false), (models / "large-v3-turbo").string());
    make_model(models / "small");
    EXPECT_EQ(r.resolve_model("auto", false), (models / "small").string());
    EXPECT_EQ(r.resolve_model("auto", true), (models / "large-v3-turbo").string());
    // Папка без model.bin не считается.
    fs::create_directories(models / "medium");
    EXPECT_EQ(r.resolve_model("medium", false), "medium");
    make_model(models / "medium");
    EXPECT_EQ(r.resolve_model("medium", false), (models / "medium").string());
    make_model(base / "medium");
    EXPECT_EQ(r.resolve_model("  medium", true), (base / "medium").string());  // сначала папка программы
}

TEST(Recognition, LoadingLadderWithReplacedDeviceProbe) {
    struct Case {
        const char* name;
        std::string device;
        int cuda;
        bool cuda_throws;
        std::vector<std::string> failing;  // типы вычислений, которые падают
        std::vector<std::string> attempts;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"процессор, CUDA нет", "auto", 0, false, {}, {"small|cpu|int8"}, true},
        {"CUDA есть, float16 работает", "auto", 1, false, {}, {"large-v3-turbo|cuda|float16"}, true},
        {"старая видеокарта",
         "cuda",
         2,
         false,
         {"float16", "int8_float16"},
         {"large-v3-turbo|cuda|float16", "large-v3-turbo|cuda|int8_float16", "large-v3-turbo|cuda|int8"},
         true},
        {"видеокарта не тянет вовсе",
         "auto",
         1,
         false,
         {"float16", "int8_float16", "int8@cuda"},
         {"large-v3-turbo|cuda|float16", "large-v3-turbo|cuda|int8_float16", "large-v3-turbo|cuda|int8",
          "small|cpu|int8"},
         true},
        {"device cpu при видеокарте", "cpu", 1, false, {}, {"small|cpu|int8"}, true},
        {"проверка видеокарты упала", "auto", 1, true, {}, {"small|cpu|int8"}, true},
        {"всё падает", "auto", 0, false, {"int8"}, {"small|cpu|int8"}, false},
    };
    for (const auto& c : cases) {
        Stand st;
        make_model(st.dir / "base/models/small");
        make_model(st.dir / "base/models/large-v3-turbo");
        st.app.cfg().set("device", c.device);
        st.cuda = c.cuda;
        st.cuda_throws = c.cuda_throws;
        st.fails = [&](const std::string&, const std::string& d, const std::string& ct) {
            for (const auto& f : c.failing)
                if (f == ct || f == ct + "@" + d) return true;
            return false;
        };
        auto& r = st.make();
        Zhurnal zh;
        EXPECT_EQ(r.load_model(), c.ok) << c.name;
        EXPECT_EQ(st.attempts, c.attempts) << c.name;
        EXPECT_EQ(r.gotova(), c.ok) << c.name;
        if (c.ok) {
            std::string dev = st.attempts.back().find("|cuda|") != std::string::npos ? "cuda" : "cpu";
            std::string folder = st.attempts.back().substr(0, st.attempts.back().find('|'));
            EXPECT_EQ(r._model_device(), dev);
            EXPECT_EQ(st.app.statuses.back(), "готов · " + folder + " @ " + dev) << c.name;
            EXPECT_EQ(st.app.notices.back(),
                      "Ладослов готов (" + folder + " @ " + dev +
                          ")\nWINDOWS+ALT — диктовка, WINDOWS+CTRL — озвучка, ALT+1 — окно текста")
                << c.name;
            EXPECT_TRUE(zh.has("Модель готова за 0.0 с")) << c.name;
        } else {
            EXPECT_EQ(st.app.statuses.back(), "ошибка загрузки модели");
            EXPECT_EQ(st.app.notices.back(), std::string(lad::NE_ZAGRUZILAS_MODEL) + "log.txt");
        }
        for (const auto& a : c.failing)
            if (a == "int8_float16") {
                EXPECT_TRUE(zh.has("Не удалось на cuda: не вышло int8_float16")) << c.name;
                if (c.ok && c.attempts.back().find("cuda") != std::string::npos)
                    EXPECT_TRUE(zh.has("Видеокарта старая: float16 не умеет, работаем в int8")) << c.name;
            }
        auto first = zh.lines().front();
        auto model0 = c.attempts.front().substr(0, c.attempts.front().find('|'));
        EXPECT_EQ(first.rfind("Загрузка модели " + (st.dir / "base/models" / model0).string() + " на ", 0),
                  0u)
            << first;
    }
}

TEST(Recognition, NoModelFolderTriesBareNameAndFails) {
    Stand st;
    st.fails = [](const std::string& m, const std::string&, const std::string&) { return m == "small"; };
    auto& r = st.make();
    Zhurnal zh;
    EXPECT_FALSE(r.load_model());
    EXPECT_EQ(st.attempts, (std::vector<std::string>{"small|cpu|int8"}));
    EXPECT_TRUE(zh.has("Загрузка модели small на cpu (int8)..."));
    EXPECT_TRUE(zh.has("Не удалось на cpu: не вышло int8"));
    EXPECT_EQ(st.app.statuses.back(), "ошибка загрузки модели");
    EXPECT_EQ(r.transcribe(tone(16000, 0.5f)), "");  // модели нет — пусто, без падения
}

TEST(Recognition, HeavyModelOnProcessorWarnsOnce) {
    Stand st;
    make_model(st.dir / "base/models/large-v3-turbo");
    auto& r = st.make();
    Zhurnal zh;
    ASSERT_TRUE(r.load_model());
    EXPECT_EQ(st.attempts, (std::vector<std::string>{"large-v3-turbo|cpu|int8"}));
    EXPECT_TRUE(zh.has("ВНИМАНИЕ: тяжёлая модель на процессоре — будет очень медленно"));
    int slow = 0;
    for (std::size_t i = 0; i < st.app.titles.size(); ++i)
        if (st.app.titles[i] == "Ладослов — медленное распознавание") ++slow;
    EXPECT_EQ(slow, 1);
}

TEST(Recognition, WarmUpReallyRunsTheModelWithFilterOff) {
    Stand st;
    make_model(st.dir / "base/models/small");
    auto& r = st.make();
    ASSERT_TRUE(r.load_model());
    ASSERT_EQ(st.sc->calls.size(), 1u);
    EXPECT_FALSE(st.sc->calls[0].vad_filter);
    EXPECT_EQ(st.sc->calls[0].language, "ru");
    EXPECT_EQ(st.sc->sizes[0], 16000u);
}

TEST(Recognition, TelegramStartsQuietlyAfterLoadWhenEnabled) {
    Stand st;
    make_model(st.dir / "base/models/small");
    st.app.cfg().set("tg_vklyuchen", true);
    std::atomic<bool> started{false};
    auto& r = st.make();
    (void)r;
    Raspoznavanie::Svyazi s;
    s.base_dir = st.dir / "base";
    s.models_dir = st.dir / "base/models";
    s.cuda_probe = [] { return 0; };
    s.loader = [&](const std::string&, const std::string&, const std::string&) {
        return std::make_unique<FakeRecognizer>(st.sc);
    };
    s.start_telegram = [&] { started = true; };
    Raspoznavanie r2(st.app, nullptr, s);
    ASSERT_TRUE(r2.load_model());
    for (int i = 0; i < 200 && !started; ++i) usleep(5000);
    EXPECT_TRUE(started);
}

TEST(Recognition, GatesKeepModelAwayFromShortOrSilentSound) {
    Stand st;
    make_model(st.dir / "base/models/small");
    auto& r = st.make();
    ASSERT_TRUE(r.load_model());
    st.sc->segments = {{"Привет", 0.1}};
    const std::size_t warm = st.sc->calls.size();
    Zhurnal zh;
    EXPECT_EQ(r.transcribe(tone(4640, 0.5f)), "");  // 0.29 с
    EXPECT_EQ(r.transcribe(tone(16000, 0.004f)), "");
    EXPECT_TRUE(zh.has("Тишина (peak 0.0040)"));
    EXPECT_EQ(st.sc->calls.size(), warm);  // модель не вызывалась
    EXPECT_EQ(r.transcribe(tone(4800, 0.5f)), "Привет");
    EXPECT_EQ(st.sc->calls.size(), warm + 1);
    // Тихая запись доводится до пика 0.5, громкая — как есть.
    r.transcribe(tone(16000, 0.1f));
    float peak = 0;
    for (float v : st.sc->last_audio) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.5f, 1e-4);
    r.transcribe(tone(16000, 0.3f));
    peak = 0;
    for (float v : st.sc->last_audio) peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.3f, 1e-4);
}

TEST(Recognition, OptionsFollowLanguageAndPromptRules) {
    Stand st;
    make_model(st.dir / "base/models/small");
    auto& r = st.make();
    ASSERT_TRUE(r.load_model());
    st.sc->segments = {{"Да", 0.1}};
    auto& cfg = st.app.cfg();
    struct Case {
        std::string language, initial_prompt;
        std::optional<std::string> prompt;
        bool lyuboy;
        std::optional<std::string> want_lang, want_prompt;
    };
    const std::vector<Case> cases = {
        {"ru", "Настроенная.", std::nullopt, false, "ru", "Настроенная."},
        {"ru", "Настроенная.", "Команды.", false, "ru", "Команды."},
        {"", "Настроенная.", std::nullopt, false, std::nullopt, "Настроенная."},
        {"ru", "Настроенная.", std::nullopt, true, std::nullopt, std::nullopt},
        {"ru", "Настроенная.", "Свой.", true, std::nullopt, "Свой."},
        {"en", "", std::nullopt, false, "en", std::nullopt},
    };
    for (const auto& c : cases) {
        cfg.set("language", c.language);
        cfg.set("initial_prompt", c.initial_prompt);
        r.transcribe(tone(16000, 0.5f), c.prompt, c.lyuboy);
        const auto& o = st.sc->calls.back();
        EXPECT_EQ(o.language, c.want_lang) << c.language << " " << c.lyuboy;
        EXPECT_EQ(o.initial_prompt, c.want_prompt) << c.language << " " << c.lyuboy;
        EXPECT_TRUE(o.vad_filter);
        EXPECT_EQ(o.vad_min_silence_ms, 400);
        EXPECT_FALSE(o.condition_on_previous_text);
        EXPECT_EQ(o.beam_size, 1);  // на процессоре луч выключен
    }
}

TEST(Recognition, BeamSizeAppliesOnGraphicsCard) {
    Stand st;
    make_model(st.dir / "base/models/large-v3-turbo");
    st.cuda = 1;
    st.app.cfg().set("beam_size", 5);
    auto& r = st.make();
    ASSERT_TRUE(r.load_model());
    st.sc->segments = {{"Да", 0.1}};
    r.transcribe(tone(16000, 0.5f));
    EXPECT_EQ(st.sc->calls.back().beam_size, 5);
}

TEST(Recognition, InventionsAreDroppedByTheTable) {
    const std::string long_text = "Продолжение следует в следующей серии нашего большого рассказа о лесе";
    ASSERT_GE(long_text.size() / 2, 60u);
    struct Case {
        const char* name;
        std::vector<RecognizedSegment> segs;
        std::string want;
        std::vector<std::string> logs;
    };
    const std::vector<Case> cases = {
        {"одна короткая выдумка",
         {{" Продолжение следует...", 0.1}},
         "",
         {"Отброшена выдумка в куске: 'Продолжение следует...'"}},
        {"та же фраза в длинном куске", {{" " + long_text, 0.1}}, long_text, {}},
        {"выдумка последней",
         {{" Привет.", 0.1}, {" Спасибо за просмотр!", 0.2}},
         "Привет.",
         {"Отброшена выдумка в куске: 'Спасибо за просмотр!'"}},
        {"выдумка в середине, речь уверенная",
         {{" Привет.", 0.1}, {" Подписывайтесь", 0.3}, {" Пока.", 0.1}},
         "",
         {"Отброшена галлюцинация: 'Привет. Подписывайтесь Пока.'"}},
        {"выдумка в середине, речи нет",
         {{" Привет.", 0.1}, {" SUBTITLES? Субтитры сделал DimaTorzok", 0.7}, {" Пока.", 0.1}},
         "Привет. Пока.",
         {"Отброшена выдумка в куске: 'SUBTITLES? Субтитры сделал DimaTorzok'"}},
        {"пробелы сводятся", {{"  Раз,\t два \n", 0.1}, {"  три. ", 0.1}}, "Раз, два три.", {}},
        {"латиница в любом регистре", {{" THANK YOU FOR WATCHING", 0.1}}, "", {}},
        {"пустые куски", {}, "", {}},
    };
    for (const auto& c : cases) {
        Stand st;
        make_model(st.dir / "base/models/small");
        auto& r = st.make();
        ASSERT_TRUE(r.load_model());
        st.sc->segments = c.segs;
        Zhurnal zh;
        EXPECT_EQ(r.transcribe(tone(16000, 0.5f)), c.want) << c.name;
        for (const auto& l : c.logs) EXPECT_TRUE(zh.has(l)) << c.name << ": " << l;
    }
}

TEST(Recognition, UserDictionaryStepAndItsLogLine) {
    Stand st;
    make_model(st.dir / "base/models/small");
    auto& r = st.make(true);
    ASSERT_TRUE(r.load_model());
    ASSERT_TRUE(st.slovar->add("ладо слов", "Ладослов"));
    st.sc->segments = {{" Запусти ладо слов сейчас.", 0.1}};
    Zhurnal zh;
    std::string out = r.transcribe(tone(16000, 0.5f));
    EXPECT_NE(out.find("Ладослов"), std::string::npos) << out;
    EXPECT_TRUE(zh.has("Словарь поправил: 'Запусти ладо слов сейчас.' → '" + out + "'"));
    // Ничего не поменялось — строки нет.
    st.sc->segments = {{" Просто текст.", 0.1}};
    Zhurnal zh2;
    EXPECT_EQ(r.transcribe(tone(16000, 0.5f)), "Просто текст.");
    for (const auto& l : zh2.lines()) EXPECT_EQ(l.find("Словарь поправил"), std::string::npos);
}

TEST(Recognition, LanguageComesWithItsOwnResult) {
    Stand st;
    make_model(st.dir / "base/models/small");
    auto& r = st.make();
    ASSERT_TRUE(r.load_model());
    st.sc->segments = {{"Hello", 0.1}};
    st.sc->language = "en";
    st.sc->probability = 0.81;
    auto a = r.raspoznat(tone(16000, 0.5f), std::nullopt, true);
    st.sc->language = "de";
    st.sc->probability = 0.6;
    auto b = r.raspoznat(tone(16000, 0.5f), std::nullopt, true);
    EXPECT_EQ(a.language, "en");
    EXPECT_DOUBLE_EQ(a.probability, 0.81);
    EXPECT_EQ(b.language, "de");
    EXPECT_EQ(r._uslyshan_yazyk(), "de");
    EXPECT_DOUBLE_EQ(r._uslyshan_uveren(), 0.6);
}

TEST(Recognition, SlowReasonFromNvidiaOutput) {
    struct Case {
        std::string out;
        std::optional<std::string> want;
    };
    const std::vector<Case> cases = {
        {"9000, 10000, 95\n",
         "Видеокарта занята другой программой (9000 МБ из 10000, загрузка 95%). Поэтому работаю медленно."},
        {"3700, 8000, 95", std::nullopt},  // чужим 1900 МБ — не «занята»
        {"7500, 8000, 10",
         "На видеокарте кончается память (7500 МБ из 8000). Закройте тяжёлые программы — станет быстрее."},
        {"1000, 8000, 50\n5000, 8000, 99", std::nullopt},  // только первая карта
        {"", std::nullopt},
        {"N/A, 8000, 99", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(_prichina_po_nvidia(c.out), c.want) << c.out;

    Stand st;
    std::vector<std::string> seen;
    double limit = 0;
    Raspoznavanie::Svyazi s;
    s.base_dir = st.dir;
    s.models_dir = st.dir;
    s.loader = [](auto&&...) -> std::unique_ptr<Recognizer> { throw std::runtime_error("нет"); };
    s.run_program = [&](const std::vector<std::string>& argv, double t) -> std::optional<std::string> {
        seen = argv;
        limit = t;
        return "9000, 10000, 95";
    };
    s.nvidia_smi = "/opt/nv/nvidia-smi";
    Raspoznavanie r(st.app, nullptr, s);
    EXPECT_TRUE(r._pochemu_medlenno().has_value());
    EXPECT_EQ(seen, (std::vector<std::string>{"/opt/nv/nvidia-smi",
                                              "--query-gpu=memory.used,memory.total,utilization.gpu",
                                              "--format=csv,noheader,nounits"}));
    EXPECT_DOUBLE_EQ(limit, 5.0);
}

TEST(Recognition, RealProgramRunnerHonoursExitCodeAndTimeLimit) {
    auto run = real_program_runner();
    EXPECT_EQ(run({"/bin/echo", "1,2,3"}, 5.0), "1,2,3\n");
    EXPECT_EQ(run({"/bin/false"}, 5.0), std::nullopt);
    EXPECT_EQ(run({"/no/such/nvidia-smi"}, 5.0), std::nullopt);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(run({"/bin/sleep", "20"}, 0.3), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
}

// Папка программы: models/small — настоящая маленькая модель, рядом определитель речи.
Raspoznavanie::Svyazi nastoyashchaya_papka(const Stand& st) {
    const fs::path models = st.dir / "base/models";
    fs::create_directories(models);
    fs::create_directory_symlink(MODELS / "asr", models / "small");
    fs::create_symlink(MODELS / "silero_vad.jit", models / "silero_vad.jit");
    Raspoznavanie::Svyazi s;
    s.base_dir = st.dir / "base";
    s.models_dir = models;
    s.cuda_probe = [] { return 0; };
    return s;
}

TEST(Recognition, EndToEndWithRealModelFolder) {
    Stand st;
    UserDict slovar(st.dir / "словарь.json");
    Raspoznavanie r(st.app, &slovar, nastoyashchaya_papka(st));
    Zhurnal zh;
    ASSERT_TRUE(r.load_model());
    EXPECT_EQ(st.app.statuses.back(), "готов · small @ cpu");
    std::ifstream ef(MODELS / "asr/expected.json");
    auto expected = nlohmann::json::parse(ef);
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        auto audio = ml::read_wav_16k(MODELS / "asr/audio" / it.key());
        auto itog = r.raspoznat(audio);
        EXPECT_EQ(itog.text, it.value().get<std::string>()) << it.key();
        EXPECT_EQ(itog.language, "ru");
    }
    // Любой язык: язык находит модель.
    auto audio = ml::read_wav_16k(MODELS / "asr/audio/phrase2.wav");
    auto any = r.raspoznat(audio, std::nullopt, true);
    EXPECT_EQ(any.text, "Как у тебя дела?");
    EXPECT_EQ(any.language, "ru");
    EXPECT_GT(any.probability, 0.5);
    // Подсказка команд.
    EXPECT_EQ(r.transcribe(
                  ml::read_wav_16k(MODELS / "asr/audio/phrase5.wav"),
                  "Слушай меня. Отправить. Отмена. Говори быстрее. Говори медленнее. На двадцать процентов "
                  "быстрее. Обычная скорость."),
              "Отмени ввод.");
    // Словарь на настоящем распознавании.
    ASSERT_TRUE(slovar.add("Новая строка", "Новый абзац"));
    EXPECT_EQ(r.transcribe(ml::read_wav_16k(MODELS / "asr/audio/phrase4.wav")), "Новый абзац.");
    EXPECT_TRUE(zh.has("Словарь поправил: 'Новая строка.' → 'Новый абзац.'"));
    // Тишина с фильтром речи — пусто.
    std::vector<float> hum(16000 * 2);
    for (std::size_t i = 0; i < hum.size(); ++i) hum[i] = 0.01f * float(std::sin(double(i) * 0.01));
    EXPECT_EQ(r.transcribe(hum), "");
}

TEST(Recognition, EarlyRunOnRealModelGivesTheTextOfTheFullRecording) {
    Stand st;
    Raspoznavanie r(st.app, nullptr, nastoyashchaya_papka(st));
    ASSERT_TRUE(r.load_model());
    // Слежение за входом даёт те же куски, что фильтр речи перед моделью,
    // какими бы кусками ни приходила запись.
    auto tishina = [](std::size_t n, unsigned seed) {
        std::vector<float> v(n);
        for (auto& x : v)
            x = 0.001f * float(int((seed = seed * 1103515245u + 12345u) >> 16) % 200 - 100) / 100;
        return v;
    };
    auto loader = whisper_loader(MODELS / "silero_vad.jit");
    auto model = loader((MODELS / "asr").string(), "cpu", "int8");
    RecognizerOptions opt;
    opt.vad_filter = true;
    opt.vad_min_silence_ms = 400;
    auto vad = ml::VoiceDetector::load(MODELS / "silero_vad.jit");
    auto vopt = ml::recognition_vad_options();
    for (const char* f : {"phrase1.wav", "phrase6.wav"}) {
        auto a = ml::read_wav_16k(MODELS / "asr/audio" / f);
        auto t = tishina(16000 + 777, 5);
        a.insert(a.end(), t.begin(), t.end());
        auto vhod = model->speech_input(opt);
        ASSERT_TRUE(vhod);
        for (std::size_t p = 0; p < a.size(); p += 3001)
            vhod->add(a.data() + p, std::min<std::size_t>(3001, a.size() - p));
        EXPECT_EQ(vhod->joined(), ml::SpeechChunks(a, vad->speech_timestamps(a, vopt)).joined()) << f;
    }
    // Снимок: фраза и секунда паузы; запись — ещё три секунды паузы.
    for (const char* f : {"phrase1.wav", "phrase6.wav"}) {
        auto snapshot = ml::read_wav_16k(MODELS / "asr/audio" / f);
        auto p1 = tishina(16000, 1), p2 = tishina(48000, 2);
        snapshot.insert(snapshot.end(), p1.begin(), p1.end());
        auto zapis = snapshot;
        zapis.insert(zapis.end(), p2.begin(), p2.end());
        Zhurnal bez;
        auto obychno = r.raspoznat(zapis);
        auto stroki_bez = bez.lines();
        Zhurnal s_rannim;
        std::atomic<bool> cancel{false};
        r.rannee(snapshot, std::nullopt, false, cancel);
        ASSERT_TRUE(r.rannee_gotovo()) << f;
        EXPECT_EQ(r.rannee_dopisat(snapshot.size(), std::vector<float>(p2.begin(), p2.begin() + 20000)),
                  snapshot.size() + 20000);
        auto itog = r.raspoznat(zapis);
        EXPECT_EQ(itog.text, obychno.text) << f;
        EXPECT_EQ(itog.language, obychno.language);
        auto stroki = s_rannim.lines();
        ASSERT_EQ(stroki.size(), stroki_bez.size() + 1) << f;
        EXPECT_EQ(stroki[0], "Текст распознан заранее, в паузе записи: беру готовый");
        EXPECT_FALSE(r.rannee_gotovo());
    }
}
