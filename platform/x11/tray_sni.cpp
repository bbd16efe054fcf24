// Значок в трее по StatusNotifierItem (шина сеанса, sd-bus) с меню
// com.canonical.dbusmenu. Шина принадлежит своему потоку: другие потоки
// кладут работу в очередь и будят его через eventfd. Нет наблюдателя
// (org.kde.StatusNotifierWatcher) — работает запасной значок, пока
// наблюдатель не появится.
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "core/log.h"
#include "platform/tray.h"

namespace lad::platform {
namespace {

// dbusmenu понимает «_» как метку клавиши: в тексте пишется «__».
std::string podcherki_dbusmenu(std::string_view tekst) {
    std::string r;
    r.reserve(tekst.size());
    for (char c : tekst) {
        r += c;
        if (c == '_') r += '_';
    }
    return r;
}

constexpr const char* kPutZnachka = "/StatusNotifierItem";
constexpr const char* kIfZnachka = "org.kde.StatusNotifierItem";
constexpr const char* kPutMenyu = "/MenuBar";
constexpr const char* kIfMenyu = "com.canonical.dbusmenu";
constexpr const char* kNablyudatel = "org.kde.StatusNotifierWatcher";
constexpr const char* kPutNablyudatelya = "/StatusNotifierWatcher";

using Vid = PunktMenyu::Vid;

class SniTray final : public Tray {
  public:
    explicit SniTray(std::function<std::unique_ptr<Tray>()> zapasnoy)
        : sozdat_zapasnoy_(std::move(zapasnoy)) {}

    ~SniTray() override {
        // Очередь доходит до конца: запасной значок тоже убирается.
        stop();
        dozhdatsya_potoka(potok_);
        if (efd_ >= 0) close(efd_);
    }

    void start(TrayStart s) override {
        if (potok_.joinable()) return;
        start_ = std::move(s);
        kartinka_ = start_.kartinka;
        podskazka_ = start_.podskazka;
        efd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        potok_ = std::thread([this] { krutit(); });
    }
    void set_kartinka(int nomer) override {
        v_potoke([this, nomer] {
            if (zapasnoy_aktiven_) zapasnoy_->set_kartinka(nomer);
            kartinka_ = nomer;
            if (bus_) sd_bus_emit_signal(bus_, kPutZnachka, kIfZnachka, "NewIcon", "");
        });
    }
    void set_podskazka(const std::string& tekst) override {
        v_potoke([this, tekst] {
            if (zapasnoy_aktiven_) zapasnoy_->set_podskazka(tekst);
            podskazka_ = tekst;
            if (bus_) sd_bus_emit_signal(bus_, kPutZnachka, kIfZnachka, "NewToolTip", "");
        });
    }
    void uvedomit(const std::string& zagolovok, const std::string& tekst) override {
        // Уведомления рабочего стола идут своей службой; здесь — только у
        // запасного значка (у него своё окошко).
        v_potoke([this, zagolovok, tekst] {
            if (zapasnoy_aktiven_) zapasnoy_->uvedomit(zagolovok, tekst);
        });
    }
    void obnovit_menyu() override {
        v_potoke([this] {
            if (zapasnoy_aktiven_) zapasnoy_->obnovit_menyu();
            peresobrat_menyu();
        });
    }
    void stop() override {
        v_potoke([this] {
            if (zapasnoy_) zapasnoy_->stop();
            zapasnoy_aktiven_ = false;
            stop_ = true;
        });
    }

  private:
    // Работа с шиной — только в её потоке.
    void v_potoke(std::function<void()> fn) {
        {
            std::lock_guard lock(mu_);
            ochered_.push_back(std::move(fn));
        }
        razbudit();
    }
    void razbudit() {
        std::uint64_t one = 1;
        if (efd_ >= 0) (void)!write(efd_, &one, sizeof one);
    }

    // Без шины или без наблюдателя — запасной значок (если он есть).
    void na_zapasnoy() {
        if (zapasnoy_aktiven_ || stop_) return;
        if (!zapasnoy_ && sozdat_zapasnoy_) zapasnoy_ = sozdat_zapasnoy_();
        if (!zapasnoy_) {
            if (!skazano_net_) log("Значок в трее не показан: нет области уведомлений");
            skazano_net_ = true;
            return;
        }
        TrayStart s = start_;
        s.kartinka = kartinka_;
        s.podskazka = podskazka_;
        zapasnoy_->start(std::move(s));
        zapasnoy_aktiven_ = true;
    }

    void krutit() {
        if (int r = sd_bus_open_user(&bus_); r < 0) {
            bus_ = nullptr;
            log("StatusNotifierItem недоступен: нет шины сеанса (", std::strerror(-r), ")");
        } else if (!podnyat()) {
            sd_bus_flush_close_unref(bus_);
            bus_ = nullptr;
        }
        if (!bus_) na_zapasnoy();
        while (!stop_) {
            if (bus_) {
                while (sd_bus_process(bus_, nullptr) > 0) {
                }
            }
            std::deque<std::function<void()>> q;
            {
                std::lock_guard lock(mu_);
                q.swap(ochered_);
            }
            for (auto& f : q) {
                try {
                    f();
                } catch (const std::exception& e) {
                    log_error("Значок в трее:", e.what());
                }
            }
            if (stop_) break;
            pollfd fds[2] = {{efd_, POLLIN, 0}, {-1, 0, 0}};
            int timeout = -1;
            if (bus_) {
                fds[1] = {sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0};
                sd_bus_flush(bus_);
                std::uint64_t usec = 0;
                if (sd_bus_get_timeout(bus_, &usec) > 0 && usec != UINT64_MAX) timeout = 200;
            }
            poll(fds, bus_ ? 2 : 1, timeout);
            if (fds[0].revents & POLLIN) {
                std::uint64_t v;
                (void)!read(efd_, &v, sizeof v);
            }
        }
        if (bus_) {
            sd_bus_slot_unref(slot_znachka_);
            sd_bus_slot_unref(slot_menyu_);
            sd_bus_slot_unref(slot_nablyudatelya_);
            sd_bus_release_name(bus_, imya_.c_str());
            sd_bus_flush_close_unref(bus_);
            bus_ = nullptr;
        }
    }

    // Объекты на шине, своё имя, слежение за наблюдателем и регистрация.
    bool podnyat() {
        static const sd_bus_vtable vt_znachka[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Category", "s", svoystvo, 0, 0),
            SD_BUS_PROPERTY("Id", "s", svoystvo, 0, 0),
            SD_BUS_PROPERTY("Title", "s", svoystvo, 0, 0),
            SD_BUS_PROPERTY("Status", "s", svoystvo, 0, 0),
            SD_BUS_PROPERTY("WindowId", "i", svoystvo, 0, 0),
            SD_BUS_PROPERTY("IconName", "s", svoystvo, 0, 0),
            SD_BUS_PROPERTY("IconThemePath", "s", svoystvo, 0, 0),
            SD_BUS_PROPERTY("IconPixmap", "a(iiay)", svoystvo, 0, 0),
            SD_BUS_PROPERTY("OverlayIconName", "s", svoystvo, 0, 0),
            SD_BUS_PROPERTY("OverlayIconPixmap", "a(iiay)", svoystvo, 0, 0),
            SD_BUS_PROPERTY("AttentionIconName", "s", svoystvo, 0, 0),
            SD_BUS_PROPERTY("AttentionIconPixmap", "a(iiay)", svoystvo, 0, 0),
            SD_BUS_PROPERTY("AttentionMovieName", "s", svoystvo, 0, 0),
            SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", svoystvo, 0, 0),
            SD_BUS_PROPERTY("ItemIsMenu", "b", svoystvo, 0, 0),
            SD_BUS_PROPERTY("Menu", "o", svoystvo, 0, 0),
            SD_BUS_METHOD("Activate", "ii", "", aktivirovat, 0),
            SD_BUS_METHOD("SecondaryActivate", "ii", "", nichego, 0),
            SD_BUS_METHOD("ContextMenu", "ii", "", nichego, 0),
            SD_BUS_METHOD("Scroll", "is", "", nichego, 0),
            SD_BUS_SIGNAL("NewTitle", "", 0),
            SD_BUS_SIGNAL("NewIcon", "", 0),
            SD_BUS_SIGNAL("NewAttentionIcon", "", 0),
            SD_BUS_SIGNAL("NewOverlayIcon", "", 0),
            SD_BUS_SIGNAL("NewToolTip", "", 0),
            SD_BUS_SIGNAL("NewStatus", "s", 0),
            SD_BUS_VTABLE_END};
        static const sd_bus_vtable vt_menyu[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("Version", "u", svoystvo_menyu, 0, 0),
            SD_BUS_PROPERTY("TextDirection", "s", svoystvo_menyu, 0, 0),
            SD_BUS_PROPERTY("Status", "s", svoystvo_menyu, 0, 0),
            SD_BUS_PROPERTY("IconThemePath", "as", svoystvo_menyu, 0, 0),
            SD_BUS_METHOD("GetLayout", "iias", "u(ia{sv}av)", get_layout, 0),
            SD_BUS_METHOD("GetGroupProperties", "aias", "a(ia{sv})", get_group_properties, 0),
            SD_BUS_METHOD("GetProperty", "is", "v", get_property, 0),
            SD_BUS_METHOD("Event", "isvu", "", event, 0),
            SD_BUS_METHOD("EventGroup", "a(isvu)", "ai", event_group, 0),
            SD_BUS_METHOD("AboutToShow", "i", "b", about_to_show, 0),
            SD_BUS_METHOD("AboutToShowGroup", "ai", "aiai", about_to_show_group, 0),
            SD_BUS_SIGNAL("ItemsPropertiesUpdated", "a(ia{sv})a(ias)", 0),
            SD_BUS_SIGNAL("LayoutUpdated", "ui", 0),
            SD_BUS_SIGNAL("ItemActivationRequested", "iu", 0),
            SD_BUS_VTABLE_END};
        imya_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
        int r = sd_bus_add_object_vtable(bus_, &slot_znachka_, kPutZnachka, kIfZnachka, vt_znachka, this);
        if (r >= 0) r = sd_bus_add_object_vtable(bus_, &slot_menyu_, kPutMenyu, kIfMenyu, vt_menyu, this);
        if (r >= 0) r = sd_bus_request_name(bus_, imya_.c_str(), 0);
        if (r >= 0) {
            std::string pravilo = std::string(
                                      "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/"
                                      "DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
                                      "arg0='") +
                                  kNablyudatel + "'";
            r = sd_bus_add_match(bus_, &slot_nablyudatelya_, pravilo.c_str(), smena_nablyudatelya, this);
        }
        if (r < 0) {
            log("StatusNotifierItem не поднялся на шине:", std::strerror(-r));
            return false;
        }
        peresobrat_menyu();
        zaregistrirovatsya();
        return true;
    }

    void zaregistrirovatsya() {
        int r = sd_bus_call_method_async(bus_, nullptr, kNablyudatel, kPutNablyudatelya, kNablyudatel,
                                         "RegisterStatusNotifierItem", otvet_registracii, this, "s",
                                         imya_.c_str());
        if (r < 0) na_zapasnoy();
    }

    static int otvet_registracii(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* s = static_cast<SniTray*>(self);
        if (s->stop_) return 0;
        if (sd_bus_message_is_method_error(m, nullptr)) {
            // Наблюдателя нет: запасной значок; наблюдатель появится — зарегистрируемся.
            s->na_zapasnoy();
            return 0;
        }
        if (s->zapasnoy_aktiven_) {
            s->zapasnoy_->stop();
            s->zapasnoy_aktiven_ = false;
        }
        if (!s->skazano_sni_) log("Значок в трее: StatusNotifierItem");
        s->skazano_sni_ = true;
        return 0;
    }

    static int smena_nablyudatelya(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* s = static_cast<SniTray*>(self);
        const char *imya = nullptr, *bylo = nullptr, *stalo = nullptr;
        if (sd_bus_message_read(m, "sss", &imya, &bylo, &stalo) < 0) return 0;
        // Наблюдатель перезапущен или пришёл позже нас: регистрируемся снова.
        if (stalo && *stalo) s->zaregistrirovatsya();
        return 0;
    }

    // --- Значок ---

    static int svoystvo(sd_bus*, const char*, const char*, const char* imya, sd_bus_message* otvet,
                        void* self, sd_bus_error*) {
        auto* s = static_cast<SniTray*>(self);
        std::string_view p = imya;
        if (p == "Category") return sd_bus_message_append(otvet, "s", "ApplicationStatus");
        if (p == "Id") return sd_bus_message_append(otvet, "s", s->start_.id.c_str());
        if (p == "Title") return sd_bus_message_append(otvet, "s", s->start_.zagolovok.c_str());
        if (p == "Status") return sd_bus_message_append(otvet, "s", "Active");
        if (p == "WindowId") return sd_bus_message_append(otvet, "i", 0);
        if (p == "IconPixmap") return s->kartinki(otvet, s->kartinka_);
        if (p == "OverlayIconPixmap" || p == "AttentionIconPixmap") return s->kartinki(otvet, -1);
        if (p == "ToolTip") {
            int r = sd_bus_message_open_container(otvet, 'r', "sa(iiay)ss");
            if (r >= 0) r = sd_bus_message_append(otvet, "s", "");
            if (r >= 0) r = s->kartinki(otvet, -1);
            if (r >= 0) r = sd_bus_message_append(otvet, "ss", s->podskazka_.c_str(), "");
            if (r >= 0) r = sd_bus_message_close_container(otvet);
            return r;
        }
        if (p == "ItemIsMenu") return sd_bus_message_append(otvet, "b", 0);
        if (p == "Menu") return sd_bus_message_append(otvet, "o", kPutMenyu);
        return sd_bus_message_append(otvet, "s", "");  // имена значков из темы не нужны
    }

    // Картинки состояния во всех размерах: ARGB32, порядок байтов сетевой.
    int kartinki(sd_bus_message* m, int nomer) {
        int r = sd_bus_message_open_container(m, 'a', "(iiay)");
        const std::vector<KartinkaRgba>* nabor = nullptr;
        if (nomer >= 0 && nomer < static_cast<int>(start_.razmery.size()))
            nabor = &start_.razmery[static_cast<size_t>(nomer)];
        std::vector<KartinkaRgba> odna;
        if ((!nabor || nabor->empty()) && nomer >= 0 && nomer < static_cast<int>(start_.kartinki.size())) {
            odna.push_back(start_.kartinki[static_cast<size_t>(nomer)]);
            nabor = &odna;
        }
        std::vector<std::uint8_t> argb;
        for (size_t i = 0; nabor && i < nabor->size() && r >= 0; ++i) {
            const KartinkaRgba& k = (*nabor)[i];
            argb.resize(k.rgba.size());
            for (size_t j = 0; j + 3 < k.rgba.size(); j += 4) {
                argb[j] = k.rgba[j + 3];
                argb[j + 1] = k.rgba[j];
                argb[j + 2] = k.rgba[j + 1];
                argb[j + 3] = k.rgba[j + 2];
            }
            r = sd_bus_message_open_container(m, 'r', "iiay");
            if (r >= 0) r = sd_bus_message_append(m, "ii", k.w, k.h);
            if (r >= 0) r = sd_bus_message_append_array(m, 'y', argb.data(), argb.size());
            if (r >= 0) r = sd_bus_message_close_container(m);
        }
        if (r >= 0) r = sd_bus_message_close_container(m);
        return r;
    }

    static int aktivirovat(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* s = static_cast<SniTray*>(self);
        s->peresobrat_menyu();
        const PunktMenyu* p = punkt_po_umolchaniyu(s->menyu_);
        std::function<void()> d = p && p->dostupen ? p->deystvie : nullptr;
        int r = sd_bus_reply_method_return(m, "");
        s->vypolnit(d);
        return r;
    }
    static int nichego(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

    // --- Меню ---

    // Меню строится заново; номера пунктов — по порядку обхода, так что при
    // том же устройстве меню они те же. Изменилось — новая ревизия и сигнал.
    void peresobrat_menyu() {
        if (!start_.menyu) return;
        Menyu novoe = start_.menyu();
        std::string otpechatok;
        otpechatat(novoe, otpechatok);
        menyu_ = std::move(novoe);
        po_nomeru_.assign(1, nullptr);
        pronumerovat(menyu_);
        if (otpechatok == otpechatok_) return;
        otpechatok_ = std::move(otpechatok);
        ++reviziya_;
        if (bus_) sd_bus_emit_signal(bus_, kPutMenyu, kIfMenyu, "LayoutUpdated", "ui", reviziya_, 0);
    }
    static void otpechatat(const Menyu& m, std::string& o) {
        for (const PunktMenyu& p : m) {
            o += std::to_string(static_cast<int>(p.vid)) + (p.dostupen ? "+" : "-") +
                 (p.otmechen ? "*" : ".") + p.tekst + '\x1f';
            otpechatat(p.deti, o);
            o += '\x1e';
        }
    }
    void pronumerovat(const Menyu& m) {
        for (const PunktMenyu& p : m) {
            po_nomeru_.push_back(&p);
            pronumerovat(p.deti);
        }
    }
    int nomer(const PunktMenyu* p) const {
        for (size_t i = 1; i < po_nomeru_.size(); ++i)
            if (po_nomeru_[i] == p) return static_cast<int>(i);
        return -1;
    }
    const PunktMenyu* punkt(int id) const {
        return id > 0 && id < static_cast<int>(po_nomeru_.size()) ? po_nomeru_[static_cast<size_t>(id)]
                                                                  : nullptr;
    }
    const Menyu* deti(int id) const {
        if (id == 0) return &menyu_;
        const PunktMenyu* p = punkt(id);
        return p ? &p->deti : nullptr;
    }

    // Свойства пункта (id 0 — корень); imena не пуст — только эти.
    int svoystva(sd_bus_message* m, int id, const std::vector<std::string>& imena) const {
        auto nuzhno = [&](std::string_view imya) {
            return imena.empty() || std::find(imena.begin(), imena.end(), imya) != imena.end();
        };
        int r = sd_bus_message_open_container(m, 'a', "{sv}");
        auto dobavit = [&](const char* imya, const char* tip, auto znachenie) {
            if (r >= 0 && nuzhno(imya)) r = sd_bus_message_append(m, "{sv}", imya, tip, znachenie);
        };
        const PunktMenyu* p = punkt(id);
        if (!p) {
            dobavit("children-display", "s", "submenu");
        } else if (p->vid == Vid::RAZDELITEL) {
            dobavit("type", "s", "separator");
        } else {
            std::string tekst = podcherki_dbusmenu(p->tekst);
            dobavit("label", "s", tekst.c_str());
            if (!p->dostupen || p->vid == Vid::TEKST) dobavit("enabled", "b", 0);
            if (p->vid == Vid::GALOCHKA || p->vid == Vid::RADIO) {
                dobavit("toggle-type", "s", p->vid == Vid::GALOCHKA ? "checkmark" : "radio");
                dobavit("toggle-state", "i", p->otmechen ? 1 : 0);
            }
            if (p->vid == Vid::PODMENYU) dobavit("children-display", "s", "submenu");
        }
        if (r >= 0) r = sd_bus_message_close_container(m);
        return r;
    }

    static int chitat_imena(sd_bus_message* m, std::vector<std::string>& imena) {
        char** v = nullptr;
        int r = sd_bus_message_read_strv(m, &v);
        for (char** i = v; v && *i; ++i) {
            imena.emplace_back(*i);
            free(*i);
        }
        free(v);
        return r;
    }

    // (ia{sv}av) пункта и его детей до глубины glubina (-1 — все).
    int sloy(sd_bus_message* m, int id, int glubina, const std::vector<std::string>& imena) const {
        int r = sd_bus_message_open_container(m, 'r', "ia{sv}av");
        if (r >= 0) r = sd_bus_message_append(m, "i", id);
        if (r >= 0) r = svoystva(m, id, imena);
        if (r >= 0) r = sd_bus_message_open_container(m, 'a', "v");
        const Menyu* d = deti(id);
        if (d && glubina != 0) {
            for (const PunktMenyu& p : *d) {
                if (r < 0) break;
                r = sd_bus_message_open_container(m, 'v', "(ia{sv}av)");
                if (r >= 0) r = sloy(m, nomer(&p), glubina - 1, imena);
                if (r >= 0) r = sd_bus_message_close_container(m);
            }
        }
        if (r >= 0) r = sd_bus_message_close_container(m);
        if (r >= 0) r = sd_bus_message_close_container(m);
        return r;
    }

    static int get_layout(sd_bus_message* m, void* self, sd_bus_error* err) {
        auto* s = static_cast<SniTray*>(self);
        int id = 0, glubina = -1;
        std::vector<std::string> imena;
        if (int r = sd_bus_message_read(m, "ii", &id, &glubina); r < 0) return r;
        if (int r = chitat_imena(m, imena); r < 0) return r;
        if (id != 0 && !s->punkt(id))
            return sd_bus_error_set(err, "com.canonical.dbusmenu.Error.UnknownId", "нет такого пункта");
        sd_bus_message* otvet = nullptr;
        int r = sd_bus_message_new_method_return(m, &otvet);
        if (r >= 0) r = sd_bus_message_append(otvet, "u", s->reviziya_);
        if (r >= 0) r = s->sloy(otvet, id, glubina, imena);
        if (r >= 0) r = sd_bus_send(nullptr, otvet, nullptr);
        sd_bus_message_unref(otvet);
        return r;
    }

    static int get_group_properties(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* s = static_cast<SniTray*>(self);
        std::vector<int> ids;
        std::vector<std::string> imena;
        if (int r = chitat_nomera(m, ids); r < 0) return r;
        if (int r = chitat_imena(m, imena); r < 0) return r;
        sd_bus_message* otvet = nullptr;
        int r = sd_bus_message_new_method_return(m, &otvet);
        if (r >= 0) r = sd_bus_message_open_container(otvet, 'a', "(ia{sv})");
        for (int id : ids) {
            if (r < 0) break;
            if (id != 0 && !s->punkt(id)) continue;
            r = sd_bus_message_open_container(otvet, 'r', "ia{sv}");
            if (r >= 0) r = sd_bus_message_append(otvet, "i", id);
            if (r >= 0) r = s->svoystva(otvet, id, imena);
            if (r >= 0) r = sd_bus_message_close_container(otvet);
        }
        if (r >= 0) r = sd_bus_message_close_container(otvet);
        if (r >= 0) r = sd_bus_send(nullptr, otvet, nullptr);
        sd_bus_message_unref(otvet);
        return r;
    }

    static int get_property(sd_bus_message* m, void* self, sd_bus_error* err) {
        auto* s = static_cast<SniTray*>(self);
        int id = 0;
        const char* imya = nullptr;
        if (int r = sd_bus_message_read(m, "is", &id, &imya); r < 0) return r;
        const PunktMenyu* p = s->punkt(id);
        if (!p) return sd_bus_error_set(err, "com.canonical.dbusmenu.Error.UnknownId", "нет такого пункта");
        std::string_view imya_sv = imya ? imya : "";
        if (imya_sv == "label")
            return sd_bus_reply_method_return(m, "v", "s", podcherki_dbusmenu(p->tekst).c_str());
        if (imya_sv == "enabled")
            return sd_bus_reply_method_return(m, "v", "b", p->dostupen && p->vid != Vid::TEKST ? 1 : 0);
        if (imya_sv == "toggle-state") return sd_bus_reply_method_return(m, "v", "i", p->otmechen ? 1 : 0);
        return sd_bus_error_set(err, "com.canonical.dbusmenu.Error.UnknownProperty", "нет такого свойства");
    }

    static int chitat_nomera(sd_bus_message* m, std::vector<int>& ids) {
        const void* dannye = nullptr;
        size_t n = 0;
        int r = sd_bus_message_read_array(m, 'i', &dannye, &n);
        if (r < 0) return r;
        const int* v = static_cast<const int*>(dannye);
        ids.assign(v, v + n / sizeof(int));
        return 0;
    }

    // Щелчок по пункту: действие — в этом потоке (окна и панель действия сами
    // ставят в очередь окон); false — нет такого пункта.
    bool shchelchok(int id, std::string_view sobytie) {
        const PunktMenyu* p = punkt(id);
        if (!p) return false;
        if (sobytie == "clicked" && p->dostupen && p->vid != Vid::TEKST) vypolnit(p->deystvie);
        return true;
    }
    void vypolnit(std::function<void()> d) {
        if (!d) return;
        try {
            d();
        } catch (const std::exception& e) {
            log_error("Пункт меню значка:", e.what());
        }
        if (!stop_) peresobrat_menyu();
    }

    static int event(sd_bus_message* m, void* self, sd_bus_error* err) {
        auto* s = static_cast<SniTray*>(self);
        int id = 0;
        const char* sobytie = nullptr;
        if (int r = sd_bus_message_read(m, "is", &id, &sobytie); r < 0) return r;
        if (!s->punkt(id))
            return sd_bus_error_set(err, "com.canonical.dbusmenu.Error.UnknownId", "нет такого пункта");
        // Ответ — до действия: «Выход» не должен держать хозяина значка.
        int r = sd_bus_reply_method_return(m, "");
        s->shchelchok(id, sobytie ? sobytie : "");
        return r;
    }

    static int event_group(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* s = static_cast<SniTray*>(self);
        std::vector<std::pair<int, std::string>> sobytiya;
        int r = sd_bus_message_enter_container(m, 'a', "(isvu)");
        while (r >= 0 && sd_bus_message_enter_container(m, 'r', "isvu") > 0) {
            int id = 0;
            const char* sobytie = nullptr;
            r = sd_bus_message_read(m, "is", &id, &sobytie);
            if (r >= 0) r = sd_bus_message_skip(m, "vu");
            if (r >= 0) r = sd_bus_message_exit_container(m);
            if (r >= 0) sobytiya.emplace_back(id, sobytie ? sobytie : "");
        }
        if (r < 0) return r;
        sd_bus_message_exit_container(m);
        std::vector<int> oshibki;
        for (auto& [id, sobytie] : sobytiya)
            if (!s->punkt(id)) oshibki.push_back(id);
        sd_bus_message* otvet = nullptr;
        r = sd_bus_message_new_method_return(m, &otvet);
        if (r >= 0) r = sd_bus_message_append_array(otvet, 'i', oshibki.data(), oshibki.size() * sizeof(int));
        if (r >= 0) r = sd_bus_send(nullptr, otvet, nullptr);
        sd_bus_message_unref(otvet);
        // Номера меняются при пересборке: действия — по пунктам, найденным до неё.
        std::vector<std::function<void()>> deystviya;
        for (auto& [id, sobytie] : sobytiya) {
            const PunktMenyu* p = s->punkt(id);
            if (p && sobytie == "clicked" && p->dostupen && p->vid != Vid::TEKST)
                deystviya.push_back(p->deystvie);
        }
        for (auto& d : deystviya) s->vypolnit(d);
        return r;
    }

    static int about_to_show(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* s = static_cast<SniTray*>(self);
        unsigned bylo = s->reviziya_;
        s->peresobrat_menyu();
        return sd_bus_reply_method_return(m, "b", s->reviziya_ != bylo ? 1 : 0);
    }

    static int about_to_show_group(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* s = static_cast<SniTray*>(self);
        std::vector<int> ids;
        if (int r = chitat_nomera(m, ids); r < 0) return r;
        unsigned bylo = s->reviziya_;
        s->peresobrat_menyu();
        std::vector<int> nuzhno, oshibki;
        for (int id : ids) {
            if (id != 0 && !s->punkt(id))
                oshibki.push_back(id);
            else if (s->reviziya_ != bylo)
                nuzhno.push_back(id);
        }
        sd_bus_message* otvet = nullptr;
        int r = sd_bus_message_new_method_return(m, &otvet);
        if (r >= 0) r = sd_bus_message_append_array(otvet, 'i', nuzhno.data(), nuzhno.size() * sizeof(int));
        if (r >= 0) r = sd_bus_message_append_array(otvet, 'i', oshibki.data(), oshibki.size() * sizeof(int));
        if (r >= 0) r = sd_bus_send(nullptr, otvet, nullptr);
        sd_bus_message_unref(otvet);
        return r;
    }

    static int svoystvo_menyu(sd_bus*, const char*, const char*, const char* imya, sd_bus_message* otvet,
                              void*, sd_bus_error*) {
        std::string_view p = imya;
        if (p == "Version") return sd_bus_message_append(otvet, "u", 3u);
        if (p == "TextDirection") return sd_bus_message_append(otvet, "s", "ltr");
        if (p == "Status") return sd_bus_message_append(otvet, "s", "normal");
        return sd_bus_message_append(otvet, "as", 0);
    }

    std::function<std::unique_ptr<Tray>()> sozdat_zapasnoy_;
    std::unique_ptr<Tray> zapasnoy_;
    bool zapasnoy_aktiven_ = false;
    // Всё ниже — в потоке шины (start_ — до его запуска).
    TrayStart start_;
    int kartinka_ = 0;
    std::string podskazka_;
    Menyu menyu_;
    std::vector<const PunktMenyu*> po_nomeru_;
    std::string otpechatok_;
    unsigned reviziya_ = 0;
    bool skazano_sni_ = false, skazano_net_ = false;
    std::string imya_;
    sd_bus* bus_ = nullptr;
    sd_bus_slot *slot_znachka_ = nullptr, *slot_menyu_ = nullptr, *slot_nablyudatelya_ = nullptr;

    int efd_ = -1;
    std::thread potok_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::deque<std::function<void()>> ochered_;
};

}  // namespace

std::unique_ptr<Tray> make_tray(std::function<std::unique_ptr<Tray>()> zapasnoy) {
    return std::make_unique<SniTray>(std::move(zapasnoy));
}

}  // namespace lad::platform
