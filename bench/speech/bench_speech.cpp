// Замеры чтения вслух: доля программы от speak до первого сэмпла, отданного
// устройству, промежуток между кусками, переоткрытие вывода (SDL, драйвер
// disk; местный голос отвечает сразу), кусок облака через TLS на 127.0.0.1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "chtenie_fakes.h"
#include "core/clock.h"
#include "core/fayly.h"
#include "core/log.h"
#include "mp3_ton.h"
#include "platform/sound_output.h"
#include "speech/chtenie.h"
#include "speech/muzyka_vyvoda.h"
#include "speech/ozvuchka.h"
#include "test_app.h"
#include "tls_server.h"

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using namespace lad;
using namespace lad::test;

namespace {

struct Itog {
    double median, p90;
};

Itog zamer(int raz, const std::function<void()>& f) {
    f();
    std::vector<double> t;
    for (int i = 0; i < raz; ++i) {
        auto a = SteadyClock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(SteadyClock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t[t.size() * 9 / 10]};
}

void oblako(const fs::path& dir) {
    TlsServer server(dir);
    std::string mp3 = mp3_ton(700, 2.0);
    server.set_mp3(mp3);
    SpeechApp app(real_clock(), dir);
    app.cfg().set("tts_cloud_endpoint", server.url());
    OzvuchkaSvyazi s;
    s.ws = platform::system_websocket(server.ca_file().string());
    Ozvuchka golosa(app, s);
    auto r = zamer(30, [&] { golosa.synthesize("Проверка облачного голоса.", dir / "a.mp3"); });
    std::printf("облако через TLS, MP3 2 с (%zu байт): медиана %.1f мс, 90%% %.1f мс (цель ≤ 30)\n",
                mp3.size(), r.median, r.p90);
}

// Время начала каждого звука: первый ненулевой буфер после тишины. И тишина
// внутри чтения в самом потоке устройства: серии нулевых кадров между звуками.
std::atomic<bool> g_tishina{true};
std::vector<double> g_nachala, g_igrat, g_zagruzka, g_pauzy;
long g_nulej = -1;  // нулевых кадров подряд после звука; −1 — звука ещё не было
std::mutex g_mu;

void post_mix(void*, Uint8* stream, int len) {
    const auto* s = reinterpret_cast<const Sint16*>(stream);
    bool zvuk = false;
    std::lock_guard lock(g_mu);
    for (int i = 0; i + 1 < len / 2; i += 2) {
        bool nol = s[i] == 0 && s[i + 1] == 0;
        zvuk |= !nol;
        if (nol) {
            if (g_nulej >= 0) ++g_nulej;
        } else {
            // Синус проходит через ноль отдельными кадрами; паузой считаем от 3 кадров.
            if (g_nulej >= 3) g_pauzy.push_back(1000.0 * g_nulej / 44100);
            g_nulej = 0;
        }
    }
    if (zvuk && g_tishina.exchange(false)) g_nachala.push_back(seychas());
    if (!zvuk) g_tishina = true;
}

// Вывод программы, который после каждого переоткрытия ставит наблюдателей.
class NablyudaemyiVyvod final : public MuzykaLink {
  public:
    explicit NablyudaemyiVyvod(platform::SoundOutput& o) : v_(o) {}
    std::string otkryt_zanovo() override {
        std::string e = v_.otkryt_zanovo();
        Mix_SetPostMix(post_mix, nullptr);
        return e;
    }
    std::vector<std::string> ustroystva() override { return v_.ustroystva(); }
    void zhdat(double secs) override { v_.zhdat(secs); }
    std::string igrat(const fs::path& f) override {
        double t = seychas();
        std::string e = v_.igrat(f);
        std::lock_guard lock(g_mu);
        g_igrat.push_back(t);
        g_zagruzka.push_back(seychas() - t);
        return e;
    }
    void pauza() override { v_.pauza(); }
    void prodolzhit() override { v_.prodolzhit(); }
    void ostanovit() override { v_.ostanovit(); }
    bool zvuchit() override { return v_.zvuchit(); }

  private:
    MuzykaVyvoda v_;
};

void vosproizvedenie(const fs::path& dir) {
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (dir / "vyhod.raw").c_str(), 1);
    SpeechApp app(real_clock(), dir);
    app.cfg().set("tts_engine", "local");
    const std::vector<std::string> tony = {wav_ton(500, 0.3), wav_ton(600, 0.3), wav_ton(700, 0.3),
                                           wav_ton(800, 0.3), wav_ton(900, 0.3)};
    OzvuchkaSvyazi s;
    s.tts_dir = [dir] { return dir; };
    s.golos_dostupen = [] { return true; };
    s.golos_ozvuchit = [&](const std::string& t, const fs::path& p, const std::string&, const std::string&) {
        int k = nomer_kuska(t);
        write_file_atomic(p, tony[k < 0 ? 0 : k]);
    };
    Ozvuchka golosa(app, s);
    auto out = platform::make_sound_output();
    NablyudaemyiVyvod vyvod(*out);
    ChtenieSvyazi cs;
    cs.muzyka = &vyvod;
    Chtenie chtenie(app, golosa, cs);
    const std::string text = tekst_kuskov(5);
    std::vector<double> do_zvuka, promezhutki, do_igrat, zagruzka, tishina;
    for (int raz = 0; raz < 8; ++raz) {
        {
            std::lock_guard lock(g_mu);
            g_nachala.clear();
            g_pauzy.clear();
            g_nulej = -1;
            g_igrat.clear();
            g_zagruzka.clear();
        }
        std::atomic<bool> konec{false};
        double t0 = seychas();
        chtenie.speak(text, "rus_Cyrl", {}, [&] { konec = true; });
        while (!konec) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard lock(g_mu);
        if (!g_nachala.empty()) do_zvuka.push_back(1000 * (g_nachala[0] - t0));
        if (!g_igrat.empty()) do_igrat.push_back(1000 * (g_igrat[0] - t0));
        for (double z : g_zagruzka) zagruzka.push_back(1000 * z);
        // Паузы после последнего куска (конец чтения) не в счёт: их нет в g_pauzy,
        // пока не зазвучит следующее чтение, а оно начинается после очистки.
        for (double z : g_pauzy) tishina.push_back(z);
        // Промежуток: шаг между пусками кусков минус длина куска (0.3 с).
        for (std::size_t i = 0; i + 1 < g_igrat.size(); ++i)
            promezhutki.push_back(1000 * (g_igrat[i + 1] - g_igrat[i] - 0.3));
    }
    auto med = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? -1.0 : v[v.size() / 2];
    };
    auto maks = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? -1.0 : v[v.size() * 9 / 10];
    };
    std::printf("от speak до первого сэмпла устройству: медиана %.1f мс, 90%% %.1f мс (цель ≤ 50)\n",
                med(do_zvuka), maks(do_zvuka));
    std::printf(
        "  из них до загрузки в музыкальный канал (чистка, нарезка, кусок 0, переоткрытие): медиана %.1f мс; "
        "загрузка и пуск файла: медиана %.2f мс\n",
        med(do_igrat), med(zagruzka));
    std::printf(
        "промежуток между кусками (пуск следующего минус конец прежнего): медиана %.1f мс, 90%% %.1f мс\n",
        med(promezhutki), maks(promezhutki));
    std::printf(
        "тишина между кусками в потоке устройства: медиана %.1f мс, 90%% %.1f мс, пауз %zu (цель ≤ 40)\n",
        med(tishina), maks(tishina), tishina.size());

    auto r = zamer(10, [&] { chtenie._reinit_mixer(); });
    std::printf("_reinit_mixer: медиана %.1f мс, 90%% %.1f мс\n", r.median, r.p90);
    out->close();
}

}  // namespace

int main() {
    lad::log_set_observer([](const std::string&) {});
    PapkaProverki papka;
    vosproizvedenie(papka.path);
    oblako(papka.path);
    return 0;
}
