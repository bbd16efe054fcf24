// Стенд диктовки на настоящих частях: свой Xvfb, клавиша диктовки через
// XTest и настоящий перехват, виртуальный микрофон scripts/test-env с речью
// espeak-ng, настоящая предзапись PortAudio, настоящий определитель речи,
// настоящий буфер обмена и вставка XTest в окно другого процесса. Части
// собирает сборка диктовки программы; подменён только распознаватель (или
// он настоящий, но видит стенд). Общий для проверки и замера.
#pragma once

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "delivery/x_sreda.h"
#include "dictation/recognition.h"
#include "dictation_e2e/sborka.h"
#include "hotkeys/hotkeys.h"
#include "platform/okna_sistemy.h"
#include "recording/fakes.h"

namespace lad::test {

// Запущено ли в scripts/test-env (виртуальный микрофон).
bool v_srede();
std::string hex(const std::string& s);

// Речь для микрофона: espeak-ng → 16 кГц моно, 16 бит; и её отсчёты.
struct Rech {
    std::filesystem::path wav;
    std::vector<float> samples;
};
const Rech& rech();
// Вся ли сыгранная речь есть в записи (см. определение).
bool soderzhit_rech(const std::vector<float>& zapis);

// Клавиатура человека: XTest на своём соединении.
class Palcy {
  public:
    Palcy();
    ~Palcy();
    bool ok() const { return d_ != nullptr; }
    int kod(KeySym s);
    void key(KeySym s, bool down);
    void pauza(double s);
    void nazhat_diktovku();
    void otpustit_diktovku();

  private:
    Display* d_;
};

// Проигрывает речь (или другой WAV) в виртуальный микрофон.
std::unique_ptr<Protsess> skazat(const std::filesystem::path& wav = {});

class DiktovkaStend {
  public:
    // Настоящая модель распознавания: загрузчик, папка моделей, имя модели.
    struct Model {
        RecognizerLoader loader;
        std::filesystem::path dir;
        std::string name;
    };

    DiktovkaStend() = default;
    ~DiktovkaStend();
    // Собирает стенд; пусто — готов, иначе что не вышло. Без модели
    // распознаватель отвечает по сценарию (otvet, komanda).
    std::string sobrat(std::optional<Model> model = std::nullopt);
    void razobrat();

    // Касание: речь началась до нажатия, запись кончается сама паузой.
    void kasanie_s_rechyu();
    bool zhdat_razbora(int n = 1, double sek = 20);
    // Ждёт (не дольше sek), пока конец сыгранной речи и posle секунд после
    // него дойдут через виртуальный микрофон до предзаписи, а значит, и до
    // идущей записи. На занятой машине звук приходит с опозданием.
    bool zhdat_konca_rechi(double sek = 30, double posle = 0.3);
    std::vector<std::string> klavishi_v_okne(std::size_t from = 0);
    bool est_nazhatie(KeySym k, std::size_t from = 0);

    std::unique_ptr<XSreda> sreda;
    std::unique_ptr<Palcy> palcy;
    std::unique_ptr<TestApp> app;
    LogCatcher logs;
    std::unique_ptr<platform::OknaSistemy> okna;
    std::shared_ptr<ChastiStenda> chasti;
    std::unique_ptr<HotkeyManager> hotkeys;
    std::unique_ptr<Protsess> priemnik;
    platform::WindowId okno = 0;

    std::mutex mu;
    std::string otvet = "привет мир";
    std::string komanda;
    bool slyshal_rech = false;
    bool komandny_prompt = false;
    int raspoznano = 0;
};

}  // namespace lad::test
