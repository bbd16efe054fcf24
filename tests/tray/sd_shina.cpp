#include "tray/sd_shina.h"

#include <chrono>
#include <cstdlib>

namespace lad::test {

SvoyaShina::SvoyaShina() : demon_({"dbus-daemon", "--session", "--nofork", "--print-address=1"}) {
    if (auto a = demon_.zhdat("unix:", 20)) {
        adres_ = *a;
        setenv("DBUS_SESSION_BUS_ADDRESS", adres_.c_str(), 1);
    }
}

namespace {
// Крутит соединение, пока не попросят остановиться.
void krutit_shinu(sd_bus* bus, const std::atomic<bool>& stop) {
    while (!stop) {
        while (sd_bus_process(bus, nullptr) > 0) {
        }
        sd_bus_wait(bus, 20000);
    }
}
}  // namespace

Nablyudatel::Nablyudatel() {
    potok_ = std::thread([this] { krutit(); });
    dozhdatsya([this] { return gotov_ || konchil_; }, 20);
}
Nablyudatel::~Nablyudatel() {
    stop_ = true;
    if (potok_.joinable()) potok_.join();
}
std::vector<std::string> Nablyudatel::registracii() {
    std::lock_guard lock(mu_);
    return registracii_;
}
int Nablyudatel::zaregistrirovat(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* s = static_cast<Nablyudatel*>(self);
    const char* imya = nullptr;
    if (int r = sd_bus_message_read(m, "s", &imya); r < 0) return r;
    {
        std::lock_guard lock(s->mu_);
        s->registracii_.emplace_back(imya);
    }
    return sd_bus_reply_method_return(m, "");
}
int Nablyudatel::novyy_znachok(sd_bus_message*, void* self, sd_bus_error*) {
    auto* s = static_cast<Nablyudatel*>(self);
    s->poslednyaya_ns_ = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    ++s->new_icon_;
    return 0;
}
void Nablyudatel::krutit() {
    static const sd_bus_vtable vt[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", zaregistrirovat, 0),
        SD_BUS_VTABLE_END};
    sd_bus* bus = nullptr;
    sd_bus_slot *slot = nullptr, *signal = nullptr;
    if (sd_bus_open_user(&bus) >= 0 &&
        sd_bus_add_object_vtable(bus, &slot, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", vt,
                                 this) >= 0 &&
        sd_bus_match_signal(bus, &signal, nullptr, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                            "NewIcon", novyy_znachok, this) >= 0 &&
        sd_bus_request_name(bus, "org.kde.StatusNotifierWatcher", 0) >= 0) {
        gotov_ = true;
        krutit_shinu(bus, stop_);
    }
    konchil_ = true;
    sd_bus_slot_unref(signal);
    sd_bus_slot_unref(slot);
    if (bus) sd_bus_flush_close_unref(bus);
}

SluzhbaUvedomleniy::SluzhbaUvedomleniy(Rezhim r) : rezhim_(r) {
    potok_ = std::thread([this] { krutit(); });
    dozhdatsya([this] { return gotova_ || konchila_; }, 20);
}
SluzhbaUvedomleniy::~SluzhbaUvedomleniy() {
    stop_ = true;
    if (potok_.joinable()) potok_.join();
}
std::vector<std::string> SluzhbaUvedomleniy::tela() {
    std::lock_guard lock(mu_);
    return tela_;
}
int SluzhbaUvedomleniy::vozmozhnosti(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* s = static_cast<SluzhbaUvedomleniy*>(self);
    if (s->rezhim_ == Rezhim::MOLCHIT) return 1;  // не отвечает никогда
    if (s->rezhim_ == Rezhim::RAZMETKA) return sd_bus_reply_method_return(m, "as", 2, "body", "body-markup");
    return sd_bus_reply_method_return(m, "as", 1, "body");
}
int SluzhbaUvedomleniy::pokaz(sd_bus_message* m, void* self, sd_bus_error*) {
    auto* s = static_cast<SluzhbaUvedomleniy*>(self);
    const char *app = nullptr, *ikonka = nullptr, *zagolovok = nullptr, *telo = nullptr;
    unsigned zamena = 0;
    sd_bus_message_read(m, "susss", &app, &zamena, &ikonka, &zagolovok, &telo);
    {
        std::lock_guard lock(s->mu_);
        s->tela_.push_back(std::string(zagolovok ? zagolovok : "") + "|" + (telo ? telo : ""));
    }
    if (s->rezhim_ == Rezhim::MOLCHIT) return 1;
    return sd_bus_reply_method_return(m, "u", 7u);
}
void SluzhbaUvedomleniy::krutit() {
    static const sd_bus_vtable vt[] = {
        SD_BUS_VTABLE_START(0), SD_BUS_METHOD("GetCapabilities", "", "as", vozmozhnosti, 0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", pokaz, 0), SD_BUS_VTABLE_END};
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    if (sd_bus_open_user(&bus) >= 0 &&
        sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/Notifications",
                                 "org.freedesktop.Notifications", vt, this) >= 0 &&
        sd_bus_request_name(bus, "org.freedesktop.Notifications", 0) >= 0) {
        gotova_ = true;
        krutit_shinu(bus, stop_);
    }
    konchila_ = true;
    sd_bus_slot_unref(slot);
    if (bus) sd_bus_flush_close_unref(bus);
}

}  // namespace lad::test
