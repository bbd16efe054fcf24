// Замеры значка в трее: картинки четырёх состояний при 64 px и при размерах,
// которые просят области уведомлений (16–48 px); от set_kartinka до NewIcon у
// поддельного наблюдателя на своей шине; показ уведомления в вызывающем потоке
// при службе, которая никогда не отвечает. Запуск: bench/tray/bench_tray.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/tray.h"
#include "platform/uvedomleniya.h"
#include "tray/sd_shina.h"
#include "tray/znachok.h"

using Clock = std::chrono::steady_clock;

namespace {

double mediana(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

double ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

const lad::Icon kSostoyaniya[] = {lad::Icon::IDLE, lad::Icon::REC, lad::Icon::BUSY, lad::Icon::SPEAK};

void kartinki() {
    for (int size : {16, 22, 24, 32, 48, 64}) {
        std::vector<double> t;
        for (int povtor = 0; povtor < 9; ++povtor) {
            auto a = Clock::now();
            for (lad::Icon i : kSostoyaniya) lad::make_icon(lad::cvet_sostoyaniya(i), size);
            t.push_back(ms(a, Clock::now()));
        }
        double m = mediana(t);
        std::printf("make_icon, %d px: %.2f мс на картинку, %.2f мс на 4 состояния (медиана из 9)\n", size,
                    m / 4, m);
    }
}

void novyy_znachok() {
    lad::test::SvoyaShina shina;
    lad::test::Nablyudatel n;
    if (!shina.gotova() || !n.gotov()) {
        std::printf("set_kartinka → NewIcon: нет своей шины (dbus-daemon)\n");
        return;
    }
    auto z = lad::platform::make_tray(nullptr);
    lad::platform::TrayStart s;
    s.id = "Ladoslov";
    for (lad::Icon i : kSostoyaniya) {
        std::vector<lad::platform::KartinkaRgba> razmery;
        for (int size : {22, 32, 48, 64}) {
            auto img = lad::make_icon(lad::cvet_sostoyaniya(i), size);
            razmery.push_back({img.w, img.h, std::move(img.rgba)});
        }
        s.kartinki.push_back(razmery.front());
        s.razmery.push_back(std::move(razmery));
    }
    z->start(s);
    if (!lad::test::dozhdatsya([&] { return !n.registracii().empty(); }, 20)) {
        std::printf("set_kartinka → NewIcon: значок не зарегистрировался\n");
        return;
    }
    std::vector<double> t;
    for (int povtor = 0; povtor < 41; ++povtor) {
        int bylo = n.novyh_znachkov();
        auto a = Clock::now();
        z->set_kartinka(povtor % 4);
        while (n.novyh_znachkov() == bylo) std::this_thread::yield();
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::nanoseconds(n.poslednyaya_ns()) -
                                                              a.time_since_epoch())
                        .count());
    }
    std::printf("set_kartinka → NewIcon у наблюдателя: %.3f мс (медиана из 41)\n", mediana(t));
}

void uvedomleniya() {
    lad::test::SvoyaShina shina;
    lad::test::SluzhbaUvedomleniy sluzhba(lad::test::SluzhbaUvedomleniy::Rezhim::MOLCHIT);
    if (!shina.gotova() || !sluzhba.gotova()) {
        std::printf("уведомление: нет своей шины (dbus-daemon)\n");
        return;
    }
    auto u = lad::platform::make_uvedomleniya();
    std::vector<double> t;
    for (int i = 0; i < 201; ++i) {
        auto a = Clock::now();
        u->pokazat("Ладослов", "Уведомление номер " + std::to_string(i));
        t.push_back(ms(a, Clock::now()));
    }
    lad::test::dozhdatsya([&] { return sluzhba.tela().size() == t.size(); }, 20);
    std::printf("уведомление в вызывающем потоке (служба молчит): %.4f мс (медиана из 201, дошло %zu)\n",
                mediana(t), sluzhba.tela().size());
}

}  // namespace

int main() {
    kartinki();
    novyy_znachok();
    uvedomleniya();
    return 0;
}
