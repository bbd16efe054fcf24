// Подделка значка в трее: запоминает всё, что ей передали; «щелчок» по пункту
// меню выполняется в том потоке, в котором его зовёт проверка.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace lad::platform {

class FakeTray final : public Tray {
  public:
    struct Uvedomlenie {
        std::string zagolovok, tekst;
    };

    void start(TrayStart s) override;
    void set_kartinka(int nomer) override;
    void set_podskazka(const std::string& tekst) override;
    void uvedomit(const std::string& zagolovok, const std::string& tekst) override;
    void obnovit_menyu() override;
    void stop() override;

    bool zapushchen() const;
    bool ostanovlen() const;
    int kartinka() const;
    std::string podskazka() const;
    std::vector<Uvedomlenie> uvedomleniya() const;
    int obnovleniy_menyu() const;
    std::vector<KartinkaRgba> kartinki() const;
    // Меню, каким его увидит пользователь сейчас.
    Menyu menyu() const;
    // Выполняет действие пункта с этим текстом (в подменю тоже); false — нет
    // такого пункта или он недоступен.
    bool shchelknut(const std::string& tekst);
    // Щелчок по самому значку (пункт по умолчанию).
    bool shchelknut_znachok();

  private:
    mutable std::mutex mu_;
    TrayStart start_;
    bool zapushchen_ = false, ostanovlen_ = false;
    std::vector<Uvedomlenie> uvedomleniya_;
    int obnovleniy_ = 0;
};

}  // namespace lad::platform
