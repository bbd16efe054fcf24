// Контроллер: очередь окон, пометка «занят», уведомления, выход.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/chasti/panel.h"
#include "app/tarvel.h"
#include "core/log.h"
#include "dictation/recognition.h"
#include "panel/float_panel.h"
#include "platform/fake/audio_fake.h"
#include "platform/fake/sound_output_fake.h"
#include "platform/fake/tray_fake.h"
#include "tray/sd_klient.h"
#include "tray/sd_shina.h"
#include "ui/tk.h"
#include "ui/vid/vid.h"

namespace fs = std::filesystem;

namespace {

class ManualClock final : public lad::Clock {
  public:
    double now() const override { return t; }
    void sleep(double s) override { t += s; }
    double t = 1000.0;
};

struct LogCapture {
    LogCapture() {
        lad::log_set_observer([this](const std::string& l) {
            std::lock_guard lock(mu);
            lines.push_back(l);
        });
    }
    ~LogCapture() { lad::log_set_observer(nullptr); }
    bool has(const std::string& s) {
        std::lock_guard lock(mu);
        for (auto& l : lines)
            if (l.find(s) != std::string::npos) return true;
        return false;
    }
    std::mutex mu;
    std::vector<std::string> lines;
};

fs::path temp_dir(const std::string& name) {
    fs::path d = fs::temp_directory_path() / ("lad_tarvel_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// Облачный голос — только на петле (порт discard): прогрев озвучки при запуске
// с частями не должен выходить в сеть, а местный голос не даёт его фоновому
// потоку пережить выход из теста посреди настройки TLS.
std::shared_ptr<lad::Config> make_cfg(const fs::path& dir) {
    auto cfg = std::make_shared<lad::Config>(dir / "config.json");
    cfg->set("tts_cloud_endpoint", "wss://127.0.0.1:9/");
    cfg->set("tts_engine", "local");
    return cfg;
}

TEST(Tarvel, FailingQueuedActionDoesNotStopTheOthers) {
    LogCapture logs;
    fs::path d = temp_dir("queue");
    lad::Tarvel t(make_cfg(d), {.kesh_path = d / "kesh.json", .bez_chastey = true});
    std::vector<int> ran;
    t.post_ui([&] { ran.push_back(1); });
    t.post_ui([&] { throw std::runtime_error("сломалось"); });
    t.post_ui([&] { ran.push_back(3); });
    std::thread other([&] { t.post_ui([&] { ran.push_back(4); }); });
    other.join();
    t._poll_ui();
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 4}));
    EXPECT_TRUE(logs.has("Ошибка действия в очереди окон: сломалось"));
    t.post_ui([&] { ran.push_back(5); });
    t._poll_ui();
    EXPECT_EQ(ran.back(), 5);
}

// Очередь окон без тика: действие, положенное из другого потока в спящий
// цикл, идёт в потоке окон сразу; просьба выйти от сигнала тоже будит цикл.
TEST(Tarvel, PostsFromOtherThreadsAndTheQuitSignalWakeTheSleepingLoop) {
    LogCapture logs;
    fs::path d = temp_dir("wake");
    std::atomic<int> code{-1};
    lad::Tarvel t(make_cfg(d), {.exit_process = [&](int c) { code = c; },
                                .kesh_path = d / "kesh.json",
                                .bez_chastey = true,
                                .zvuk = std::make_shared<lad::platform::FakeSoundOutput>()});
    std::atomic<int> sdelano{0};
    std::atomic<bool> vse_v_potoke_okon{true};
    auto zhdat = [&](int n) {
        const auto srok = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (sdelano.load() < n && std::chrono::steady_clock::now() < srok)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return sdelano.load() >= n;
    };
    auto deystvie = [&] {
        vse_v_potoke_okon = vse_v_potoke_okon && t.tk() && t.tk()->on_ui_thread();
        ++sdelano;
    };
    t.post_ui(deystvie);  // до цикла: его возьмёт первый разбор
    bool vovremya = true;
    std::thread drugoy([&] {
        vovremya = zhdat(1);
        // По одному: каждое ждёт, пока цикл снова уснёт пустым.
        for (int i = 2; vovremya && i <= 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 == 0 ? 150 : 2));
            t.post_ui(deystvie);
            vovremya = zhdat(i);
        }
        lad::Tarvel::request_quit_from_signal();
    });
    t.run();
    drugoy.join();
    EXPECT_TRUE(vovremya);
    EXPECT_EQ(sdelano.load(), 20);
    EXPECT_TRUE(vse_v_potoke_okon);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(logs.has("Выход"));
    EXPECT_FALSE(logs.has("Будильник окон не заведён"));
}

TEST(Tarvel, BusyMarkerLastsTwentySecondsExceptForTheMicrophone) {
    fs::path d = temp_dir("busy");
    auto clock = std::make_shared<ManualClock>();
    lad::Tarvel t(make_cfg(d), {.clock = clock, .kesh_path = d / "kesh.json", .bez_chastey = true});
    t.busy_on("mic");
    EXPECT_FALSE(t.busy());
    EXPECT_EQ(t.icon(), lad::Icon::BUSY);
    t.busy_on("speak", "читаю");
    EXPECT_TRUE(t.busy());
    clock->t += 19.9;
    EXPECT_TRUE(t.busy());
    clock->t += 0.2;
    EXPECT_FALSE(t.busy());
}

TEST(Tarvel, NotifyLogsOnOneLine) {
    LogCapture logs;
    fs::path d = temp_dir("notify");
    lad::Tarvel t(make_cfg(d), {.kesh_path = d / "kesh.json", .bez_chastey = true});
    t.notify("первая\nвторая\r\nтретья");
    EXPECT_TRUE(logs.has("[notify] первая | вторая | третья"));
}

TEST(Tarvel, QuitLogsAndEndsTheProcessASecondLater) {
    LogCapture logs;
    fs::path d = temp_dir("quit");
    std::atomic<int> code{-1};
    std::atomic<double> when{0};
    auto start = std::chrono::steady_clock::now();
    lad::Tarvel t(
        make_cfg(d),
        {.exit_process =
             [&](int c) {
                 when = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                 code = c;
             },
         .kesh_path = d / "kesh.json",
         .bez_chastey = true});
    t.quit();
    t.quit();  // второй раз ничего не делает
    for (int i = 0; i < 300 && code < 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(code, 0);
    EXPECT_GE(when, 0.95);
    EXPECT_TRUE(logs.has("Выход"));
}

// Тон уходит в вывод звука своим потоком с громкостью из настроек; без
// «beep» он отбрасывается сразу, ещё до потока.
TEST(Tarvel, BeepPlaysThroughTheSoundOutput) {
    fs::path d = temp_dir("beep");
    auto zvuk = std::make_shared<lad::platform::FakeSoundOutput>();
    auto cfg = make_cfg(d);
    lad::Tarvel t(cfg, {.kesh_path = d / "kesh.json", .bez_chastey = true, .zvuk = zvuk});
    EXPECT_TRUE(zvuk->open());
    cfg->set("beep", false);
    t.beep(880, 90);
    cfg->set("beep", true);
    cfg->set("beep_volume", 0.25);
    t.beep(440, 120);
    const auto srok = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (zvuk->tones().empty() && std::chrono::steady_clock::now() < srok)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(zvuk->tones(), (std::vector<lad::platform::FakeSoundOutput::Ton>{{440, 120, 0.25}}));
}

// Вид окон настраивается один раз за запуск: экран — из места подмены
// контроллера, множитель — razmer_okon на момент первого окна.
TEST(Tarvel, VidOkonNastraivaetsyaOdinRazZaZapusk) {
    fs::path d = temp_dir("vid");
    auto cfg = make_cfg(d);
    cfg->set("razmer_okon", 2.0);
    auto zvuk = std::make_shared<lad::platform::FakeSoundOutput>();
    std::atomic<bool> vyshel{false};
    lad::Tarvel t(cfg, {.screen =
                            [] {
                                return lad::platform::ScreenSize{597, 3840};
                            },
                        .exit_process = [&](int) { vyshel = true; },
                        .kesh_path = d / "kesh.json",
                        .bez_chastey = true,
                        .zvuk = zvuk});
    double k1 = 0, k2 = 0;
    bool do_ = true, posle = false;
    lad::okna::Sreda sreda;
    t.post_ui([&] {
        do_ = t.vid_nastroen();
        t._vid_gotov();
        k1 = lad::vid::K();
        cfg->set("razmer_okon", 1.0);
        t._vid_gotov();  // второй раз — ничего: новый множитель — со следующего запуска
        k2 = lad::vid::K();
        posle = t.vid_nastroen();
        sreda = t._sreda_okon();
        t.quit();
    });
    t.run();
    EXPECT_FALSE(do_);
    EXPECT_TRUE(posle);
    EXPECT_DOUBLE_EQ(k1, 3.0);  // 3840 / 597 мм → 1.5, × 2.0
    EXPECT_DOUBLE_EQ(k2, 3.0);
    ASSERT_TRUE(sreda.rate_to_int && sreda.int_to_rate && sreda.save_config);
    EXPECT_EQ(sreda.rate_to_int("+20%"), 20);
    EXPECT_EQ(sreda.int_to_rate(-10), "-10%");
    EXPECT_EQ(sreda.APP_NAME, lad::APP_NAME);
    sreda.save_config();
    EXPECT_TRUE(fs::exists(d / "config.json"));
}

}  // namespace

// Значок в трее через контроллер: подсказка со статусом, картинка состояния,
// уведомления; «Выход» из меню в потоке значка завершает программу.
TEST(Tarvel, ZnachokVTreyeSleditZaSostoyaniemIVykhodIzMenyu) {
    fs::path d = temp_dir("tray");
    auto* znachok = new lad::platform::FakeTray;
    std::atomic<int> code{-1};
    lad::Tarvel t(make_cfg(d), {.exit_process = [&](int c) { code = c; },
                                .kesh_path = d / "kesh.json",
                                .bez_chastey = true,
                                .tray = [znachok] { return std::unique_ptr<lad::platform::Tray>(znachok); }});
    t.notify("до значка");  // значка ещё нет: только журнал
    std::thread potok_znachka([&] {
        for (int i = 0; i < 3000 && !znachok->zapushchen(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::string nachalo = std::string(lad::APP_NAME) + " " + lad::APP_VERSION + " · ";
        EXPECT_EQ(znachok->podskazka(), nachalo + "загрузка модели...");
        EXPECT_EQ(znachok->kartinki().size(), 4u);
        t.set_status("готов");
        EXPECT_EQ(znachok->podskazka(), nachalo + "готов");
        EXPECT_GE(znachok->obnovleniy_menyu(), 1);
        EXPECT_EQ(znachok->menyu().at(0).tekst, "Статус: готов");
        t.set_icon(lad::Icon::REC);
        EXPECT_EQ(znachok->kartinka(), 1);
        t.set_icon(lad::Icon::SPEAK);
        EXPECT_EQ(znachok->kartinka(), 3);
        t.notify("строка\nвторая", "Заголовок");
        ASSERT_EQ(znachok->uvedomleniya().size(), 1u);
        EXPECT_EQ(znachok->uvedomleniya()[0].zagolovok, "Заголовок");
        EXPECT_EQ(znachok->uvedomleniya()[0].tekst, "строка\nвторая");
        EXPECT_TRUE(znachok->shchelknut("Выход"));
    });
    t.run();  // корень уничтожается в потоке окон, run возвращается
    potok_znachka.join();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(znachok->ostanovlen());
}

// Значок и настоящая панель контроллера: пункт «Панель с кнопками» в меню
// значка показывает и прячет панель, галочка следует за ней, меню
// обновляется после каждого показа и скрытия (и после крестика панели).
TEST(Tarvel, PunktPaneliVMenyuZnachkaUpravlyaetPanelyu) {
    fs::path d = temp_dir("tray_panel");
    auto cfg = make_cfg(d);
    cfg->set("panel_shown", true);
    cfg->set("panel_last_version", lad::APP_VERSION);
    auto* znachok = new lad::platform::FakeTray;
    std::atomic<int> code{-1};
    lad::Tarvel t(cfg, {.exit_process = [&](int c) { code = c; },
                        .kesh_path = d / "kesh.json",
                        .audio = std::make_shared<lad::platform::FakeAudioInput>(),
                        .recognizer_loader = [](const std::string&, const std::string&, const std::string&)
                            -> std::unique_ptr<lad::Recognizer> { throw std::runtime_error("нет модели"); },
                        .zvuk = std::make_shared<lad::platform::FakeSoundOutput>(),
                        .tray = [znachok] { return std::unique_ptr<lad::platform::Tray>(znachok); }});
    const std::string PUNKT = "Панель с кнопками (поверх окон)";
    auto otmechen = [&] {
        for (const auto& p : znachok->menyu())
            if (p.tekst == PUNKT) return p.otmechen;
        ADD_FAILURE() << "нет пункта панели";
        return false;
    };
    auto zhdat = [](const std::function<bool()>& u) {
        for (int i = 0; i < 1000; ++i) {
            if (u()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return u();
    };
    std::thread potok_znachka([&] {
        // Панель показывается через 600 мс после запуска.
        ASSERT_TRUE(zhdat([&] { return znachok->zapushchen() && t.panel() && t.panel()->visible(); }));
        EXPECT_TRUE(zhdat([&] { return otmechen(); }));
        for (bool vidna : {false, true}) {
            const int obnovleniy = znachok->obnovleniy_menyu();
            EXPECT_TRUE(znachok->shchelknut(PUNKT));
            EXPECT_TRUE(zhdat([&] { return t.panel()->visible() == vidna; })) << vidna;
            EXPECT_TRUE(zhdat([&] { return znachok->obnovleniy_menyu() > obnovleniy; })) << vidna;
            EXPECT_EQ(otmechen(), vidna);
            EXPECT_EQ(cfg->get_bool("panel_shown", !vidna), vidna);
        }
        // Переключение мимо меню (_toggle_panel): меню обновлено, галочки нет.
        const int obnovleniy = znachok->obnovleniy_menyu();
        t.post_ui([&] { t._toggle_panel(); });
        EXPECT_TRUE(zhdat([&] { return !t.panel()->visible() && znachok->obnovleniy_menyu() > obnovleniy; }));
        EXPECT_FALSE(otmechen());
        EXPECT_TRUE(znachok->shchelknut("Выход"));
    });
    t.run();
    potok_znachka.join();
    EXPECT_EQ(code, 0);
}

// «Выход» из меню значка StatusNotifierItem по шине (поддельный наблюдатель
// на своей шине): действие идёт в потоке значка, программа кончается без
// зависания, корень уничтожен в потоке окон, exit_process(0).
TEST(Tarvel, VykhodIzMenyuZnachkaPoShine) {
    lad::test::SvoyaShina shina;
    lad::test::Nablyudatel n;
    ASSERT_TRUE(shina.gotova() && n.gotov());
    fs::path d = temp_dir("sni");
    std::atomic<int> code{-1};
    lad::Tarvel t(
        make_cfg(d),
        {.exit_process = [&](int c) { code = c; }, .kesh_path = d / "kesh.json", .bez_chastey = true});
    std::thread khozyain([&] {
        if (!lad::test::dozhdatsya([&] { return !n.registracii().empty(); }, 30)) {
            ADD_FAILURE() << "значок не зарегистрировался";
            t.quit();
            return;
        }
        lad::test::Khozyain k(n.registracii()[0]);
        lad::test::Uzel m = k.menyu();
        const lad::test::Uzel* vykhod = lad::test::nayti(m, "Выход");
        if (!vykhod || !k.shchelknut(vykhod->id)) {
            ADD_FAILURE() << "нет пункта «Выход»";
            t.quit();
        }
    });
    t.run();
    khozyain.join();
    EXPECT_EQ(code, 0);
}
