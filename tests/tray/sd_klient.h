// Хозяин значка на шине сеанса для проверок: читает свойства
// StatusNotifierItem и меню dbusmenu, щёлкает по пунктам. Своё соединение, в
// потоке проверки.
#pragma once

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

namespace lad::test {

// Пункт меню, каким его видит хозяин значка.
struct Uzel {
    int id = -1;
    std::string label, type;
    bool enabled = true;
    int toggle = -1;
    std::vector<Uzel> deti;
};

inline int chitat_uzel(sd_bus_message* m, Uzel& u) {
    int r = sd_bus_message_enter_container(m, 'r', "ia{sv}av");
    if (r >= 0) r = sd_bus_message_read(m, "i", &u.id);
    if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "{sv}");
    while (r >= 0 && sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* k = nullptr;
        const char* sig = nullptr;
        sd_bus_message_read(m, "s", &k);
        sd_bus_message_peek_type(m, nullptr, &sig);
        std::string klyuch = k, s = sig;
        sd_bus_message_enter_container(m, 'v', sig);
        if (s == "s") {
            const char* v = nullptr;
            sd_bus_message_read(m, "s", &v);
            if (klyuch == "label") u.label = v;
            if (klyuch == "type") u.type = v;
        } else if (s == "b") {
            int v = 0;
            sd_bus_message_read(m, "b", &v);
            if (klyuch == "enabled") u.enabled = v;
        } else if (s == "i") {
            int v = 0;
            sd_bus_message_read(m, "i", &v);
            if (klyuch == "toggle-state") u.toggle = v;
        }
        sd_bus_message_exit_container(m);
        r = sd_bus_message_exit_container(m);
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);
    if (r >= 0) r = sd_bus_message_enter_container(m, 'a', "v");
    while (r >= 0 && sd_bus_message_enter_container(m, 'v', "(ia{sv}av)") > 0) {
        u.deti.emplace_back();
        r = chitat_uzel(m, u.deti.back());
        if (r >= 0) r = sd_bus_message_exit_container(m);
    }
    if (r >= 0) r = sd_bus_message_exit_container(m);
    if (r >= 0) r = sd_bus_message_exit_container(m);
    return r;
}

inline const Uzel* nayti(const Uzel& u, const std::string& label) {
    if (u.label == label) return &u;
    for (const Uzel& d : u.deti)
        if (const Uzel* n = nayti(d, label)) return n;
    return nullptr;
}

// Клиент шины со стороны хозяина значка (в потоке проверки).
class Khozyain {
  public:
    explicit Khozyain(std::string imya) : imya_(std::move(imya)) { sd_bus_open_user(&bus_); }
    ~Khozyain() { sd_bus_flush_close_unref(bus_); }

    // IconPixmap: (w, h, ARGB) по размерам.
    std::vector<std::tuple<int, int, std::vector<std::uint8_t>>> kartinki() {
        std::vector<std::tuple<int, int, std::vector<std::uint8_t>>> v;
        sd_bus_message* m = nullptr;
        if (sd_bus_get_property(bus_, imya_.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                "IconPixmap", nullptr, &m, "a(iiay)") < 0)
            return v;
        sd_bus_message_enter_container(m, 'a', "(iiay)");
        while (sd_bus_message_enter_container(m, 'r', "iiay") > 0) {
            int w = 0, h = 0;
            const void* d = nullptr;
            size_t n = 0;
            sd_bus_message_read(m, "ii", &w, &h);
            sd_bus_message_read_array(m, 'y', &d, &n);
            auto* b = static_cast<const std::uint8_t*>(d);
            v.emplace_back(w, h, std::vector<std::uint8_t>(b, b + n));
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_unref(m);
        return v;
    }
    std::string podskazka() {
        sd_bus_message* m = nullptr;
        std::string t;
        if (sd_bus_get_property(bus_, imya_.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                "ToolTip", nullptr, &m, "(sa(iiay)ss)") < 0)
            return t;
        const char *ikonka = nullptr, *zagolovok = nullptr;
        sd_bus_message_enter_container(m, 'r', "sa(iiay)ss");
        sd_bus_message_read(m, "s", &ikonka);
        sd_bus_message_skip(m, "a(iiay)");
        sd_bus_message_read(m, "s", &zagolovok);
        t = zagolovok ? zagolovok : "";
        sd_bus_message_unref(m);
        return t;
    }
    std::string stroka(const char* imya) {
        char* v = nullptr;
        std::string t;
        if (sd_bus_get_property_string(bus_, imya_.c_str(), "/StatusNotifierItem",
                                       "org.kde.StatusNotifierItem", imya, nullptr, &v) >= 0)
            t = v;
        free(v);
        return t;
    }
    bool aktivirovat() {
        return sd_bus_call_method(bus_, imya_.c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                  "Activate", nullptr, nullptr, "ii", 0, 0) >= 0;
    }
    // Меню целиком и его ревизия.
    Uzel menyu(unsigned* reviziya = nullptr) {
        Uzel u;
        sd_bus_message* m = nullptr;
        bool ok = sd_bus_call_method(bus_, imya_.c_str(), "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                     nullptr, &m, "iias", 0, -1, 0) >= 0;
        unsigned rev = 0;
        if (ok && sd_bus_message_read(m, "u", &rev) >= 0) chitat_uzel(m, u);
        if (reviziya) *reviziya = rev;
        sd_bus_message_unref(m);
        return u;
    }
    bool shchelknut(int id) {
        return sd_bus_call_method(bus_, imya_.c_str(), "/MenuBar", "com.canonical.dbusmenu", "Event", nullptr,
                                  nullptr, "isvu", id, "clicked", "s", "", 0u) >= 0;
    }
    // Имена свойств пункта id из GetGroupProperties с отбором imena.
    std::vector<std::string> imena_svoystv(int id, const std::vector<std::string>& imena) {
        std::vector<std::string> klyuchi;
        sd_bus_message *zapros = nullptr, *m = nullptr;
        std::vector<const char*> v;
        for (auto& i : imena) v.push_back(i.c_str());
        v.push_back(nullptr);
        sd_bus_message_new_method_call(bus_, &zapros, imya_.c_str(), "/MenuBar", "com.canonical.dbusmenu",
                                       "GetGroupProperties");
        sd_bus_message_append_array(zapros, 'i', &id, sizeof id);
        sd_bus_message_append_strv(zapros, const_cast<char**>(v.data()));
        if (sd_bus_call(bus_, zapros, 0, nullptr, &m) >= 0) {
            sd_bus_message_enter_container(m, 'a', "(ia{sv})");
            while (sd_bus_message_enter_container(m, 'r', "ia{sv}") > 0) {
                int i = 0;
                sd_bus_message_read(m, "i", &i);
                sd_bus_message_enter_container(m, 'a', "{sv}");
                while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                    const char* k = nullptr;
                    sd_bus_message_read(m, "s", &k);
                    klyuchi.emplace_back(k);
                    sd_bus_message_skip(m, "v");
                    sd_bus_message_exit_container(m);
                }
                sd_bus_message_exit_container(m);
                sd_bus_message_exit_container(m);
            }
        }
        sd_bus_message_unref(zapros);
        sd_bus_message_unref(m);
        return klyuchi;
    }
    bool pered_pokazom() {
        sd_bus_message* m = nullptr;
        int nuzhno = 0;
        bool ok = sd_bus_call_method(bus_, imya_.c_str(), "/MenuBar", "com.canonical.dbusmenu", "AboutToShow",
                                     nullptr, &m, "i", 0) >= 0 &&
                  sd_bus_message_read(m, "b", &nuzhno) >= 0;
        sd_bus_message_unref(m);
        return ok && nuzhno;
    }

  private:
    std::string imya_;
    sd_bus* bus_ = nullptr;
};

}  // namespace lad::test
