// Меню значка как данные: отметки размера, тексты из настроек, пункты,
// которых нет, и в каком потоке идут действия.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "tray/menu.h"
#include "tray/panel_fake.h"

namespace {

using lad::platform::Menyu;
using lad::platform::PunktMenyu;

const PunktMenyu* nayti(const Menyu& m, const std::string& tekst) {
    for (const auto& p : m) {
        if (p.tekst == tekst) return &p;
        if (const PunktMenyu* d = nayti(p.deti, tekst)) return d;
    }
    return nullptr;
}

using Panel = lad::test::PanelDlyaMenyu;

struct Stend {
    Stend() : cfg(std::filesystem::temp_directory_path() / "lad_tray_menu_config.json") {
        v.cfg = &cfg;
        v.panel = &panel;
        v.status = [this] { return status; };
        v.post_ui = [this](std::function<void()> f) { ochered.push_back(std::move(f)); };
        v.notify = [this](const std::string& t) { uvedomleniya.push_back(t); };
        v.save_config = [this] { ++sokhraneniy; };
        v.quit = [this] { ++vykhodov; };
    }
    void razobrat() {
        auto q = std::move(ochered);
        ochered.clear();
        for (auto& f : q) f();
    }
    lad::Config cfg;
    Panel panel;
    lad::TrayMenyuVhod v;
    std::string status = "готов";
    std::vector<std::function<void()>> ochered;
    std::vector<std::string> uvedomleniya;
    int sokhraneniy = 0, vykhodov = 0;
};

std::string otmechennyy_razmer(const Menyu& m) {
    std::string r;
    for (const auto& p : nayti(m, "Размер панели")->deti)
        if (p.otmechen) r += (r.empty() ? "" : ",") + p.tekst;
    return r;
}

TEST(TrayMenyu, RazmerOtmechenVPredelakhTrekhSotykh) {
    const std::pair<double, const char*> sluchai[] = {
        {0.8, ""}, {0.76, "Мелкая"}, {0.72, "Мелкая"}, {1.0, "Обычная"}, {1.7, "Очень крупная"}, {0.5, ""}};
    Stend s;
    for (auto [scale, ozhidaem] : sluchai) {
        s.cfg.set("panel_scale", scale);
        EXPECT_EQ(otmechennyy_razmer(lad::build_tray(s.v)), ozhidaem) << scale;
    }
}

TEST(TrayMenyu, TekstyBerutsyaPriKazhdoySborke) {
    Stend s;
    s.cfg.set("hotkey_window", "alt+1");
    EXPECT_NE(nayti(lad::build_tray(s.v), "Окно «текст → голос» (ALT+1)"), nullptr);
    s.cfg.set("hotkey_window", "ctrl+shift+w");
    s.status = "запись...";
    Menyu m = lad::build_tray(s.v);
    EXPECT_NE(nayti(m, "Окно «текст → голос» (CTRL+SHIFT+W)"), nullptr);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(m[0].tekst, "Статус: запись...");
    EXPECT_FALSE(m[0].dostupen);
    EXPECT_EQ(m.back().tekst, "Выход");
}

TEST(TrayMenyu, KanalTolkoSoSsylkoy) {
    Stend s;
    EXPECT_EQ(nayti(lad::build_tray(s.v), "Канал программы: новости и видео"), nullptr);
    std::optional<std::string> ssylka = "https://example.org/kanal";
    std::string otkryta;
    s.v.channel_link = [&] { return ssylka; };
    s.v.open_link = [&](const std::string& u, std::string*) {
        otkryta = u;
        return true;
    };
    Menyu m = lad::build_tray(s.v);
    const PunktMenyu* k = nayti(m, "Канал программы: новости и видео");
    ASSERT_NE(k, nullptr);
    k->deystvie();
    EXPECT_EQ(otkryta, "https://example.org/kanal");
    ssylka.reset();  // ссылка пропала между показом и щелчком
    k->deystvie();
    EXPECT_EQ(s.uvedomleniya,
              (std::vector<std::string>{"Ссылка на канал ещё не пришла с сервера. Попробуйте позже."}));
}

TEST(TrayMenyu, NevstroennyeOknaGovoryatObEtom) {
    Stend s;
    Menyu m = lad::build_tray(s.v);
    for (const char* t : {"Настройки…", "Помощь и отзыв", "Окно «текст → голос» (ALT+1)"}) {
        const PunktMenyu* p = nayti(m, t);
        ASSERT_NE(p, nullptr) << t;
        p->deystvie();
    }
    ASSERT_EQ(s.uvedomleniya.size(), 3u);
    for (const auto& u : s.uvedomleniya)
        EXPECT_NE(u.find("пока не встроено в эту сборку"), std::string::npos) << u;
    bool otkryto = false;
    s.v.open_settings = [&] { otkryto = true; };
    nayti(lad::build_tray(s.v), "Настройки…")->deystvie();
    EXPECT_TRUE(otkryto);
}

// Панель трогается только из очереди окон; размер сохраняется сразу, а
// пересборка — только у показанной панели.
TEST(TrayMenyu, PanelIRazmerCherezOcheredOkon) {
    Stend s;
    Menyu m = lad::build_tray(s.v);
    const PunktMenyu* pan = lad::platform::punkt_po_umolchaniyu(m);
    ASSERT_NE(pan, nullptr);
    EXPECT_EQ(pan->tekst, "Панель с кнопками (поверх окон)");
    EXPECT_FALSE(pan->otmechen);
    std::thread([&] { pan->deystvie(); }).join();
    EXPECT_FALSE(s.panel.vidna);  // ещё в очереди
    s.razobrat();
    EXPECT_TRUE(s.panel.vidna);
    EXPECT_EQ(s.panel.potok, std::this_thread::get_id());
    EXPECT_TRUE(lad::platform::punkt_po_umolchaniyu(lad::build_tray(s.v))->otmechen);

    nayti(lad::build_tray(s.v), "Крупная")->deystvie();
    EXPECT_DOUBLE_EQ(s.cfg.get_num("panel_scale"), 1.3);
    EXPECT_EQ(s.sokhraneniy, 1);
    s.razobrat();
    EXPECT_EQ(s.panel.peresobrana, 1);
    s.panel.vidna = false;
    nayti(lad::build_tray(s.v), "Мелкая")->deystvie();
    s.razobrat();
    EXPECT_EQ(s.panel.peresobrana, 1);
    EXPECT_DOUBLE_EQ(s.cfg.get_num("panel_scale"), 0.75);
}

TEST(TrayMenyu, SignalZapisiPereklyuchaetsyaISokhranyaetsya) {
    Stend s;
    s.cfg.set("beep", true);
    Menyu m = lad::build_tray(s.v);
    const PunktMenyu* b = nayti(m, "Звуковой сигнал записи");
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->otmechen);
    b->deystvie();
    EXPECT_FALSE(s.cfg.get_bool("beep", true));
    EXPECT_EQ(s.sokhraneniy, 1);
    EXPECT_FALSE(nayti(lad::build_tray(s.v), "Звуковой сигнал записи")->otmechen);
}

}  // namespace
