#include "ui/vid/vid.h"

#include <algorithm>
#include <cmath>
#include <list>
#include <stdexcept>
#include <unordered_map>

#include "core/log.h"
#include "core/paths.h"
#include "ui/vid/png.h"
#include "ui/vid/risunok.h"

namespace lad::vid {

const std::map<std::string, std::string> C = {
    {"tekst", "#15201a"},   {"tekst2", "#3d4a42"},  {"seryi", "#6b776f"},      {"zel", "#1d5c3f"},
    {"zel_nav", "#0f4a30"}, {"zel_sv", "#e7f3dc"},  {"zel_naz", "#0a3a24"},    {"zel_sv_naz", "#c6e0b2"},
    {"bel_naz", "#e4e8e2"}, {"fon", "#f5f6f4"},     {"bel", "#ffffff"},        {"podl", "#eef1ed"},
    {"ramka", "#cfd5cf"},   {"ramka_k", "#e3e6e2"}, {"razd", "#eef1ed"},       {"dorozhka", "#dfe4de"},
    {"vykl", "#9aa49d"},    {"oshibka", "#a33a2a"}, {"oshibka_sv", "#f6ddd8"}, {"zapis", "#9fd66a"},
    {"raspozn", "#f2c94c"}, {"zhdet", "#c9b6f0"},   {"otvetili", "#f2a44a"},
};

const std::string& cvet(const std::string& imya) {
    return C.at(imya);
}

namespace {

struct Rol {
    const char* semeystvo;
    int flag;  // 0 — sans, 1 — display, 2 — mono
    const char* zapas;
    int razmer;
};

const std::map<std::string, Rol>& roli() {
    static const std::map<std::string, Rol> r = {
        {"zagolovok", {"Unbounded SemiBold", 1, "Segoe UI Semibold", 16}},
        {"podzag", {"IBM Plex Sans SemiBold", 0, "Segoe UI Semibold", 14}},
        {"tekst", {"IBM Plex Sans", 0, "Segoe UI", 14}},
        {"knopka", {"IBM Plex Sans Medium", 0, "Segoe UI Semibold", 14}},
        {"knopka_m", {"IBM Plex Sans Medium", 0, "Segoe UI Semibold", 13}},
        {"kod", {"IBM Plex Mono Medium", 2, "Consolas", 18}},
        {"mono_m", {"IBM Plex Mono Medium", 2, "Consolas", 13}},
        {"kroshka", {"IBM Plex Sans", 0, "Segoe UI", 11}},
        {"podskazka", {"IBM Plex Sans", 0, "Segoe UI", 13}},
        {"malyi", {"IBM Plex Sans", 0, "Segoe UI", 12}},
        {"mono", {"IBM Plex Mono Medium", 2, "Consolas", 14}},
    };
    return r;
}

struct Sostoyanie {
    ui::Tk* tk = nullptr;
    std::weak_ptr<void> zhizn;
    Okruzhenie okr;
    double K = 1.0;
    bool zaregistrirovany = false;
    Semeystva sem;
    unsigned long pokolenie = 0;
    unsigned long nomer_foto = 0;
    std::map<std::string, std::string> shrifty;
    // Кэш картинок: ключ рисунка → картинка; порядок — от недавних к давним.
    std::list<std::pair<std::string, FotoPtr>> poryadok;
    std::unordered_map<std::string, std::list<std::pair<std::string, FotoPtr>>::iterator> kesh;
};

Sostoyanie& st() {
    static Sostoyanie s;
    return s;
}

ui::Tk& tk_ili_oshibka() {
    auto& s = st();
    if (!s.tk || s.zhizn.expired()) throw std::logic_error("вид окон не настроен");
    return *s.tk;
}

void ochistit_kesh() {
    auto& s = st();
    s.kesh.clear();
    s.poryadok.clear();
}

std::filesystem::path papka(const std::filesystem::path& zadana, const char* imya) {
    return zadana.empty() ? _papka_ryadom(imya) : zadana;
}

void zaregistrirovat_shrifty() {
    auto& s = st();
    std::vector<std::filesystem::path> fayly;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(papka(s.okr.papka_shriftov, "shrifty"), ec)) {
        if (e.path().extension() == ".ttf" && e.is_regular_file(ec)) fayly.push_back(e.path());
    }
    std::sort(fayly.begin(), fayly.end());
    // Пустой список тоже идёт дальше: запасные семейства ставит та же регистрация.
    if (s.okr.zaregistrirovat_shrifty) s.okr.zaregistrirovat_shrifty(fayly);
}

std::optional<Cvet> cvet_ili_nichego(const std::string& c) {
    if (c.empty()) return std::nullopt;
    if (auto v = razobrat_cvet(c)) return v;
    auto& s = st();
    if (s.tk && !s.zhizn.expired()) return razobrat_cvet(v_hex(*s.tk, c));
    return std::nullopt;
}

Cvet cvet_ili_chernyy(const std::string& c) {
    return cvet_ili_nichego(c).value_or(Cvet{});
}

// Кэш: есть — поднять к недавним; нет — нарисовать и положить, лишнее
// давнее — выпустить (показанную картинку держит её элемент).
FotoPtr iz_kesha(const std::string& klyuch, const std::function<Izobrazhenie()>& narisovat) {
    auto& s = st();
    ui::Tk& tk = tk_ili_oshibka();
    if (auto it = s.kesh.find(klyuch); it != s.kesh.end()) {
        s.poryadok.splice(s.poryadok.begin(), s.poryadok, it->second);
        return it->second->second;
    }
    Izobrazhenie img = narisovat();
    // Картинка Tk — ещё и команда Tcl: имена не должны совпасть с командами.
    std::string imya = "lad_foto_" + std::to_string(++s.nomer_foto);
    tk.call({"image", "create", "photo", imya});
    auto foto = std::make_shared<Foto>(tk, imya, img.w, img.h);
    tk.photo_put(imya, img.rgba.data(), img.w, img.h);
    s.poryadok.emplace_front(klyuch, foto);
    s.kesh[klyuch] = s.poryadok.begin();
    while (s.poryadok.size() > std::max<std::size_t>(1, s.okr.predel_kesha)) {
        s.kesh.erase(s.poryadok.back().first);
        s.poryadok.pop_back();
    }
    return foto;
}

}  // namespace

std::string chislo(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

void zadat_okruzhenie(Okruzhenie o) {
    st().okr = std::move(o);
}

double vychislit_K(const Ekran& ekran, double mnozhitel) {
    double k = 1.0;
    if (razmery_pravdopodobny(ekran)) k = (ekran.width_px / ekran.width_mm) / BAZA_TOCHEK_V_MM;
    if (!std::isfinite(k)) k = 1.0;
    k = std::clamp(k, 1.0, 2.5);
    if (mnozhitel >= 1.05) k = std::min(3.0, k * mnozhitel);
    return k;
}

double nastroit(ui::Tk& tk, double mnozhitel) {
    auto& s = st();
    if (s.tk != &tk || s.zhizn.expired()) {
        // Новый Tk (в программе — один раз): прежние картинки принадлежали старому.
        ochistit_kesh();
        s.tk = &tk;
        s.zhizn = tk.zhizn();
    }
    if (!s.zaregistrirovany) {
        s.zaregistrirovany = true;
        try {
            zaregistrirovat_shrifty();
        } catch (const std::exception& e) {
            log_error("Шрифты окон не зарегистрированы:", e.what());
        }
    }
    Ekran ekran;
    try {
        if (s.okr.ekran) ekran = s.okr.ekran();
    } catch (const std::exception&) {
        ekran = {};
    }
    s.K = vychislit_K(ekran, mnozhitel);
    ochistit_kesh();
    s.shrifty.clear();
    ++s.pokolenie;
    s.sem = {};
    std::string spisok;
    if (tk.try_call({"font", "families"}, &spisok)) {
        for (const auto& f : tk.split_list(spisok)) {
            if (f == "IBM Plex Sans") s.sem.sans = true;
            if (f == "Unbounded SemiBold" || f == "Unbounded") s.sem.display = true;
            if (f == "IBM Plex Mono Medium") s.sem.mono = true;
        }
    }
    return s.K;
}

double K() {
    return st().K;
}

int p(double tochek) {
    return std::max(1, static_cast<int>(std::nearbyint(tochek * st().K)));
}

std::string shrift(const std::string& rol) {
    auto& s = st();
    ui::Tk& tk = tk_ili_oshibka();
    if (auto it = s.shrifty.find(rol); it != s.shrifty.end()) return it->second;
    auto r = roli().find(rol);
    if (r == roli().end()) r = roli().find("tekst");
    const Rol& d = r->second;
    const bool est = d.flag == 0 ? s.sem.sans : d.flag == 1 ? s.sem.display : s.sem.mono;
    std::string imya = "lad_shrift_" + std::to_string(s.pokolenie) + "_" + std::to_string(s.shrifty.size());
    tk.call({"font", "create", imya, "-family", est ? d.semeystvo : d.zapas, "-size",
             std::to_string(-p(d.razmer))});
    s.shrifty[rol] = imya;
    return imya;
}

Semeystva semeystva() {
    return st().sem;
}

Foto::Foto(ui::Tk& tk, std::string imya, int w, int h)
    : tk_(tk), zhizn_(tk.zhizn()), imya_(std::move(imya)), w_(w), h_(h) {}

Foto::~Foto() {
    if (!zhizn_.expired()) tk_.try_call({"image", "delete", imya_});
}

FotoPtr pryam(int w, int h, double r, const std::string& zalivka, const std::string& ramka, double tolshchina,
              const std::string& fon) {
    w = std::max(1, w), h = std::max(1, h);
    std::string klyuch = "p|" + std::to_string(w) + "|" + std::to_string(h) + "|" + chislo(r) + "|" +
                         zalivka + "|" + ramka + "|" + chislo(tolshchina) + "|" + fon;
    return iz_kesha(klyuch, [&] {
        return pryam_risunok(w, h, r, cvet_ili_chernyy(zalivka), cvet_ili_nichego(ramka), tolshchina,
                             cvet_ili_nichego(fon));
    });
}

FotoPtr znachok(const std::string& imya, double razmer, const std::string& fon) {
    const int px = p(razmer);
    std::string klyuch = "z|" + imya + "|" + std::to_string(px) + "|" + fon;
    return iz_kesha(klyuch, [&] {
        Izobrazhenie img = pustoy(px, px);
        // Имя значка — из кода окон, но в путь идёт только имя файла.
        std::filesystem::path fayl = std::filesystem::path(imya + "-48.png").filename();
        if (auto src = prochitat_png(papka(st().okr.papka_znachkov, "znachki") / fayl))
            img = lanczos(*src, px, px);
        if (auto f = cvet_ili_nichego(fon)) img = na_fone(img, *f);
        return img;
    });
}

FotoPtr kruzhok(double razmer, const std::string& zalivka, const std::string& fon, const std::string& ramka,
                const std::string& znak, const std::string& cvet_znaka) {
    const int px = p(razmer);
    std::string klyuch =
        "k|" + std::to_string(px) + "|" + zalivka + "|" + fon + "|" + ramka + "|" + znak + "|" + cvet_znaka;
    return iz_kesha(klyuch, [&] {
        return kruzhok_risunok(px, cvet_ili_chernyy(zalivka), cvet_ili_chernyy(fon), cvet_ili_nichego(ramka),
                               znak, cvet_ili_chernyy(cvet_znaka), st().K);
    });
}

std::size_t kartinok_v_keshe() {
    return st().kesh.size();
}

std::string v_hex(ui::Tk& tk, const std::string& c) {
    if (razobrat_cvet(c)) return c;
    std::string rgb;
    if (!tk.try_call({"winfo", "rgb", ".", c}, &rgb)) return C.at("fon");
    auto parts = tk.split_list(rgb);
    if (parts.size() != 3) return C.at("fon");
    Cvet v{static_cast<std::uint8_t>(std::stoi(parts[0]) >> 8),
           static_cast<std::uint8_t>(std::stoi(parts[1]) >> 8),
           static_cast<std::uint8_t>(std::stoi(parts[2]) >> 8)};
    return hex(v);
}

std::string fon_rodya(ui::Tk& tk, const std::string& rod) {
    std::string bg;
    if (!tk.try_call({rod, "cget", "-background"}, &bg) || bg.empty()) return C.at("fon");
    return v_hex(tk, bg);
}

std::string imya_rebenka(const std::string& rod, const std::string& vid) {
    static unsigned long n = 0;
    return (rod == "." ? std::string() : rod) + "." + vid + std::to_string(++n);
}

bool sobrat_ostorozhno(const std::string& chto, const std::function<void()>& sobrat,
                       const std::function<void()>& prezhnee) {
    try {
        sobrat();
        return true;
    } catch (const std::exception& e) {
        log(chto + " в новом виде не собралось, показываю прежнее:", e.what());
    } catch (...) {
        log(chto + " в новом виде не собралось, показываю прежнее:", "неизвестная ошибка");
    }
    try {
        if (prezhnee) prezhnee();
    } catch (const std::exception& e) {
        log_error("Прежнее окно тоже не открылось:", e.what());
    }
    return false;
}

}  // namespace lad::vid
