// Стенд проверок вида: свой Xvfb с заданным dpi, настоящий Tk, шрифты из
// сборки, мышь через XTest и точки экрана через XGetImage.
#pragma once

#include <gtest/gtest.h>
// Xlib после gtest: его макрос None ломает заголовки gtest.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "delivery/x_sreda.h"
#include "platform/shrifty.h"
#include "platform/system.h"
#include "ui/tk.h"
#include "ui/vid/png.h"
#include "ui/vid/vid.h"

namespace lad::test {

inline std::filesystem::path papka_programmy() {
    return std::filesystem::path(LAD_BINARY_DIR) / "app";
}

// Окружение вида, как его даёт сборка программы: настоящий экран и
// регистрация шрифтов слоя платформы.
inline vid::Okruzhenie okruzhenie_programmy(std::filesystem::path shrifty) {
    static std::unique_ptr<platform::Shrifty> sh = platform::make_shrifty();
    vid::Okruzhenie o;
    o.ekran = [] {
        auto s = platform::screen_size();
        return vid::Ekran{s.width_mm, s.width_px};
    };
    o.zaregistrirovat_shrifty = [](const std::vector<std::filesystem::path>& f) { sh->zaregistrirovat(f); };
    o.papka_shriftov = std::move(shrifty);
    o.papka_znachkov = papka_programmy() / "znachki";
    return o;
}

inline vid::Cvet cvet_iz(const std::string& hex) {
    return vid::razobrat_cvet(hex).value();
}

inline int rasstoyanie(vid::Cvet a, vid::Cvet b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

class StendVida {
  public:
    explicit StendVida(int dpi = 96, std::filesystem::path shrifty = papka_programmy() / "shrifty")
        : x_(false, dpi) {
        tk = ui::Tk::create();
        d = XOpenDisplay(nullptr);
        vid::zadat_okruzhenie(okruzhenie_programmy(std::move(shrifty)));
        tk->call({"wm", "geometry", ".", "+0+0"});
        tk->call({".", "configure", "-bg", vid::C.at("fon")});
    }
    ~StendVida() {
        if (d) XCloseDisplay(d);
    }

    void pump(int ms = 50) {
        for (int i = 0; i < ms / 5; ++i) {
            tk->update();
            usleep(5000);
        }
        tk->update();
    }
    int chislo(const std::vector<std::string>& slova) { return std::atoi(tk->call(slova).c_str()); }

    // Точка виджета на экране (x, y — от его левого верхнего угла).
    vid::Cvet tochka(const std::string& w, int x, int y) {
        const int rx = chislo({"winfo", "rootx", w}) + x, ry = chislo({"winfo", "rooty", w}) + y;
        XImage* im = XGetImage(d, DefaultRootWindow(d), rx, ry, 1, 1, AllPlanes, ZPixmap);
        if (!im) return {};
        unsigned long px = XGetPixel(im, 0, 0);
        XDestroyImage(im);
        return {static_cast<std::uint8_t>(px >> 16), static_cast<std::uint8_t>(px >> 8),
                static_cast<std::uint8_t>(px)};
    }
    // Ждёт условия, разбирая события Tk (на занятой машине они идут не сразу).
    bool zhdat(const std::function<bool()>& uslovie, double sekund = 10) {
        return dozhdatsya(
            [&] {
                tk->update();
                return uslovie();
            },
            sekund);
    }
    // Ждёт, пока виджет ляжет на экран своим размером.
    void zhdat_pokaza(const std::string& w) {
        zhdat([&] { return tk->call({"winfo", "viewable", w}) == "1" && chislo({"winfo", "width", w}) > 1; });
        pump(30);
    }
    // Ждёт, пока точка станет цвета hex (события мыши доходят не сразу);
    // возвращает последний увиденный цвет.
    std::string zhdat_cvet(const std::string& w, int x, int y, const std::string& hex, double sekund = 5) {
        std::string c;
        dozhdatsya(
            [&] {
                tk->update();
                c = vid::hex(tochka(w, x, y));
                return c == hex;
            },
            sekund);
        return c;
    }
    // Снимок виджета в PNG (при неудаче проверки); возвращает путь.
    std::string snimok(const std::string& w, const std::string& imya) {
        const int rx = chislo({"winfo", "rootx", w}), ry = chislo({"winfo", "rooty", w});
        const int ww = std::max(1, chislo({"winfo", "width", w})),
                  hh = std::max(1, chislo({"winfo", "height", w}));
        XImage* im = XGetImage(d, DefaultRootWindow(d), rx, ry, ww, hh, AllPlanes, ZPixmap);
        if (!im) return "(нет снимка)";
        vid::Izobrazhenie img(ww, hh);
        for (int y = 0; y < hh; ++y)
            for (int x = 0; x < ww; ++x) {
                unsigned long px = XGetPixel(im, x, y);
                auto* q = &img.rgba[(static_cast<size_t>(y) * ww + x) * 4];
                q[0] = px >> 16, q[1] = px >> 8, q[2] = px, q[3] = 255;
            }
        XDestroyImage(im);
        const char* tmp = std::getenv("LAD_TEST_TMP");
        std::filesystem::path put = std::filesystem::path(tmp ? tmp : "/tmp") / (imya + ".png");
        vid::zapisat_png(put, img);
        return put.string();
    }

    void mysh(const std::string& w, int x, int y) {
        XTestFakeMotionEvent(d, -1, chislo({"winfo", "rootx", w}) + x, chislo({"winfo", "rooty", w}) + y, 0);
        XSync(d, False);
        pump(30);
    }
    void knopka_myshi(unsigned b, bool vniz) {
        XTestFakeButtonEvent(d, b, vniz ? True : False, 0);
        XSync(d, False);
        pump(30);
    }
    void shchelchok(const std::string& w, int x, int y) {
        mysh(w, x, y);
        knopka_myshi(1, true);
        knopka_myshi(1, false);
    }

    XSreda x_;
    std::unique_ptr<ui::Tk> tk;
    Display* d = nullptr;
};

}  // namespace lad::test
