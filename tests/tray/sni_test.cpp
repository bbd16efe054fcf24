// Значок StatusNotifierItem на своей шине: регистрация у поддельного
// наблюдателя (и снова после его перезапуска), картинки и подсказка, меню
// dbusmenu с настоящим меню программы, запасной значок без наблюдателя.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <mutex>

#include "core/log.h"
#include "platform/fake/tray_fake.h"
#include "platform/tray.h"
#include "tray/menu.h"
#include "tray/panel_fake.h"
#include "tray/sd_shina.h"
#include "tray/znachok.h"

namespace {

using lad::test::dozhdatsya;

// Пункт меню, каким его видит хозяин значка.
struct Uzel {
    int id = -1;
    std::string label, type;
    bool enabled = true;
    int toggle = -1;
    std::vector<Uzel> deti;
};

int chitat_uzel(sd_bus_message* m, Uzel& u) {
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

const Uzel* nayti(const Uzel& u, const std::string& label) {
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

using Panel = lad::test::PanelDlyaMenyu;

// Значок с настоящим меню программы; поток проверки — «поток окон».
struct Stend {
    Stend()
        : cfg(std::filesystem::temp_directory_path() / ("lad_sni_" + std::to_string(getpid()) + ".json")) {
        lad::log_set_observer([this](const std::string& s) {
            std::lock_guard lock(mu);
            zhurnal.push_back(s);
        });
        v.cfg = &cfg;
        v.panel = &panel;
        v.status = [this] {
            std::lock_guard lock(mu);
            return status;
        };
        v.post_ui = [this](std::function<void()> f) {
            std::lock_guard lock(mu);
            ochered.push_back(std::move(f));
        };
        v.notify = [](const std::string&) {};
        v.save_config = [this] { ++sokhraneniy; };
        v.quit = [this] {
            ++vykhodov;
            znachok->stop();  // как у контроллера: из потока меню
        };
        for (lad::Icon i : {lad::Icon::IDLE, lad::Icon::REC, lad::Icon::BUSY, lad::Icon::SPEAK}) {
            auto img =
                lad::make_icon(lad::cvet_sostoyaniya(i), 22, "", std::filesystem::temp_directory_path());
            s.kartinki.push_back({img.w, img.h, std::move(img.rgba)});
        }
        s.id = "Ladoslov";
        s.zagolovok = "Ладослов";
        s.podskazka = "Ладослов 1 · готов";
        s.menyu = [m = v] { return lad::build_tray(m); };
    }
    ~Stend() {
        znachok.reset();
        lad::log_set_observer(nullptr);
    }
    void zapustit(std::function<std::unique_ptr<lad::platform::Tray>()> zapasnoy = nullptr) {
        znachok = lad::platform::make_tray(std::move(zapasnoy));
        znachok->start(s);
    }
    // Значок у наблюдателя n: запущен и зарегистрирован.
    bool zapustit_u(lad::test::Nablyudatel& n) {
        zapustit();
        return n.gotov() && dozhdatsya([&] { return !n.registracii().empty(); }, 20);
    }
    // Разбирает очередь окон в потоке проверки.
    int razobrat() {
        std::deque<std::function<void()>> q;
        {
            std::lock_guard lock(mu);
            q.swap(ochered);
        }
        for (auto& f : q) f();
        return static_cast<int>(q.size());
    }
    bool v_zhurnale(const std::string& stroka) {
        std::lock_guard lock(mu);
        for (auto& z : zhurnal)
            if (z.find(stroka) != std::string::npos) return true;
        return false;
    }
    std::string imya() const { return "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1"; }

    lad::test::SvoyaShina shina;
    lad::Config cfg;
    Panel panel;
    lad::TrayMenyuVhod v;
    lad::platform::TrayStart s;
    std::mutex mu;
    std::string status = "готов";
    std::deque<std::function<void()>> ochered;
    std::vector<std::string> zhurnal;
    std::atomic<int> sokhraneniy{0}, vykhodov{0};
    std::unique_ptr<lad::platform::Tray> znachok;
};

TEST(Sni, RegistriruetsyaISnovaPoslePerezapuskaNablyudatelya) {
    Stend st;
    ASSERT_TRUE(st.shina.gotova());
    auto n = std::make_unique<lad::test::Nablyudatel>();
    ASSERT_TRUE(n->gotov());
    st.zapustit();
    ASSERT_TRUE(dozhdatsya([&] { return n->registracii().size() == 1; }, 20));
    EXPECT_EQ(n->registracii()[0], st.imya());
    EXPECT_TRUE(dozhdatsya([&] { return st.v_zhurnale("Значок в трее: StatusNotifierItem"); }, 20));
    Khozyain k(st.imya());
    EXPECT_EQ(k.stroka("Id"), "Ladoslov");
    EXPECT_EQ(k.stroka("Title"), "Ладослов");
    n.reset();
    n = std::make_unique<lad::test::Nablyudatel>();
    ASSERT_TRUE(n->gotov());
    EXPECT_TRUE(dozhdatsya([&] { return n->registracii().size() == 1; }, 20));
}

TEST(Sni, KartinkaIPodskazkaSledujutZaSostoyaniem) {
    Stend st;
    lad::test::Nablyudatel n;
    ASSERT_TRUE(st.zapustit_u(n));
    Khozyain k(st.imya());
    for (lad::Icon i : {lad::Icon::REC, lad::Icon::BUSY, lad::Icon::SPEAK, lad::Icon::IDLE}) {
        int bylo = n.novyh_znachkov();
        st.znachok->set_kartinka(static_cast<int>(i));
        ASSERT_TRUE(dozhdatsya([&] { return n.novyh_znachkov() > bylo; }, 20));
        auto v = k.kartinki();
        ASSERT_EQ(v.size(), 1u);
        auto& [w, h, argb] = v[0];
        ASSERT_EQ(argb.size(), static_cast<size_t>(w * h * 4));
        // Точка состояния: A, R, G, B — сетевой порядок байтов.
        const std::uint8_t* p =
            &argb[(static_cast<size_t>(0.28 * h) * w + static_cast<size_t>(0.64 * w)) * 4];
        lad::vid::Cvet c = lad::cvet_sostoyaniya(i);
        EXPECT_GE(p[0], 240);
        EXPECT_NEAR(p[1], c.r, 30);
        EXPECT_NEAR(p[2], c.g, 30);
        EXPECT_NEAR(p[3], c.b, 30);
    }
    st.znachok->set_podskazka("Ладослов 1 · запись");
    EXPECT_TRUE(dozhdatsya([&] { return k.podskazka() == "Ладослов 1 · запись"; }, 20));
}

TEST(Sni, MenyuPoShine) {
    Stend st;
    lad::test::Nablyudatel n;
    ASSERT_TRUE(st.zapustit_u(n));
    Khozyain k(st.imya());
    // Подчёркивание в статусе — «__»: одно dbusmenu съел бы как метку клавиши.
    {
        std::lock_guard lock(st.mu);
        st.status = "модель small_ru";
    }
    unsigned rev0 = 0, rev1 = 0;
    k.menyu(&rev0);
    EXPECT_TRUE(k.pered_pokazom());
    Uzel m = k.menyu(&rev1);
    EXPECT_GT(rev1, rev0);
    const Uzel* stroka = nayti(m, "Статус: модель small__ru");
    ASSERT_NE(stroka, nullptr);
    EXPECT_FALSE(stroka->enabled);
    ASSERT_FALSE(m.deti.empty());
    EXPECT_EQ(m.deti[1].type, "separator");

    // Пункт панели: переключение — только в потоке окон.
    const Uzel* panel = nayti(m, "Панель с кнопками (поверх окон)");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->toggle, 0);
    ASSERT_TRUE(k.shchelknut(panel->id));
    ASSERT_TRUE(dozhdatsya([&] { return st.razobrat() > 0; }, 20));
    EXPECT_TRUE(st.panel.vidna);
    EXPECT_EQ(st.panel.potok, std::this_thread::get_id());
    // Номера пунктов те же, галочка — новая.
    k.pered_pokazom();
    m = k.menyu();
    EXPECT_EQ(nayti(m, "Панель с кнопками (поверх окон)")->id, panel->id);
    EXPECT_EQ(nayti(m, "Панель с кнопками (поверх окон)")->toggle, 1);

    // Размер: panel_scale сохранён, показанная панель пересобрана через очередь окон.
    const Uzel* krupnaya = nayti(m, "Крупная");
    ASSERT_NE(krupnaya, nullptr);
    ASSERT_TRUE(k.shchelknut(krupnaya->id));
    ASSERT_TRUE(dozhdatsya([&] { return st.razobrat() > 0; }, 20));
    EXPECT_DOUBLE_EQ(st.cfg.get_num("panel_scale", 0), 1.3);
    EXPECT_EQ(st.panel.peresobrana, 1);
    EXPECT_EQ(nayti(k.menyu(), "Крупная")->toggle, 1);

    // Звуковой сигнал: переключён и сохранён в потоке значка.
    bool beep = st.cfg.get_bool("beep", true);
    int sokhr = st.sokhraneniy;
    ASSERT_TRUE(k.shchelknut(nayti(m, "Звуковой сигнал записи")->id));
    EXPECT_TRUE(dozhdatsya([&] { return st.sokhraneniy > sokhr; }, 20));
    EXPECT_EQ(st.cfg.get_bool("beep", true), !beep);

    // Щелчок по значку — пункт по умолчанию (панель).
    ASSERT_TRUE(k.aktivirovat());
    ASSERT_TRUE(dozhdatsya([&] { return st.razobrat() > 0; }, 20));
    EXPECT_FALSE(st.panel.vidna);
}

TEST(Sni, VykhodIzMenyuNeZavisaet) {
    Stend st;
    lad::test::Nablyudatel n;
    ASSERT_TRUE(st.zapustit_u(n));
    Khozyain k(st.imya());
    const Uzel* vykhod = nullptr;
    Uzel m = k.menyu();
    vykhod = nayti(m, "Выход");
    ASSERT_NE(vykhod, nullptr);
    ASSERT_TRUE(k.shchelknut(vykhod->id));
    ASSERT_TRUE(dozhdatsya([&] { return st.vykhodov == 1; }, 20));
    // Значок ушёл с шины: его имени больше нет.
    EXPECT_TRUE(dozhdatsya([&] { return k.stroka("Id").empty(); }, 20));
    st.znachok.reset();  // остановленный из своего потока значок разбирается
}

TEST(Sni, BezNablyudatelyaZapasnoyZnachok) {
    Stend st;
    ASSERT_TRUE(st.shina.gotova());
    lad::platform::FakeTray* zapasnoy = nullptr;
    st.zapustit([&]() -> std::unique_ptr<lad::platform::Tray> {
        auto z = std::make_unique<lad::platform::FakeTray>();
        zapasnoy = z.get();
        return z;
    });
    ASSERT_TRUE(dozhdatsya([&] { return zapasnoy && zapasnoy->zapushchen(); }, 20));
    st.znachok->set_kartinka(2);
    st.znachok->uvedomit("Ладослов", "текст");
    EXPECT_TRUE(
        dozhdatsya([&] { return zapasnoy->kartinka() == 2 && zapasnoy->uvedomleniya().size() == 1; }, 20));
    // Наблюдатель пришёл позже: значок переходит на StatusNotifierItem.
    lad::test::Nablyudatel n;
    ASSERT_TRUE(dozhdatsya([&] { return !n.registracii().empty(); }, 20));
    EXPECT_TRUE(dozhdatsya([&] { return zapasnoy->ostanovlen(); }, 20));
    EXPECT_TRUE(dozhdatsya([&] { return st.v_zhurnale("Значок в трее: StatusNotifierItem"); }, 20));
}

TEST(Sni, BezShinyIBezZapasnogo) {
    Stend st;
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lad-bus", 1);
    st.zapustit();
    EXPECT_TRUE(
        dozhdatsya([&] { return st.v_zhurnale("Значок в трее не показан: нет области уведомлений"); }, 20));
    st.znachok->set_kartinka(1);  // не падает
}

}  // namespace
