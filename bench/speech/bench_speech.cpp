// Замеры чтения вслух: кусок облака через TLS на 127.0.0.1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/clock.h"
#include "core/log.h"
#include "mp3_ton.h"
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

}  // namespace

int main() {
    VremPapka papka;
    oblako(papka.path);
    return 0;
}
