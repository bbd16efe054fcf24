#include "platform/uvedomleniya.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "core/log.h"
#include "core/paths.h"

namespace lad::platform {

std::string ekranirovat_razmetku(std::string_view tekst) {
    std::string r;
    r.reserve(tekst.size());
    for (char c : tekst) {
        if (c == '&')
            r += "&amp;";
        else if (c == '<')
            r += "&lt;";
        else if (c == '>')
            r += "&gt;";
        else
            r += c;
    }
    return r;
}

namespace {

constexpr const char* kSluzhba = "org.freedesktop.Notifications";
constexpr const char* kPut = "/org/freedesktop/Notifications";

// Шина принадлежит своему потоку; другие потоки кладут уведомления в очередь
// и будят его через eventfd.
class SdBusUvedomleniya final : public Uvedomleniya {
  public:
    SdBusUvedomleniya() {
        int r = sd_bus_open_user(&bus_);
        if (r < 0) {
            bus_ = nullptr;
            log("Уведомления только в журнале: нет шины сеанса (", std::strerror(-r), ")");
            return;
        }
        efd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        potok_ = std::thread([this] { krutit(); });
    }
    ~SdBusUvedomleniya() override {
        if (potok_.joinable()) {
            stop_ = true;
            razbudit();
            potok_.join();
        }
        if (efd_ >= 0) close(efd_);
        if (bus_) sd_bus_flush_close_unref(bus_);
    }

    bool est_shina() const override { return bus_ != nullptr; }

    void pokazat(const std::string& zagolovok, const std::string& tekst) override {
        if (!bus_) return;
        {
            std::lock_guard lock(mu_);
            ochered_.emplace_back(zagolovok, tekst);
        }
        razbudit();
    }

  private:
    void razbudit() {
        std::uint64_t one = 1;
        if (efd_ >= 0) (void)!write(efd_, &one, sizeof one);
    }

    static int otvet_vozmozhnostey(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* s = static_cast<SdBusUvedomleniya*>(self);
        if (sd_bus_message_is_method_error(m, nullptr)) return 0;  // служба молчит о разметке: экранируем
        bool razmetka = false;
        if (sd_bus_message_enter_container(m, SD_BUS_TYPE_ARRAY, "s") >= 0) {
            const char* v = nullptr;
            while (sd_bus_message_read_basic(m, SD_BUS_TYPE_STRING, &v) > 0)
                if (v && std::strcmp(v, "body-markup") == 0) razmetka = true;
            sd_bus_message_exit_container(m);
        }
        s->razmetka_ = razmetka ? 1 : 0;
        return 0;
    }

    void otpravit(const std::string& zagolovok, const std::string& tekst) {
        // Пока служба не ответила о возможностях, считаем, что разметка есть:
        // лишнее «&amp;» лучше, чем потерянное уведомление.
        std::string telo = razmetka_.load() == 0 ? tekst : ekranirovat_razmetku(tekst);
        sd_bus_message* m = nullptr;
        int r = sd_bus_message_new_method_call(bus_, &m, kSluzhba, kPut, kSluzhba, "Notify");
        if (r >= 0)
            r = sd_bus_message_append(m, "susssasa{sv}i", APP_NAME, 0u, "", zagolovok.c_str(), telo.c_str(),
                                      0, 0, -1);
        if (r >= 0) r = sd_bus_message_set_expect_reply(m, 0);
        if (r >= 0) r = sd_bus_send(bus_, m, nullptr);
        sd_bus_message_unref(m);
        if (r < 0 && !skazano_) {
            skazano_ = true;
            log("Уведомление не ушло на шину:", std::strerror(-r));
        }
    }

    void krutit() {
        sd_bus_call_method_async(bus_, nullptr, kSluzhba, kPut, kSluzhba, "GetCapabilities",
                                 otvet_vozmozhnostey, this, "");
        while (!stop_) {
            while (sd_bus_process(bus_, nullptr) > 0) {
            }
            std::deque<std::pair<std::string, std::string>> q;
            {
                std::lock_guard lock(mu_);
                q.swap(ochered_);
            }
            for (auto& [z, t] : q) otpravit(z, t);
            sd_bus_flush(bus_);
            pollfd fds[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                             {efd_, POLLIN, 0}};
            std::uint64_t usec = 0;
            int timeout = 1000;
            if (sd_bus_get_timeout(bus_, &usec) > 0 && usec != UINT64_MAX) timeout = 200;
            poll(fds, 2, timeout);
            if (fds[1].revents & POLLIN) {
                std::uint64_t v;
                (void)!read(efd_, &v, sizeof v);
            }
        }
    }

    sd_bus* bus_ = nullptr;
    int efd_ = -1;
    std::thread potok_;
    std::atomic<bool> stop_{false};
    std::atomic<int> razmetka_{-1};  // -1 — служба ещё не ответила
    bool skazano_ = false;
    std::mutex mu_;
    std::deque<std::pair<std::string, std::string>> ochered_;
};

}  // namespace

std::unique_ptr<Uvedomleniya> make_uvedomleniya() {
    return std::make_unique<SdBusUvedomleniya>();
}

}  // namespace lad::platform
