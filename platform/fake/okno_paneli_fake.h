// Подделка окна панели для проверок: стопка окон системы по сценарию,
// подъём, как у Win32 (слой «поверх всех», затем обход стопки), и запись
// каждой перестановки.
#pragma once

#include <algorithm>
#include <map>
#include <vector>

#include "platform/okno_paneli.h"

namespace lad::platform {

class OknoPaneliFake final : public OknoPaneli {
  public:
    // Стопка сверху вниз. Окна с zakrepleno держатся выше панели и после её
    // подъёма в слой «поверх всех» (так ведёт себя панель задач системы).
    std::vector<OknoStopki> stopka;
    std::vector<WindowId> zakrepleno;
    // Перестановки: (панель, окно, под которым она встала; 0 — верх слоя).
    std::vector<std::pair<WindowId, WindowId>> perestanovki;

    WindowId verhnee(WindowId w) override { return w; }
    bool ne_aktiviruemoe(WindowId, std::string*) override { return true; }
    bool skruglit(WindowId, int, int, int, std::string*) override { return true; }
    void podnyat(WindowId w) override {
        auto it = std::find_if(stopka.begin(), stopka.end(), [w](const OknoStopki& o) { return o.id == w; });
        if (it == stopka.end()) return;
        OknoStopki p = *it;
        p.poverh_vseh = true;
        stopka.erase(it);
        // Слой «поверх всех»: над всеми, кроме закреплённых.
        std::size_t i = 0;
        while (i < stopka.size() &&
               std::find(zakrepleno.begin(), zakrepleno.end(), stopka[i].id) != zakrepleno.end())
            ++i;
        stopka.insert(stopka.begin() + static_cast<long>(i), p);
        perestanovki.emplace_back(w, 0);
        if (WindowId pod = pod_kem_vstat(w, stopka)) {
            stopka.erase(stopka.begin() + static_cast<long>(i));
            auto at = std::find_if(stopka.begin(), stopka.end(),
                                   [pod](const OknoStopki& o) { return o.id == pod; });
            stopka.insert(at + 1, p);
            perestanovki.emplace_back(w, pod);
        }
    }
    bool pokazano(WindowId) override { return true; }
    std::optional<Pryamougolnik> mesto(WindowId w) override {
        auto it = mesta.find(w);
        if (it == mesta.end()) return std::nullopt;
        return it->second;
    }
    // Верхнее видимое окно стопки, чей прямоугольник содержит точку.
    WindowId okno_v_tochke(int x, int y) override {
        for (const auto& o : stopka) {
            auto it = mesta.find(o.id);
            if (!o.vidimo || it == mesta.end()) continue;
            const auto& r = it->second;
            if (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h) return o.id;
        }
        return 0;
    }
    bool chuzhoy_polnoekrannyi_sverhu(WindowId) override { return false; }
    int dpi_okna(WindowId) override { return 0; }
    int dpi_sistemy() override { return 96; }

    std::map<WindowId, Pryamougolnik> mesta;
};

}  // namespace lad::platform
