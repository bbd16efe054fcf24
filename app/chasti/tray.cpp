#include "app/chasti/tray.h"

#include "platform/system.h"
#include "tray/xembed.h"
#include "tray/znachok.h"

namespace lad {

namespace {
platform::KartinkaRgba v_rgba(vid::Izobrazhenie img) {
    return {img.w, img.h, std::move(img.rgba)};
}

std::vector<platform::KartinkaRgba> kartinki(int size) {
    std::vector<platform::KartinkaRgba> k;
    for (Icon i : {Icon::IDLE, Icon::REC, Icon::BUSY, Icon::SPEAK})
        k.push_back(v_rgba(make_icon(cvet_sostoyaniya(i), size, imya_kartinki(i))));
    return k;
}
}  // namespace

void TrayChasti::uvedomit(const std::string& zagolovok, const std::string& tekst) {
    if (uvedomleniya && uvedomleniya->est_shina())
        uvedomleniya->pokazat(zagolovok, tekst);
    else if (znachok)
        znachok->uvedomit(zagolovok, tekst);
}

TrayChasti::~TrayChasti() {
    if (znachok) znachok->stop();
}

std::unique_ptr<TrayChasti> sobrat_tray(TrayVhod vhod) {
    auto ch = std::make_unique<TrayChasti>();
    ch->kartinki = kartinki(64);
    AppServices& app = vhod.app;
    const bool svoy = vhod.znachok != nullptr;
    ui::Tk* tk = vhod.tk;
    auto post_ui = [&app](std::function<void()> f) { app.post_ui(std::move(f)); };
    // StatusNotifierItem; без наблюдателя значков — XEmbed через Tk.
    ch->znachok = svoy ? std::move(vhod.znachok)
                       : platform::make_tray([tk, post_ui]() -> std::unique_ptr<platform::Tray> {
                             if (!tk) return nullptr;
                             return make_xembed_tray(*tk, post_ui);
                         });
    platform::Tray* z = ch->znachok.get();
    // Подставленный значок (проверки) показывает уведомления сам.
    if (!svoy) ch->uvedomleniya = platform::make_uvedomleniya();

    TrayMenyuVhod m;
    m.cfg = &app.cfg();
    m.panel = vhod.panel;
    m.status = vhod.status;
    m.post_ui = [&app](std::function<void()> f) { app.post_ui(std::move(f)); };
    m.notify = [&app](const std::string& t) { app.notify(t); };
    m.save_config = vhod.save_config;
    m.quit = vhod.quit;
    m.obnovit_menyu = [z] { z->obnovit_menyu(); };
    // Ссылку на канал принесёт опрос состояния службы; до него пункта нет.
    m.channel_link = [] { return std::optional<std::string>(); };
    m.open_link = [](const std::string& url, std::string* err) {
        bool ok = platform::open_link(url);
        if (!ok && err) *err = "браузер не открылся";
        return ok;
    };

    platform::TrayStart s;
    s.id = APP_ID;
    s.zagolovok = APP_NAME;
    s.kartinki = svoy ? ch->kartinki : kartinki(kRazmerVTreye);
    if (!svoy) {
        // Хозяин StatusNotifierItem выбирает размер сам.
        s.razmery.resize(ch->kartinki.size());
        for (int razmer : {kRazmerVTreye, 32, 48}) {
            auto k = razmer == kRazmerVTreye ? s.kartinki : kartinki(razmer);
            for (size_t i = 0; i < k.size(); ++i) s.razmery[i].push_back(std::move(k[i]));
        }
        for (size_t i = 0; i < ch->kartinki.size(); ++i) s.razmery[i].push_back(ch->kartinki[i]);
    }
    s.kartinka = 0;
    s.podskazka = podskazka_znachka(vhod.status ? vhod.status() : std::string());
    s.menyu = [m] { return build_tray(m); };
    z->start(std::move(s));
    return ch;
}

}  // namespace lad
