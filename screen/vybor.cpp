#include "screen/vybor.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/log.h"
#include "platform/okna_sistemy.h"
#include "platform/pointer.h"
#include "ui/tk.h"

namespace lad::screen {

std::optional<platform::OblastEkrana> normirovat(int x0, int y0, int x1, int y1) {
    platform::OblastEkrana r{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
    if (r.w() < 5 || r.h() < 5) return std::nullopt;
    return r;
}

RegionSelector::RegionSelector(ui::Tk& root, platform::Ekran& ekran, platform::Pointer* pointer,
                               platform::OknaSistemy* okna)
    : tk_(root), ekran_(ekran), pointer_(pointer), okna_(okna) {}

Kartinka kusok_stola(const Kartinka& kadr, const platform::RabochiyStol& stol,
                     const platform::OblastEkrana& r) {
    return lad::vyrezat(kadr, r.left - stol.left, r.top - stol.top, r.w(), r.h());
}

Kartinka RegionSelector::vyrezat(const platform::OblastEkrana& r) const {
    return kusok_stola(kadr_, stol_, r);
}

std::optional<platform::OblastEkrana> RegionSelector::select() {
    // Сначала снимок: окно выделения ложится поверх застывшего кадра, и
    // окна под ним после закрытия не нужно ждать.
    stol_ = ekran_.virtual_desktop();
    if (stol_.width <= 0 || stol_.height <= 0) throw std::runtime_error("размер экрана неизвестен");
    kadr_ = ekran_.capture({stol_.left, stol_.top, stol_.left + stol_.width, stol_.top + stol_.height});
    stol_.width = kadr_.w;
    stol_.height = kadr_.h;
    Kartinka temno = kadr_;
    zatemnit(temno, 0.75);

    static unsigned schet = 0;
    const std::string okno = ".lad_vybor" + std::to_string(++schet);
    const std::string foto = "lad_vybor_foto" + std::to_string(schet);
    const std::string holst = okno + ".c";
    const std::string W = std::to_string(stol_.width), H = std::to_string(stol_.height);

    struct Sostoyanie {
        bool vzvedeno = false;
        bool tyanem = false;
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool gotovo = false;
    } s;
    s.vzvedeno = pointer_ && !pointer_->left_button_held();
    platform::WindowId prezhnee = okna_ ? okna_->foreground() : 0;

    std::vector<std::string> komandy;
    auto komanda = [&](ui::Tk::Callback fn) {
        komandy.push_back(tk_.command(std::move(fn), "lad_vybor"));
        return komandy.back();
    };
    const std::string ramka = "ramka";
    auto zakryt = [tk = &tk_, okno] {
        std::string est;
        if (tk->try_call({"winfo", "exists", okno}, &est) && est == "1") tk->try_call({"destroy", okno});
    };

    tk_.call({"image", "create", "photo", foto, "-width", W, "-height", H});
    struct Uborka {
        ui::Tk& tk;
        std::string foto;
        std::vector<std::string>& komandy;
        std::function<void()> zakryt;
        ~Uborka() {
            // Фото — только после окна: холст держит его до своего конца.
            zakryt();
            tk.try_call({"image", "delete", foto});
            for (const auto& k : komandy) tk.delete_command(k);
            otkryto_ = false;
            gotovo_ = false;
        }
    } uborka{tk_, foto, komandy, zakryt};
    otkryto_ = true;

    std::vector<std::uint8_t> rgba = v_rgba(temno);
    tk_.photo_put(foto, rgba.data(), temno.w, temno.h);

    tk_.call({"toplevel", okno, "-background", "black", "-cursor", "crosshair", "-borderwidth", "0",
              "-highlightthickness", "0"});
    tk_.call({"wm", "overrideredirect", okno, "1"});
    tk_.call({"wm", "geometry", okno,
              W + "x" + H + "+" + std::to_string(stol_.left) + "+" + std::to_string(stol_.top)});
    tk_.try_call({"wm", "attributes", okno, "-topmost", "1"});
    tk_.call({"canvas", holst, "-width", W, "-height", H, "-highlightthickness", "0", "-borderwidth", "0",
              "-background", "black", "-cursor", "crosshair"});
    tk_.call({"pack", holst, "-fill", "both", "-expand", "1"});
    tk_.call({holst, "create", "image", "0", "0", "-anchor", "nw", "-image", foto});

    // Подсказка — посередине каждого монитора ширины главного.
    int shag = ekran_.primary_width();
    if (shag <= 0) shag = 1200;
    for (int x = shag / 2; x < stol_.width; x += shag)
        tk_.call({holst, "create", "text", std::to_string(x), "40", "-text", kPodskazka, "-fill", "white",
                  "-font", "{Segoe UI} 16"});

    std::string esc = komanda([&](const std::vector<std::string>&) {
        s.gotovo = false;
        zakryt();
        return std::string();
    });
    auto chislo = [](const std::vector<std::string>& a, std::size_t i) {
        return i < a.size() ? std::atoi(a[i].c_str()) : 0;
    };
    std::string nazhatie = komanda([&](const std::vector<std::string>& a) {
        if (!s.vzvedeno) return std::string();
        s.tyanem = true;
        s.x0 = s.x1 = chislo(a, 0);
        s.y0 = s.y1 = chislo(a, 1);
        std::string x = std::to_string(s.x0 - stol_.left), y = std::to_string(s.y0 - stol_.top);
        tk_.try_call({holst, "delete", ramka});
        tk_.try_call(
            {holst, "create", "rectangle", x, y, x, y, "-outline", "#1d5c3f", "-width", "2", "-tags", ramka});
        return std::string();
    });
    std::string dvizhenie = komanda([&](const std::vector<std::string>& a) {
        if (!s.tyanem) return std::string();
        s.x1 = chislo(a, 0);
        s.y1 = chislo(a, 1);
        tk_.try_call({holst, "coords", ramka, std::to_string(s.x0 - stol_.left),
                      std::to_string(s.y0 - stol_.top), std::to_string(s.x1 - stol_.left),
                      std::to_string(s.y1 - stol_.top)});
        return std::string();
    });
    std::string otpuskanie = komanda([&](const std::vector<std::string>& a) {
        if (!s.vzvedeno) {
            // Первое отпускание над окном взводит выделение: так отпускание
            // того щелчка, что открыл окно, не кончает выделение.
            s.vzvedeno = true;
            return std::string();
        }
        if (!s.tyanem) return std::string();
        s.x1 = chislo(a, 0);
        s.y1 = chislo(a, 1);
        s.tyanem = false;
        s.gotovo = true;
        zakryt();
        return std::string();
    });
    tk_.call({"bind", okno, "<Escape>", esc});
    tk_.call({"bind", holst, "<ButtonPress-1>", nazhatie + " %X %Y"});
    tk_.call({"bind", holst, "<B1-Motion>", dvizhenie + " %X %Y"});
    tk_.call({"bind", holst, "<ButtonRelease-1>", otpuskanie + " %X %Y"});

    tk_.call({"raise", okno});
    tk_.call({"update", "idletasks"});
    tk_.try_call({"tkwait", "visibility", okno});
    // Без захвата Esc уходит окну с фокусом, а отпускание щелчка — окну,
    // где нажали. Чужой захват (менеджер окон, ещё зажатая клавиша) бывает
    // короток: несколько попыток.
    std::string err;
    bool zahvat = false;
    for (int i = 0; i < 20 && !zahvat; ++i) {
        zahvat = tk_.try_call({"grab", "-global", okno}, nullptr, &err);
        if (!zahvat) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            tk_.update();
        }
    }
    if (!zahvat) log("Выделение области: захват не удался:", err);
    tk_.try_call({"focus", "-force", okno});
    tk_.call({"update"});
    gotovo_ = true;
    std::string est;
    if (tk_.try_call({"winfo", "exists", okno}, &est) && est == "1") tk_.call({"tkwait", "window", okno});
    // Фокус — окну, что было впереди: под менеджером окон он сам к нему не
    // возвращается, и клавиши ушли бы в корень.
    if (okna_ && prezhnee && okna_->exists(prezhnee)) okna_->activate(prezhnee);
    if (!s.gotovo) return std::nullopt;
    return normirovat(s.x0, s.y0, s.x1, s.y1);
}

}  // namespace lad::screen
