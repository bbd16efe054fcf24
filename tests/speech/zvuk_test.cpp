// Чтение целиком на настоящих частях: облако — местный сервер WebSocket
// поверх TLS с MP3 от libmp3lame, местный голос пишет WAV, звук идёт через
// SDL_mixer в файл (драйвер disk); порядок кусков восстанавливается по тонам.
#include <gtest/gtest.h>

#include <cstdlib>

#include "chtenie_fakes.h"
#include "core/fayly.h"
#include "mp3_ton.h"
#include "platform/sound_output.h"
#include "speech/muzyka_vyvoda.h"
#include "test_app.h"
#include "tls_server.h"

namespace fs = std::filesystem;
using namespace lad;
using namespace lad::test;

namespace {

// Тоны кусков: облачные и местные различаются.
const std::vector<double> OBLAKO = {600, 700, 800, 900};
const std::vector<double> MESTNO = {1100, 1250, 1400, 1550};

std::vector<double> vse_tony() {
    std::vector<double> v = OBLAKO;
    v.insert(v.end(), MESTNO.begin(), MESTNO.end());
    return v;
}

class ZvukChteniya : public ::testing::Test {
  protected:
    void SetUp() override {
        vyhod = papka.path / "vyhod.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", vyhod.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        server = std::make_unique<TlsServer>(papka.path);
        server->set_mp3_po_zaprosu([](const std::string& ssml) {
            int k = nomer_kuska(ssml);
            return mp3_ton(OBLAKO[k < 0 ? 0 : k], 0.4);
        });
        app = std::make_unique<SpeechApp>(real_clock(), papka.path);
        app->cfg().set("tts_cloud_endpoint", server->url());
        app->cfg().set("tts_timeout_sec", 5.0);
        app->cfg().set("tts_parallel", 3);
        rech = papka.path / "rech";
        fs::create_directories(rech);
        OzvuchkaSvyazi s;
        s.ws = platform::system_websocket(server->ca_file().string());
        s.tts_dir = [this] { return rech; };
        s.golos_dostupen = [] { return true; };
        s.golos_ozvuchit = [](const std::string& t, const fs::path& p, const std::string&,
                              const std::string&) {
            int k = nomer_kuska(t);
            write_file_atomic(p, wav_ton(MESTNO[k < 0 ? 0 : k], 0.4));
        };
        golosa = std::make_unique<Ozvuchka>(*app, s);
        ChtenieSroki sroki;
        sroki.dalee = 0.8;
        sroki.shag = 0.01;
        sroki.opros = 0.005;
        ChtenieSvyazi cs;
        cs.muzyka = &muzyka;
        chtenie = std::make_unique<Chtenie>(*app, *golosa, cs, sroki);
    }
    void TearDown() override {
        chtenie.reset();
        golosa.reset();
        server.reset();
        vyvod->close();
    }

    // Читает, ждёт конца, закрывает вывод и возвращает порядок тонов.
    std::vector<int> prochitat(const std::string& text) {
        std::atomic<bool> konec{false};
        chtenie->speak(text, "rus_Cyrl", {}, [&] { konec = true; });
        for (int i = 0; i < 6000 && !(konec && !app->speaking); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(konec.load());
        vyvod->close();  // файл дописан целиком
        std::string raw = read_file(vyhod);
        std::vector<short> pcm(raw.size() / 2);
        std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
        return poryadok_tonov(tony_po_oknam(pcm, 2, 44100, vse_tony(), 882), 5);
    }

    PapkaProverki papka;
    fs::path vyhod, rech;
    std::unique_ptr<platform::SoundOutput> vyvod = platform::make_sound_output();
    MuzykaVyvoda muzyka{*vyvod};
    std::unique_ptr<TlsServer> server;
    std::unique_ptr<SpeechApp> app;
    std::unique_ptr<Ozvuchka> golosa;
    std::unique_ptr<Chtenie> chtenie;
};

TEST_F(ZvukChteniya, OblakoIgraetKuskiPoPoryadku) {
    Zhurnal zh;
    EXPECT_EQ(prochitat(tekst_kuskov(4)), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(server->podklyucheniy(), 4);
    bool ustroystva = false;
    for (auto& l : zh.lines()) ustroystva |= l.rfind("Устройства вывода:", 0) == 0;
    EXPECT_TRUE(ustroystva);
    EXPECT_TRUE(app->get(app->notices).empty());
}

// Облако зависло на куске 1: он спасён местным на своём сроке, готовые
// облачные 2 и 3 переделаны местным — облако после смены больше не звучит.
TEST_F(ZvukChteniya, ZavissheeOblakoSmenyaetsyaMestnymBezVozvrata) {
    server->set_povedenie_po_zaprosu(
        [](const std::string& ssml) { return nomer_kuska(ssml) == 1 ? Povedenie::ZAVIS : Povedenie::NORMA; });
    app->cfg().set("tts_timeout_sec", 1.5);  // зависшие попытки кончаются быстрее
    Zhurnal zh;
    EXPECT_EQ(prochitat(tekst_kuskov(4)), (std::vector<int>{0, 4 + 1, 4 + 2, 4 + 3}));
    EXPECT_TRUE(zh.has("Фрагмент 2/4 не готов за 0.8 с — доозвучиваю локально"));
    EXPECT_EQ(app->skolko(app->notices, "Интернет медленный или пропал — читаю локальным голосом."), 1);
}

TEST_F(ZvukChteniya, BezInternetaTolkoMestnyi) {
    app->cfg().set("tts_engine", "local");
    EXPECT_EQ(prochitat(tekst_kuskov(3)), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(server->podklyucheniy(), 0);
}

}  // namespace
