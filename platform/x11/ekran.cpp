// Экран на X11: XGetImage корня по прямоугольнику, заранее обрезанному по
// корню (за краем — BadMatch), точки — по маскам визуала. Ширина главного
// монитора — из XRRGetMonitors. Соединение своё у каждого потока: Xlib
// между потоками делит одно соединение только под замком.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <bit>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "platform/ekran.h"
#include "platform/x11/oshibki_x.h"

namespace lad::platform {
namespace {

// Канал по маске визуала в 0…255.
std::uint8_t kanal(unsigned long pixel, unsigned long maska) {
    if (!maska) return 0;
    int sdvig = std::countr_zero(maska);
    unsigned long v = (pixel & maska) >> sdvig;
    unsigned long max = maska >> sdvig;
    return static_cast<std::uint8_t>(max == 255 ? v : v * 255 / max);
}

class X11Ekran final : public Ekran {
  public:
    ~X11Ekran() override {
        for (auto& [id, d] : displei_) x11::zakryt_svoy_displey(d);
    }

    RabochiyStol virtual_desktop() override {
        Display* d = displey_potoka();
        if (!d) return {};
        Screen* s = DefaultScreenOfDisplay(d);
        return {0, 0, WidthOfScreen(s), HeightOfScreen(s)};
    }

    int primary_width() override {
        Display* d = displey_potoka();
        if (!d) return 0;
        int n = 0;
        XRRMonitorInfo* m = XRRGetMonitors(d, DefaultRootWindow(d), True, &n);
        int w = 0;
        if (m) {
            // Главный, иначе тот, что в точке (0, 0); у Xvfb единственный
            // монитор без признака главного.
            for (int i = 0; i < n && !w; ++i)
                if (m[i].primary) w = m[i].width;
            for (int i = 0; i < n && !w; ++i)
                if (m[i].x == 0 && m[i].y == 0) w = m[i].width;
            XRRFreeMonitors(m);
        }
        if (!w) w = WidthOfScreen(DefaultScreenOfDisplay(d));
        return w;
    }

    Kartinka capture(const OblastEkrana& r) override {
        Display* d = displey_potoka();
        if (!d) throw OshibkaSnimka("нет связи с X-сервером");
        Screen* s = DefaultScreenOfDisplay(d);
        int x0 = std::max(r.left, 0), y0 = std::max(r.top, 0);
        int x1 = std::min(r.right, WidthOfScreen(s)), y1 = std::min(r.bottom, HeightOfScreen(s));
        if (x1 <= x0 || y1 <= y0) throw OshibkaSnimka("область вне экрана");
        x11::sbrosit_oshibku(d);
        XImage* img = XGetImage(d, DefaultRootWindow(d), x0, y0, static_cast<unsigned>(x1 - x0),
                                static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
        int err = x11::proverit_oshibku(d);
        if (!img || err) {
            if (img) XDestroyImage(img);
            throw OshibkaSnimka("снимок экрана не получился (ошибка X " + std::to_string(err) + ")");
        }
        Visual* v = DefaultVisualOfScreen(s);
        Kartinka k(x1 - x0, y1 - y0);
        bool bystro = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && v->red_mask == 0xff0000 &&
                      v->green_mask == 0xff00 && v->blue_mask == 0xff;
        for (int y = 0; y < k.h; ++y) {
            std::uint8_t* p = k.px(0, y);
            if (bystro) {
                const auto* row = reinterpret_cast<const std::uint8_t*>(img->data + y * img->bytes_per_line);
                for (int x = 0; x < k.w; ++x, p += 3) {
                    p[0] = row[x * 4 + 2];
                    p[1] = row[x * 4 + 1];
                    p[2] = row[x * 4];
                }
            } else {
                for (int x = 0; x < k.w; ++x, p += 3) {
                    unsigned long px = XGetPixel(img, x, y);
                    p[0] = kanal(px, v->red_mask);
                    p[1] = kanal(px, v->green_mask);
                    p[2] = kanal(px, v->blue_mask);
                }
            }
        }
        XDestroyImage(img);
        return k;
    }

  private:
    // Соединение этого потока (открывается при первом обращении); все
    // закрываются вместе с экраном, пока сервер ещё жив.
    Display* displey_potoka() {
        std::lock_guard lock(mu_);
        auto [it, novoe] = displei_.try_emplace(std::this_thread::get_id(), nullptr);
        if (novoe) it->second = x11::otkryt_svoy_displey();
        return it->second;
    }

    std::mutex mu_;
    std::map<std::thread::id, Display*> displei_;
};

}  // namespace

std::unique_ptr<Ekran> make_ekran() {
    return std::make_unique<X11Ekran>();
}

}  // namespace lad::platform
