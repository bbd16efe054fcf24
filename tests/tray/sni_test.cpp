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
#include "tray/sd_klient.h"
#include "tray/sd_shina.h"
#include "tray/znachok.h"

namespace {

using lad::test::dozhdatsya;

using lad::test::Khozyain;
using lad::test::nayti;
using lad::test::Uzel;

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
    // Хозяин спрашивает только нужные свойства — только их и получает.
    EXPECT_EQ(k.imena_svoystv(panel->id, {"label"}), std::vector<std::string>{"label"});
    EXPECT_EQ(k.imena_svoystv(panel->id, {}).size(), 3u);  // label, toggle-type, toggle-state
    ASSERT_TRUE(k.shchelknut(panel->id));
    ASSERT_TRUE(dozhdatsya([&] { return st.razobrat() > 0; }, 20));
    EXPECT_TRUE(st.panel.vidna);
    EXPECT_EQ(st.panel.potok, std::this_thread::get_id());
    // Номера пунктов те же, галочка — новая (номер запомнен до того, как
    // прежнее дерево меню заменено новым).
    const auto panel_id = panel->id;
    k.pered_pokazom();
    m = k.menyu();
    EXPECT_EQ(nayti(m, "Панель с кнопками (поверх окон)")->id, panel_id);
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
