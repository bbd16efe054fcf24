// Значок XEmbed на своём Xvfb с настоящей областью уведомлений (trayer):
// встаёт в неё, щелчки доходят, меню открывается и «Выход» срабатывает.
#include <gtest/gtest.h>
// Xlib после gtest: его макрос None ломает заголовки gtest.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/log.h"
#include "delivery/x_sreda.h"
#include "tray/xembed.h"
#include "tray/znachok.h"
#include "ui/tk.h"

namespace {

using lad::platform::Menyu;
using lad::platform::PunktMenyu;

struct Stend {
    Stend()
        : trayer({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "120",
                  "--height", "26", "--SetDockType", "true"}) {
        lad::log_set_observer([this](const std::string& l) {
            std::lock_guard lock(mu);
            zhurnal.push_back(l);
        });
        tk = lad::ui::Tk::create();
        d = XOpenDisplay(nullptr);
        tray = lad::make_xembed_tray(*tk, [this](std::function<void()> f) {
            std::lock_guard lock(mu);
            ochered.push_back(std::move(f));
        });
    }
    ~Stend() {
        lad::log_set_observer(nullptr);
        if (d) XCloseDisplay(d);
    }
    void pump(int ms = 30) {
        for (int i = 0; i <= ms / 5; ++i) {
            std::vector<std::function<void()>> q;
            {
                std::lock_guard lock(mu);
                q.swap(ochered);
            }
            for (auto& f : q) f();
            tk->update();
            usleep(5000);
        }
    }
    bool zhdat(const std::function<bool()>& uslovie, double sekund = 30) {
        auto srok = std::chrono::steady_clock::now() + std::chrono::duration<double>(sekund);
        while (std::chrono::steady_clock::now() < srok) {
            if (uslovie()) return true;
            pump(20);
        }
        return uslovie();
    }
    bool v_zhurnale(const std::string& s) {
        std::lock_guard lock(mu);
        for (auto& l : zhurnal)
            if (l.find(s) != std::string::npos) return true;
        return false;
    }
    void shchelchok(int x, int y, unsigned knopka) {
        XTestFakeMotionEvent(d, -1, x, y, 0);
        XSync(d, False);
        pump(60);
        XTestFakeButtonEvent(d, knopka, True, 0);
        XSync(d, False);
        pump(30);
        XTestFakeButtonEvent(d, knopka, False, 0);
        XSync(d, False);
        pump(60);
    }
    int chislo(const std::vector<std::string>& s) { return std::atoi(tk->call(s).c_str()); }

    lad::test::XSreda x;
    lad::test::Protsess trayer;
    std::unique_ptr<lad::ui::Tk> tk;
    Display* d = nullptr;
    std::unique_ptr<lad::platform::Tray> tray;
    std::mutex mu;
    std::vector<std::function<void()>> ochered;
    std::vector<std::string> zhurnal;
};

TEST(XembedTray, VstayotVTreyIShchelchkiDokhodyat) {
    Stend s;
    std::atomic<int> paneli{0}, vykhodov{0};
    lad::platform::TrayStart st;
    st.id = "Ladoslov";
    for (lad::Icon i : {lad::Icon::IDLE, lad::Icon::REC, lad::Icon::BUSY, lad::Icon::SPEAK}) {
        auto img = lad::make_icon(lad::cvet_sostoyaniya(i), 22);
        st.kartinki.push_back({img.w, img.h, img.rgba});
    }
    st.podskazka = "Ладослов 1.7.2 · готов";
    st.menyu = [&] {
        Menyu m;
        PunktMenyu status;
        status.vid = PunktMenyu::Vid::TEKST;
        status.tekst = "Статус: готов";
        status.dostupen = false;
        m.push_back(status);
        PunktMenyu panel;
        panel.vid = PunktMenyu::Vid::GALOCHKA;
        panel.tekst = "Панель с кнопками (поверх окон)";
        panel.po_umolchaniyu = true;
        panel.deystvie = [&] { ++paneli; };
        m.push_back(panel);
        PunktMenyu vykhod;
        vykhod.tekst = "Выход";
        vykhod.deystvie = [&] { ++vykhodov; };
        m.push_back(vykhod);
        return m;
    };
    // Пуск из чужого потока: работа уходит в очередь окон.
    std::thread([&] { s.tray->start(st); }).join();
    ASSERT_TRUE(s.zhdat([&] {
        std::string r;
        return s.tk->try_call({".lad_tray", "docked"}, &r) && r == "1";
    })) << "значок не встал в trayer";
    ASSERT_TRUE(s.zhdat([&] { return s.v_zhurnale("Значок в трее: XEmbed"); }));

    std::istringstream bbox(s.tk->call({".lad_tray", "bbox"}));
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bbox >> x0 >> y0 >> x1 >> y1;
    ASSERT_GT(x1, x0);
    const int cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;

    std::thread([&] { s.tray->set_kartinka(2); }).join();
    s.pump();
    EXPECT_EQ(s.tk->call({".lad_tray", "cget", "-image"}), "lad_tray_2");

    s.shchelchok(cx, cy, 1);
    EXPECT_TRUE(s.zhdat([&] { return paneli == 1; }, 10));

    // Esc закрывает меню, даже когда фокус у другого окна.
    s.tk->call({"toplevel", ".drugoe"});
    s.tk->call({"wm", "geometry", ".drugoe", "200x100+10+10"});
    s.pump(100);
    s.shchelchok(cx, cy, 3);
    ASSERT_TRUE(s.zhdat([&] { return s.tk->call({"winfo", "ismapped", ".lad_tray_m"}) == "1"; }, 10));
    KeyCode esc = XKeysymToKeycode(s.d, XK_Escape);
    XSetInputFocus(s.d, PointerRoot, RevertToPointerRoot, CurrentTime);
    XTestFakeKeyEvent(s.d, esc, True, 0);
    XSync(s.d, False);
    EXPECT_TRUE(s.zhdat([&] { return s.tk->call({"winfo", "ismapped", ".lad_tray_m"}) == "0"; }, 10));
    XTestFakeKeyEvent(s.d, esc, False, 0);
    XSync(s.d, False);
    s.pump(100);
    EXPECT_EQ(vykhodov, 0);

    s.shchelchok(cx, cy, 3);
    ASSERT_TRUE(s.zhdat([&] { return s.tk->call({"winfo", "ismapped", ".lad_tray_m"}) == "1"; }, 10));
    EXPECT_EQ(s.tk->call({".lad_tray_m", "entrycget", "0", "-state"}), "disabled");
    const int mx = s.chislo({"winfo", "rootx", ".lad_tray_m"}) + 20;
    const int my =
        s.chislo({"winfo", "rooty", ".lad_tray_m"}) + s.chislo({".lad_tray_m", "yposition", "2"}) + 6;
    s.shchelchok(mx, my, 1);
    EXPECT_TRUE(s.zhdat([&] { return vykhodov == 1; }, 10));
    EXPECT_EQ(paneli, 1);

    s.tray->uvedomit("Ладослов", "a < b & c");
    s.pump();
    EXPECT_EQ(s.tk->call({".lad_tray_note.f.t", "cget", "-text"}), "a < b & c");
    s.tray->stop();
    s.pump();
    EXPECT_EQ(s.tk->call({"winfo", "exists", ".lad_tray"}), "0");
}

}  // namespace
