// Окно первой настройки: докачивает нужные пакеты в рабочем потоке и
// показывает строки пакетов, общую полосу и состояние. Работа общается с
// окном только через очередь событий, которую окно разбирает каждые 150 мс.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zagruzka/zagruzka.h"

namespace lad::ui {
class Tk;
}

namespace lad {

struct SobytieOkna {
    enum Vid { SPISOK, NACHATO, HOD, RASPAKOVKA, GOTOV_PAKET, SBOY, GOTOVO };
    enum Sboy { SVYAZ, MESTO, PAKET };
    Vid vid = GOTOVO;
    int paket = -1;  // номер в списке; -1 — без пакета
    std::vector<Paket> pakety;
    std::uint64_t polucheno = 0, razmer = 0, zakoncheno = 0, vsego = 0;
    double skorost = 0;
    int popytka = 0;
    Sboy sboy = SVYAZ;
    std::string oshibka;
    std::uint64_t nuzhno = 0;
};

// Тексты окна (чистые функции).
std::string megabayty(std::uint64_t bytes);  // округлённые МиБ
std::string gigabayty(std::uint64_t bytes);  // ГиБ с одним знаком: «7.4»
std::string tekst_hoda(const SobytieOkna& e, const Paket& p);
// Текст сбоя: новое окно или прежнее (app_dir — для текста о месте).
std::string tekst_sboya(const SobytieOkna& e, const std::vector<Paket>& pakety, bool prezhnee,
                        const std::filesystem::path& app_dir);

// Рабочий поток окна: манифест, выбор, место, пакет за пакетом.
class RabotaOkna {
  public:
    RabotaOkna(Zagruzka& z, bool s_neobyazatelnymi);
    ~RabotaOkna();
    // Запускает работу заново (прежний поток дожидается своего конца).
    void zapustit();
    void dozhdatsya();
    std::vector<SobytieOkna> zabrat();

  private:
    void idti();
    void poslat(SobytieOkna e);
    Zagruzka& z_;
    bool s_neob_;
    std::mutex mu_;
    std::vector<SobytieOkna> ochered_;
    std::thread potok_;
};

// Части показанного окна (для проверок): пути Tk и нажатия кнопок.
struct ChastiOkna {
    std::string okno, zagolovok, status, stroki;  // stroki — рамка строк пакетов: stroki + ".rN.t"
    std::function<void()> otlozhit, povtorit;
};

struct OknoSvyazi {
    ZagruzkaSvyazi zagruzka;
    // Зовётся в начале сборки окна нового вида (проверки: бросить — прежнее окно).
    std::function<void()> pered_sborkoy;
    // Окно создано — проверки смотрят и нажимают.
    std::function<void(const ChastiOkna&)> pokazano;
};

// Показывает окно до его закрытия. true — все нужные пакеты пришли или
// обязательные и так на месте; false и тогда, когда нет лёгкой модели распознавания.
bool okno(ui::Tk& root, const std::filesystem::path& app_dir, const std::string& base_url, Zagruzka::Log log,
          bool s_neobyazatelnymi, const std::string& app_name, std::function<void()> pomoshch,
          OknoSvyazi sv = {});
// То же на простых элементах Tk (запасное окно).
bool okno_prezhnee(ui::Tk& root, const std::filesystem::path& app_dir, const std::string& base_url,
                   Zagruzka::Log log, bool s_neobyazatelnymi, const std::string& app_name,
                   std::function<void()> pomoshch, OknoSvyazi sv = {});

}  // namespace lad
