#include "dictation_e2e/stend.h"

#include <X11/extensions/XTest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include "commands/listening.h"
#include "platform/keyboard.h"

namespace lad::test {

namespace fs = std::filesystem;

bool v_srede() {
    return std::getenv("PULSE_SERVER") && std::getenv("LAD_TEST_TMP");
}

std::string hex(const std::string& s) {
    static const char* h = "0123456789abcdef";
    std::string r;
    for (unsigned char c : s) r += h[c >> 4], r += h[c & 15];
    return r.empty() ? "-" : r;
}

const Rech& rech() {
    static Rech r = [] {
        Rech x;
        fs::path dir =
            std::getenv("LAD_TEST_TMP") ? fs::path(std::getenv("LAD_TEST_TMP")) : fs::temp_directory_path();
        fs::path raw = dir / "rech-22k.wav";
        x.wav = dir / "rech.wav";
        std::string c1 =
            "espeak-ng -v ru -s 140 -w '" + raw.string() + "' 'Привет, мир, как у вас дела сегодня'";
        std::string c2 = "sox '" + raw.string() + "' -r 16000 -c 1 -b 16 '" + x.wav.string() + "' norm -3";
        if (std::system(c1.c_str()) != 0 || std::system(c2.c_str()) != 0) return x;
        std::string c3 = "sox '" + x.wav.string() + "' -t raw -e signed -b 16 -";
        FILE* f = popen(c3.c_str(), "r");
        if (!f) return x;
        std::int16_t v;
        while (std::fread(&v, 2, 1, f) == 1) x.samples.push_back(v / 32768.0f);
        pclose(f);
        return x;
    }();
    return r;
}

namespace {

constexpr std::size_t KUSOK = 800;  // 50 мс
// Запись сохранена 16 битами: отсчёты совпадают до округления.
constexpr float DOPUSK = 2.5f / 32768.0f;

// Совпадает ли кусок речи с from с записью с отсчёта j.
bool sovpal(const std::vector<float>& zapis, std::ptrdiff_t j, std::size_t from) {
    const auto& w = rech().samples;
    if (j < 0 || static_cast<std::size_t>(j) + KUSOK > zapis.size()) return false;
    for (std::size_t k = 0; k < KUSOK; ++k)
        if (std::fabs(zapis[j + k] - w[from + k]) > DOPUSK) return false;
    return true;
}

}  // namespace

// Вся ли сыгранная речь есть в записи: звучащая часть режется на куски по
// 50 мс, каждый ищется в записи отсчёт в отсчёт по порядку. Виртуальный
// микрофон изредка роняет несколько миллисекунд (недобор у проигрывателя),
// поэтому допускается потеря до 5 % кусков — но не первых четырёх и не
// последнего: первые 200 мс речи прозвучали ещё до нажатия клавиши. Первые
// 50 мс звучания пропускаются: новый поток проигрывателя начинается в
// микрофоне с короткой тишины.
bool soderzhit_rech(const std::vector<float>& zapis) {
    const auto& w = rech().samples;
    std::size_t s0 = 0, e0 = w.size();
    while (s0 < e0 && std::fabs(w[s0]) < 0.01f) ++s0;
    while (e0 > s0 && std::fabs(w[e0 - 1]) < 0.01f) --e0;
    s0 += 800;
    constexpr std::size_t K = KUSOK;
    if (e0 < s0 + 10 * K || zapis.size() < K) return false;
    std::size_t chunks = (e0 - s0) / K, zvuchnyh = 0, found = 0;
    std::optional<std::ptrdiff_t> sdvig;  // положение речи в записи
    int first = 0;
    bool last = false;
    for (std::size_t c = 0; c < chunks; ++c) {
        std::size_t from = s0 + c * K;
        // Почти тихие куски совпадают с любой тишиной — их не считаем.
        if (dikt::peak_of(&w[from], K) < 0.02f) continue;
        ++zvuchnyh;
        bool ok = false;
        if (!sdvig) {
            for (std::ptrdiff_t j = 0;
                 !ok && j + static_cast<std::ptrdiff_t>(K) <= static_cast<std::ptrdiff_t>(zapis.size()); ++j)
                if (sovpal(zapis, j, from)) sdvig = j - static_cast<std::ptrdiff_t>(from), ok = true;
        } else {
            std::ptrdiff_t ozhid = static_cast<std::ptrdiff_t>(from) + *sdvig;
            for (std::ptrdiff_t d = 0; !ok && d <= 4000; ++d) {
                if (sovpal(zapis, ozhid - d, from))
                    sdvig = *sdvig - d, ok = true;
                else if (d && sovpal(zapis, ozhid + d, from))
                    sdvig = *sdvig + d, ok = true;
            }
        }
        if (!ok) continue;
        ++found;
        if (c < 4) ++first;
        if (c + 1 == chunks) last = true;
    }
    return first == 4 && last && found * 100 >= zvuchnyh * 95;
}

Palcy::Palcy() : d_(XOpenDisplay(nullptr)) {}
Palcy::~Palcy() {
    if (d_) XCloseDisplay(d_);
}
int Palcy::kod(KeySym s) {
    return XKeysymToKeycode(d_, s);
}
void Palcy::key(KeySym s, bool down) {
    XTestFakeKeyEvent(d_, kod(s), down ? True : False, CurrentTime);
    XSync(d_, False);
}
void Palcy::pauza(double s) {
    std::this_thread::sleep_for(std::chrono::duration<double>(s));
}
void Palcy::nazhat_diktovku() {
    key(XK_Super_L, true);
    pauza(0.03);
    key(XK_Alt_L, true);
}
void Palcy::otpustit_diktovku() {
    key(XK_Alt_L, false);
    pauza(0.03);
    key(XK_Super_L, false);
}

std::unique_ptr<Protsess> skazat(const std::filesystem::path& wav) {
    return std::make_unique<Protsess>(std::vector<std::string>{
        "paplay", "-d", "mikrofon", wav.empty() ? rech().wav.string() : wav.string()});
}

namespace {
platform::WindowId okno_iz(const std::optional<std::string>& ready) {
    if (!ready) return 0;
    return std::stoull(ready->substr(6));
}

}  // namespace

std::string DiktovkaStend::sobrat(std::optional<Model> model) {
    if (!v_srede()) return "нужна среда scripts/test-env (виртуальный микрофон)";
    if (rech().samples.empty()) return "espeak-ng или sox недоступны";
    sreda = std::make_unique<XSreda>(false);
    palcy = std::make_unique<Palcy>();
    if (!palcy->ok()) return "нет дисплея для XTest";
    app = std::make_unique<TestApp>(real_clock());
    Config& c = app->cfg();
    c.set("hotkey_record", "windows+alt");
    c.set("auto_stop_sec", 2.5);
    c.set("listen_after_dictate_sec", 0);
    c.set("paste_warn", false);
    c.set("beep", false);
    if (model) {
        c.set("model", model->name);
        c.set("device", "cpu");
    }

    RaspoznavatelStenda rs;
    if (model) rs.nastoyashchiy = model->loader;
    rs.uslyshal = [this](const std::vector<float>& a, const std::optional<std::string>& prompt) {
        std::lock_guard lock(mu);
        if (prompt == KOMANDNY_PROMPT) {
            komandny_prompt = true;
            return;
        }
        slyshal_rech = soderzhit_rech(a);
        ++raspoznano;
    };
    rs.otvet = [this](const std::vector<float>& a, const std::optional<std::string>& prompt) {
        std::lock_guard lock(mu);
        if (prompt != KOMANDNY_PROMPT) return otvet;
        return lad::dikt::peak_of(a.data(), a.size()) > 0.1f ? komanda : std::string();
    };
    const fs::path tmp = std::getenv("LAD_TEST_TMP");
    chasti = sobrat_chasti(*app, std::move(rs), model ? model->dir : fs::path(LAD_SHARED_MODELS),
                           tmp / ("slovar-" + std::to_string(::getpid()) + ".json"));
    if (!model_zagruzhena(*chasti)) return "модель не загрузилась";
    if (!otkryt_predzapis(*chasti)) return "предзапись не открылась";

    Klaviatura* klav = &klaviatura(*chasti);
    Diktovka* dikt = &diktovka(*chasti);
    hotkeys =
        std::make_unique<HotkeyManager>(platform::make_keyboard_hook, [klav] { klav->_tap_dummy_key(); });
    hotkeys->bind(
        "windows+alt", [dikt] { dikt->_on_rec_press(); },
        [dikt] { dikt->_on_rec_release(hotkey_delay_sec()); });
    if (std::string e = hotkeys->start(); !e.empty()) return "перехват клавиш: " + e;

    okna = platform::make_okna_sistemy();
    priemnik = std::make_unique<Protsess>(std::vector<std::string>{LAD_PRIEMNIK, "okno", "Приёмник"});
    okno = okno_iz(priemnik->zhdat("READY ", 10));
    if (!okno) return "окно-приёмник не появилось";
    std::size_t bylo = priemnik->stroki().size();
    if (!okna->activate(okno)) return "окно-приёмник не получило фокус";
    if (!priemnik->zhdat("FOCUS in", 5, bylo)) return "окно-приёмник не получило фокус";
    // Предзапись пошла: в кольце уже секунда звука (нули тишины).
    for (int i = 0; i < 1000 && v_kolce(*chasti) < 1.0; ++i) palcy->pauza(0.01);
    if (v_kolce(*chasti) < 1.0) return "виртуальный микрофон молчит";
    return "";
}

void DiktovkaStend::razobrat() {
    if (!app) return;
    if (hotkeys) hotkeys->stop();
    // Сборка диктовки останавливает свои части в порядке программы.
    chasti.reset();
    if (priemnik) priemnik->poslat("quit");
    hotkeys.reset();
    priemnik.reset();
    app.reset();
}

DiktovkaStend::~DiktovkaStend() {
    razobrat();
}

void DiktovkaStend::kasanie_s_rechyu() {
    auto p = skazat();
    palcy->pauza(0.35);  // первые слова — до нажатия клавиши
    palcy->nazhat_diktovku();
    palcy->pauza(0.1);
    palcy->otpustit_diktovku();
    p->dozhdatsya();
}

bool DiktovkaStend::zhdat_razbora(int n, double sek) {
    for (int i = 0; i < sek * 100; ++i) {
        {
            std::lock_guard lock(mu);
            if (raspoznano >= n) return true;
        }
        palcy->pauza(0.01);
    }
    return false;
}

bool DiktovkaStend::zhdat_konca_rechi(double sek, double posle) {
    const auto& w = rech().samples;
    std::size_t e0 = w.size();
    while (e0 > 0 && std::fabs(w[e0 - 1]) < 0.01f) --e0;
    if (e0 < KUSOK) return false;
    const std::size_t from = e0 - KUSOK;  // последний звучащий кусок речи
    const auto posle_n = static_cast<std::ptrdiff_t>(posle * 16000);
    const auto srok = std::chrono::steady_clock::now() + std::chrono::duration<double>(sek);
    do {
        const std::vector<float> k = kolco(*chasti);
        for (std::ptrdiff_t j =
                 static_cast<std::ptrdiff_t>(k.size()) - static_cast<std::ptrdiff_t>(KUSOK) - posle_n;
             j >= 0; --j)
            if (sovpal(k, j, from)) return true;
        palcy->pauza(0.05);
    } while (std::chrono::steady_clock::now() < srok);
    return false;
}

std::vector<std::string> DiktovkaStend::klavishi_v_okne(std::size_t from) {
    std::vector<std::string> out;
    auto s = priemnik->stroki();
    for (std::size_t i = from; i < s.size(); ++i)
        if (s[i].rfind("KEY ", 0) == 0) out.push_back(s[i]);
    return out;
}
bool DiktovkaStend::est_nazhatie(KeySym k, std::size_t from) {
    std::string p = "KEY press " + std::to_string(palcy->kod(k)) + " ";
    for (const auto& l : klavishi_v_okne(from))
        if (l.rfind(p, 0) == 0) return true;
    return false;
}

}  // namespace lad::test
