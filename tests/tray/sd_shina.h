// Своя шина сеанса на проверку (имена на шине общие) и поддельные службы на
// sd-bus: наблюдатель значков и служба уведомлений. Каждая служба крутит своё
// соединение в своём потоке.
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "delivery/x_sreda.h"

namespace lad::test {

// dbus-daemon на время проверки; DBUS_SESSION_BUS_ADDRESS этого процесса — на него.
class SvoyaShina {
  public:
    SvoyaShina();
    bool gotova() const { return !adres_.empty(); }

  private:
    Protsess demon_;
    std::string adres_;
};

// Поддельный org.kde.StatusNotifierWatcher: помнит регистрации и считает
// сигналы NewIcon значков.
class Nablyudatel {
  public:
    Nablyudatel();
    ~Nablyudatel();
    bool gotov() const { return gotov_; }
    std::vector<std::string> registracii();
    int novyh_znachkov() const { return new_icon_; }
    // Когда пришёл последний NewIcon (steady_clock, нс).
    std::int64_t poslednyaya_ns() const { return poslednyaya_ns_; }

  private:
    static int zaregistrirovat(sd_bus_message* m, void* self, sd_bus_error*);
    static int novyy_znachok(sd_bus_message* m, void* self, sd_bus_error*);
    void krutit();

    std::thread potok_;
    std::atomic<bool> gotov_{false}, stop_{false}, konchil_{false};
    std::atomic<int> new_icon_{0};
    std::atomic<std::int64_t> poslednyaya_ns_{0};
    std::mutex mu_;
    std::vector<std::string> registracii_;
};

// Поддельная служба уведомлений: с разметкой, без неё и молчащая.
class SluzhbaUvedomleniy {
  public:
    enum class Rezhim { RAZMETKA, BEZ_RAZMETKI, MOLCHIT };
    explicit SluzhbaUvedomleniy(Rezhim r);
    ~SluzhbaUvedomleniy();
    bool gotova() const { return gotova_; }
    // «заголовок|текст» по порядку прихода.
    std::vector<std::string> tela();

  private:
    static int vozmozhnosti(sd_bus_message* m, void* self, sd_bus_error*);
    static int pokaz(sd_bus_message* m, void* self, sd_bus_error*);
    void krutit();

    Rezhim rezhim_;
    std::thread potok_;
    std::atomic<bool> gotova_{false}, stop_{false}, konchila_{false};
    std::mutex mu_;
    std::vector<std::string> tela_;
};

}  // namespace lad::test
