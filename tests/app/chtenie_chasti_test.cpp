// Сборка чтения вслух программы: облако (подделка WebSocket), вывод звука
// (подделка), папка речи пользователя; диктовка останавливает чтение.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "app/chasti/chtenie.h"
#include "app/chasti/golos.h"
#include "core/test_app.h"
#include "golos/poddelka_golosa.h"
#include "platform/fake/sound_output_fake.h"
#include "platform/fake/websocket_fake.h"

namespace lad {
namespace {

namespace fs = std::filesystem;

bool zhdat(const std::function<bool()>& f) {
    for (int i = 0; i < 6000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(ChtenieChasti, OblakoIgraetVPapkeRechiPolzovatelya) {
    fs::path run = fs::temp_directory_path() / ("lad_chtenie_chasti_" + std::to_string(::getpid()));
    fs::remove_all(run);
    fs::create_directories(run);
    setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    test::TestApp app(real_clock());
    platform::FakeSoundOutput zvuk;
    auto ws = std::make_shared<platform::FakeWebSocketClient>();
    platform::FakeWsSzenariy z;
    std::string h = "Path:audio\r\n";
    z.otvety = {{true, std::string(1, '\0') + static_cast<char>(h.size()) + h + "MP3"},
                {false, "Path:turn.end\r\n\r\n"}};
    ws->vsegda(z);
    bool zanyatost_snyata = false;
    auto ch = sobrat_chtenie({.app = app,
                              .zvuk = zvuk,
                              .apply_say = [](const std::string& t) { return t; },
                              .zhdyot_komandu = [] { return false; },
                              .snyat_zanyatost = [&] { zanyatost_snyata = true; },
                              .ws = ws});
    ch->chtenie->speak("Привет, это проверка сборки.", "rus_Cyrl");
    ASSERT_TRUE(zhdat([&] { return !zvuk.music_played().empty(); }));
    auto file = zvuk.music_played()[0];
    EXPECT_EQ(file.parent_path(), run / "Ladoslov" / "tarvel");
    EXPECT_EQ(file.extension(), ".mp3");
    EXPECT_GE(zvuk.reopens(), 1);
    // Остановка (как из диктовки): музыка смолкает, тон остановки.
    ch->chtenie->stop_speaking();
    EXPECT_FALSE(zvuk.music_active());
    EXPECT_FALSE(app.speaking.load());
    ASSERT_EQ(app.beeps_copy().size(), 1u);
    EXPECT_EQ(app.beeps_copy()[0].freq, 392);
    EXPECT_TRUE(zanyatost_snyata);
    ch.reset();
    fs::remove_all(run);
}

// Без интернета читает местный голос: проверочный пакет TorchScript через
// настоящий загрузчик; облако не трогается.
TEST(ChtenieChasti, MestnyiGolosIzPaketaBezInterneta) {
    test::VremPapka base;
    setenv("XDG_RUNTIME_DIR", base.p.c_str(), 1);
    test::zapisat_poddelku(base.p / "golos");
    auto golos = sobrat_golos({.base_dir = base.p});
    golos_oksana::GolosOksana* g = golos->golos;
    test::TestApp app(real_clock());
    app.cfg().set("tts_engine", "local");
    app.cfg().set("oksana_golos", "ru_karina");
    app.cfg().set("rate", "+0%");  // без растяжки символы слышны по 40 мс
    platform::FakeSoundOutput zvuk;
    auto ws = std::make_shared<platform::FakeWebSocketClient>();
    std::atomic<bool> konec{false};
    auto ch =
        sobrat_chtenie({.app = app,
                        .zvuk = zvuk,
                        .ws = ws,
                        .golos_dostupen = [g] { return g->dostupen(); },
                        .golos_ozvuchit = [g](const std::string& t, const fs::path& p, const std::string& d,
                                              const std::string& r) { g->ozvuchit(t, p, d, r); }});
    ch->chtenie->speak("Молоко.", "rus_Cyrl", {}, [&] { konec = true; });
    ASSERT_TRUE(zhdat([&] { return !zvuk.music_played().empty(); }));
    auto file = zvuk.music_played()[0];
    EXPECT_EQ(file.extension(), ".wav");
    auto u = test::rasslyshat(file);
    EXPECT_NE(u.text.find("молоко"), std::string::npos) << u.text;
    EXPECT_NEAR(u.amplituda, test::amplituda_diktora(test::DIKTORY_PODDELKI.at("ru_karina")), 0.05);
    zvuk.music_done();
    ASSERT_TRUE(zhdat([&] { return konec.load(); }));
    EXPECT_EQ(ws->podklyucheniy(), 0);
    ch.reset();
}

}  // namespace
}  // namespace lad
