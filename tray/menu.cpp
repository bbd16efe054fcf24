#include "tray/menu.h"

#include <cmath>

#include "core/log.h"
#include "core/paths.h"

namespace lad {

using platform::Menyu;
using platform::PunktMenyu;
using Vid = PunktMenyu::Vid;

namespace {

std::string verkhniy(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

PunktMenyu punkt(Vid vid, std::string tekst, std::function<void()> deystvie = {}) {
    PunktMenyu p;
    p.vid = vid;
    p.tekst = std::move(tekst);
    p.deystvie = std::move(deystvie);
    return p;
}

PunktMenyu razdelitel() {
    return punkt(Vid::RAZDELITEL, "");
}

}  // namespace

std::string podskazka_znachka(const std::string& status) {
    return std::string(APP_NAME) + " " + APP_VERSION + " · " + status;
}

Menyu build_tray(const TrayMenyuVhod& v) {
    TrayPanelLink* panel = v.panel ? v.panel : &no_tray_panel();
    Config& cfg = *v.cfg;
    auto ne_vstroeno = [&v](const std::string& chto) -> std::function<void()> {
        return [notify = v.notify, chto] {
            if (notify) notify(chto + " пока не встроено в эту сборку");
        };
    };
    auto sokhranit = [save = v.save_config] {
        if (save) save();
    };

    Menyu m;
    PunktMenyu st = punkt(Vid::TEKST, "Статус: " + (v.status ? v.status() : std::string()));
    st.dostupen = false;
    m.push_back(std::move(st));
    m.push_back(razdelitel());

    PunktMenyu pan = punkt(Vid::GALOCHKA, "Панель с кнопками (поверх окон)",
                           [panel, post = v.post_ui, obnovit = v.obnovit_menyu] {
                               post([panel, obnovit] {
                                   panel->toggle();
                                   if (obnovit) obnovit();
                               });
                           });
    pan.otmechen = panel->visible();
    pan.po_umolchaniyu = true;
    m.push_back(std::move(pan));

    PunktMenyu razmer = punkt(Vid::PODMENYU, "Размер панели");
    double scale = cfg.get_num("panel_scale", 1.0);
    for (const RazmerPaneli& r : kRazmeryPaneli) {
        PunktMenyu p = punkt(Vid::RADIO, r.tekst, [&cfg, panel, post = v.post_ui, sokhranit, s = r.scale] {
            cfg.set("panel_scale", s);
            sokhranit();
            post([panel] {
                if (panel->visible()) panel->rebuild();
            });
        });
        p.otmechen = std::fabs(scale - r.scale) <= 0.03 + 1e-9;
        razmer.deti.push_back(std::move(p));
    }
    m.push_back(std::move(razmer));

    std::string hk = verkhniy(cfg.get_str("hotkey_window", "alt+1"));
    m.push_back(punkt(Vid::KOMANDA, "Окно «текст → голос» (" + hk + ")",
                      v.open_text_window ? v.open_text_window : ne_vstroeno("Окно «Текст в голос»")));
    m.push_back(
        punkt(Vid::KOMANDA, "Настройки…", v.open_settings ? v.open_settings : ne_vstroeno("Окно настроек")));
    PunktMenyu beep = punkt(Vid::GALOCHKA, "Звуковой сигнал записи", [&cfg, sokhranit] {
        cfg.set("beep", !cfg.get_bool("beep", true));
        sokhranit();
    });
    beep.otmechen = cfg.get_bool("beep", true);
    m.push_back(std::move(beep));
    m.push_back(razdelitel());

    std::optional<std::string> link = v.channel_link ? v.channel_link() : std::nullopt;
    if (link && !link->empty()) {
        m.push_back(punkt(Vid::KOMANDA, "Канал программы: новости и видео",
                          [ch = v.channel_link, open = v.open_link, notify = v.notify] {
                              std::optional<std::string> l = ch ? ch() : std::nullopt;
                              if (!l || l->empty()) {
                                  if (notify)
                                      notify("Ссылка на канал ещё не пришла с сервера. Попробуйте позже.");
                                  return;
                              }
                              std::string err;
                              if (!open || !open(*l, &err)) log_error("не удалось открыть канал:", err);
                          }));
    }
    m.push_back(punkt(Vid::KOMANDA, "Помощь и отзыв",
                      v.open_feedback ? v.open_feedback : ne_vstroeno("Окно помощи и отзыва")));
    m.push_back(razdelitel());
    m.push_back(punkt(Vid::KOMANDA, "Выход", v.quit));
    return m;
}

}  // namespace lad
