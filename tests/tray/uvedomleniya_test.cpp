// Уведомления через шину сеанса: своя шина на проверку (имена на шине общие),
// поддельная служба уведомлений на sd-bus — с разметкой, без неё и молчащая.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "delivery/x_sreda.h"
#include "platform/uvedomleniya.h"

namespace {

enum class Rezhim { RAZMETKA, BEZ_RAZMETKI, MOLCHIT };

// Своя шина сеанса и служба уведомлений на ней.
class Sluzhba {
  public:
    explicit Sluzhba(Rezhim r)
        : rezhim_(r), shina_({"dbus-daemon", "--session", "--nofork", "--print-address=1"}) {
        auto adres = shina_.zhdat("unix:", 20);
        if (!adres) return;
        setenv("DBUS_SESSION_BUS_ADDRESS", adres->c_str(), 1);
        potok_ = std::thread([this] { krutit(); });
        lad::test::dozhdatsya([this] { return gotova_.load(); }, 20);
    }
    ~Sluzhba() {
        stop_ = true;
        if (potok_.joinable()) potok_.join();
    }
    bool gotova() const { return gotova_; }
    std::vector<std::string> tela() {
        std::lock_guard lock(mu_);
        return tela_;
    }

  private:
    static int vozmozhnosti(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* s = static_cast<Sluzhba*>(self);
        if (s->rezhim_ == Rezhim::MOLCHIT) return 1;  // не отвечает никогда
        sd_bus_message* otvet = nullptr;
        sd_bus_message_new_method_return(m, &otvet);
        if (s->rezhim_ == Rezhim::RAZMETKA)
            sd_bus_message_append(otvet, "as", 2, "body", "body-markup");
        else
            sd_bus_message_append(otvet, "as", 1, "body");
        sd_bus_send(nullptr, otvet, nullptr);
        sd_bus_message_unref(otvet);
        return 1;
    }
    static int pokaz(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* s = static_cast<Sluzhba*>(self);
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
    void krutit() {
        static const sd_bus_vtable vt[] = {
            SD_BUS_VTABLE_START(0), SD_BUS_METHOD("GetCapabilities", "", "as", vozmozhnosti, 0),
            SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", pokaz, 0), SD_BUS_VTABLE_END};
        sd_bus* bus = nullptr;
        if (sd_bus_open_user(&bus) < 0) return;
        sd_bus_slot* slot = nullptr;
        sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/Notifications",
                                 "org.freedesktop.Notifications", vt, this);
        if (sd_bus_request_name(bus, "org.freedesktop.Notifications", 0) >= 0) gotova_ = true;
        while (!stop_) {
            while (sd_bus_process(bus, nullptr) > 0) {
            }
            sd_bus_wait(bus, 50000);
        }
        sd_bus_slot_unref(slot);
        sd_bus_flush_close_unref(bus);
    }

    Rezhim rezhim_;
    lad::test::Protsess shina_;
    std::thread potok_;
    std::atomic<bool> gotova_{false}, stop_{false};
    std::mutex mu_;
    std::vector<std::string> tela_;
};

TEST(Uvedomleniya, SRazmetkoyEkraniruyutsya) {
    Sluzhba s(Rezhim::RAZMETKA);
    ASSERT_TRUE(s.gotova());
    auto u = lad::platform::make_uvedomleniya();
    ASSERT_TRUE(u->est_shina());
    u->pokazat("Ладослов", "a < b & c");
    ASSERT_TRUE(lad::test::dozhdatsya([&] { return !s.tela().empty(); }, 20));
    EXPECT_EQ(s.tela()[0], "Ладослов|a &lt; b &amp; c");
}

TEST(Uvedomleniya, BezRazmetkiIdutKakEst) {
    Sluzhba s(Rezhim::BEZ_RAZMETKI);
    ASSERT_TRUE(s.gotova());
    auto u = lad::platform::make_uvedomleniya();
    // Первое может уйти до ответа о возможностях (тогда — экранированным);
    // после ответа текст идёт как есть.
    bool kak_est = false;
    for (size_t i = 0; i < 40 && !kak_est; ++i) {
        u->pokazat("З", "a < b & c");
        ASSERT_TRUE(lad::test::dozhdatsya([&] { return s.tela().size() > i; }, 20));
        kak_est = s.tela().back() == "З|a < b & c";
        if (!kak_est) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(kak_est);
}

TEST(Uvedomleniya, MolchashchayaSluzhbaNeZaderzhivaet) {
    Sluzhba s(Rezhim::MOLCHIT);
    ASSERT_TRUE(s.gotova());
    auto u = lad::platform::make_uvedomleniya();
    for (int i = 0; i < 3; ++i) u->pokazat("З", "номер " + std::to_string(i));
    ASSERT_TRUE(lad::test::dozhdatsya([&] { return s.tela().size() == 3; }, 20));
    EXPECT_EQ(s.tela()[2], "З|номер 2");
}

TEST(Uvedomleniya, BezShinyTolkoZhurnal) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lad-bus", 1);
    auto u = lad::platform::make_uvedomleniya();
    EXPECT_FALSE(u->est_shina());
    u->pokazat("З", "никуда");  // не падает и не ждёт
}

}  // namespace
