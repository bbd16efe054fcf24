#include "screen/ocr.h"

#include <omp.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <sstream>

#include "core/log.h"
#include "core/paths.h"

namespace lad::screen {
namespace fs = std::filesystem;

const std::vector<std::pair<std::string, std::string>> _IMENA_YAZYKOV = {
    {"ru", "русский"},           {"en-US", "английский"},     {"en-GB", "английский"},
    {"zh-Hans-CN", "китайский"}, {"zh-Hant-TW", "китайский"}, {"de-DE", "немецкий"},
    {"tr-TR", "турецкий"},       {"fr-FR", "французский"},    {"es-ES", "испанский"},
    {"it-IT", "итальянский"},    {"ja", "японский"},          {"ko", "корейский"},
    {"pt-BR", "португальский"},  {"pl-PL", "польский"},
};

namespace {

// Метка → файлы Tesseract; первый — главный язык метки. Русские экраны
// полны латинских слов, поэтому к русскому добавлен английский.
const std::vector<std::pair<std::string, std::vector<std::string>>>& TESSERACT() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> t = {
        {"ru", {"rus", "eng"}},      {"en-US", {"eng"}}, {"en-GB", {"eng"}}, {"zh-Hans-CN", {"chi_sim"}},
        {"zh-Hant-TW", {"chi_tra"}}, {"de-DE", {"deu"}}, {"tr-TR", {"tur"}}, {"fr-FR", {"fra"}},
        {"es-ES", {"spa"}},          {"it-IT", {"ita"}}, {"ja", {"jpn"}},    {"ko", {"kor"}},
        {"pt-BR", {"por"}},          {"pl-PL", {"pol"}},
    };
    return t;
}

std::string glavnaya(const std::string& tag) {
    return tag.substr(0, tag.find('-'));
}

// Файлы метки: точное совпадение, иначе по главной части («en» → en-US).
const std::vector<std::string>* fayly_metki(const std::string& tag) {
    for (const auto& [t, f] : TESSERACT())
        if (t == tag) return &f;
    for (const auto& [t, f] : TESSERACT())
        if (glavnaya(t) == glavnaya(tag)) return &f;
    return nullptr;
}

fs::path papka_po_umolchaniyu() {
    fs::path ryadom = _papka_ryadom("tessdata");
    std::error_code ec;
    for (fs::directory_iterator it(ryadom, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".traineddata") return ryadom;
    if (const char* p = std::getenv("TESSDATA_PREFIX"); p && *p) return p;
    return "/usr/share/tesseract-ocr/5/tessdata";
}

std::string obrezat(const std::string& s) {
    auto a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    auto b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

}  // namespace

std::string imya_yazyka(const std::string& tag) {
    for (const auto& [t, imya] : _IMENA_YAZYKOV)
        if (t == tag) return imya;
    return tag;
}

Podgotovka podgotovit(const Kartinka& src) {
    Podgotovka p;
    int m = src.h < 60 ? 3 : src.h < 200 ? 2 : 1;
    while (m > 1 && std::max(src.w, src.h) * m > 8000) --m;
    p.mnozhitel = m;
    p.k = m > 1 ? lanczos3(src, src.w * m, src.h * m) : src;
    if (!p.k.empty() && std::min(p.k.w, p.k.h) < 400) {
        constexpr int kPole = 40;
        Kartinka s_polyami(p.k.w + 2 * kPole, p.k.h + 2 * kPole);
        const std::uint8_t* ugol = src.px(0, 0);
        for (std::size_t i = 0; i < s_polyami.rgb.size(); i += 3) std::copy_n(ugol, 3, &s_polyami.rgb[i]);
        for (int y = 0; y < p.k.h; ++y) std::copy_n(p.k.px(0, y), p.k.w * 3, s_polyami.px(kPole, y + kPole));
        p.k = std::move(s_polyami);
    }
    return p;
}

std::string dlya_chteniya(const std::string& syroy) {
    std::string out, abzac;
    std::istringstream in(syroy);
    std::string line;
    auto zakonchit = [&] {
        if (abzac.empty()) return;
        if (!out.empty()) out += '\n';
        out += abzac;
        abzac.clear();
    };
    while (std::getline(in, line)) {
        line = obrezat(line);
        if (line.empty()) {
            zakonchit();
            continue;
        }
        // Слово, перенесённое дефисом, склеивается без пробела.
        if (!abzac.empty() && abzac.back() == '-' && abzac.size() > 1 && abzac[abzac.size() - 2] != ' ')
            abzac.pop_back();
        else if (!abzac.empty())
            abzac += ' ';
        abzac += line;
    }
    zakonchit();
    return out;
}

std::string po_strokam(const std::string& syroy) {
    std::string out, line;
    std::istringstream in(syroy);
    while (std::getline(in, line)) {
        line = obrezat(line);
        if (line.empty()) continue;
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

struct OcrDvizhki::Dvizhok {
    tesseract::TessBaseAPI api;
    ~Dvizhok() { api.End(); }
};

OcrDvizhki::OcrDvizhki(fs::path papka) : papka_(papka.empty() ? papka_po_umolchaniyu() : std::move(papka)) {
    std::error_code ec;
    for (fs::directory_iterator it(papka_, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".traineddata") continue;
        std::string imya = it->path().stem().string();
        if (imya == "osd" || imya == "equ") continue;
        fayly_.push_back(imya);
    }
    std::sort(fayly_.begin(), fayly_.end());
}

OcrDvizhki::~OcrDvizhki() = default;

std::vector<std::string> OcrDvizhki::_yazyki_ocr() const {
    std::vector<std::string> out;
    std::set<std::string> uchteny;
    for (const auto& [tag, f] : TESSERACT()) {
        if (uchteny.count(f[0]) || !std::count(fayly_.begin(), fayly_.end(), f[0])) continue;
        uchteny.insert(f[0]);
        out.push_back(tag);
    }
    for (const auto& f : fayly_)
        if (!uchteny.count(f)) out.push_back(f);
    return out;
}

std::vector<std::string> OcrDvizhki::pokryvaet(const std::string& tag) const {
    std::string s = tesseract_yazyki(tag);
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string x; std::getline(in, x, '+');) out.push_back(x);
    return out;
}

std::string OcrDvizhki::tesseract_yazyki(const std::string& tag) const {
    auto est = [&](const std::string& f) { return std::count(fayly_.begin(), fayly_.end(), f) > 0; };
    auto soedinit = [&](const std::vector<std::string>& f) {
        std::string s;
        for (const auto& x : f)
            if (est(x)) s += (s.empty() ? "" : "+") + x;
        return s;
    };
    if (const auto* f = fayly_metki(tag); f && est((*f)[0])) return soedinit(*f);
    if (est(tag)) return tag;
    if (est("rus")) return soedinit({"rus", "eng"});
    return fayly_.empty() ? std::string() : fayly_[0];
}

std::unique_ptr<OcrDvizhki::Dvizhok> OcrDvizhki::vzyat(const std::string& yazyki) {
    {
        // Движок, что готовится заранее, дождаться: второй создавался бы
        // столько же и отнял бы процессор у первого.
        std::unique_lock lock(mu_);
        cv_.wait(lock, [&] { return !svobodnye_[yazyki].empty() || gotovyatsya_[yazyki] == 0; });
        auto& v = svobodnye_[yazyki];
        if (!v.empty()) {
            auto d = std::move(v.back());
            v.pop_back();
            return d;
        }
    }
    return sozdat(yazyki);
}

std::unique_ptr<OcrDvizhki::Dvizhok> OcrDvizhki::sozdat(const std::string& yazyki) {
    auto d = std::make_unique<Dvizhok>();
    std::string put = papka_.string();
    if (d->api.Init(put.c_str(), yazyki.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
        throw std::runtime_error("не удалось запустить распознавание для «" + yazyki + "»");
    // Крючок выхода — после первого Init: кэш словарей Tesseract создаётся
    // в нём, а при выходе всё уходит в обратном порядке (иначе кэш уходил
    // раньше движков и печатал LEAK).
    if (this == &dvizhki()) {
        static std::once_flag raz;
        std::call_once(raz, [] { std::atexit([] { dvizhki().osvobodit(); }); });
    }
    d->api.SetPageSegMode(tesseract::PSM_AUTO);
    return d;
}

void OcrDvizhki::vernut(const std::string& yazyki, std::unique_ptr<Dvizhok> d) {
    {
        std::lock_guard lock(mu_);
        svobodnye_[yazyki].push_back(std::move(d));
    }
    cv_.notify_all();
}

OcrItog OcrDvizhki::raspoznat(const Kartinka& k, const std::string& tag) {
    OcrItog itog;
    itog.yazyki = tesseract_yazyki(tag.empty() ? "ru" : tag);
    if (itog.yazyki.empty()) throw NetDannyh();
    if (k.empty()) return itog;
    // Потоки OpenMP — только этому потоку: на маленькой области 15 потоков
    // медленнее двух, а общий предел задел бы и нейросети (общая libgomp).
    omp_set_num_threads(potoki_.load());
    Podgotovka p = podgotovit(k);
    auto d = vzyat(itog.yazyki);
    d->api.SetImage(p.k.rgb.data(), p.k.w, p.k.h, 3, p.k.w * 3);
    d->api.SetSourceResolution(96 * p.mnozhitel);
    char* t = d->api.GetUTF8Text();
    if (t) {
        itog.syroy = t;
        delete[] t;
        itog.uverennost = d->api.MeanTextConf();
    }
    d->api.Clear();
    vernut(itog.yazyki, std::move(d));
    itog.tekst = dlya_chteniya(itog.syroy);
    if (itog.tekst.empty()) itog.uverennost = 0;
    return itog;
}

OcrItog OcrDvizhki::raspoznat_s_zapasom(const Kartinka& k, const std::string& tag) {
    constexpr int kDoverie = 60;
    OcrItog itog = raspoznat(k, tag);
    if (!itog.tekst.empty() && itog.uverennost >= kDoverie) return itog;
    // Чужой язык даёт не пустоту, а мусор с низким доверием: пробуем другие
    // языки, первый уверенный выигрывает; уже покрытые пропускаются.
    std::set<std::string> pokryty;
    for (const auto& y : pokryvaet(tag)) pokryty.insert(y);
    for (const auto& drugoy : _yazyki_ocr()) {
        bool novyy = false;
        for (const auto& y : pokryvaet(drugoy)) novyy |= !pokryty.count(y);
        if (!novyy) continue;
        for (const auto& y : pokryvaet(drugoy)) pokryty.insert(y);
        try {
            OcrItog d = raspoznat(k, drugoy);
            if (!d.tekst.empty() && d.uverennost >= kDoverie) {
                log("OCR: на «" + tag + "» пусто, прочиталось на «" + drugoy + "»");
                return d;
            }
        } catch (const std::exception& e) {
            log("OCR: язык", drugoy, "не сработал:", e.what());
        }
    }
    return itog;
}

OcrDvizhki& dvizhki() {
    // Движки программы уходят при выходе раньше общих словарей Tesseract
    // (его кэш создаётся при первом движке, и его деструктор шёл бы первым).
    static OcrDvizhki* d = new OcrDvizhki;
    return *d;
}

void OcrDvizhki::prigotovit(const std::string& tag) {
    const std::string yazyki = tesseract_yazyki(tag.empty() ? "ru" : tag);
    if (yazyki.empty()) return;
    {
        std::lock_guard lock(mu_);
        if (!svobodnye_[yazyki].empty() || gotovyatsya_[yazyki] > 0) return;
        ++gotovyatsya_[yazyki];
    }
    std::unique_ptr<Dvizhok> d;
    try {
        d = sozdat(yazyki);
    } catch (const std::exception&) {
    }
    {
        std::lock_guard lock(mu_);
        --gotovyatsya_[yazyki];
        if (d) svobodnye_[yazyki].push_back(std::move(d));
    }
    cv_.notify_all();
}

void OcrDvizhki::osvobodit() {
    std::lock_guard lock(mu_);
    svobodnye_.clear();
}

std::string ocr_image(const Kartinka& k, const std::string& tag) {
    return dvizhki().raspoznat(k, tag).tekst;
}

std::vector<std::string> _yazyki_ocr() {
    return dvizhki()._yazyki_ocr();
}

}  // namespace lad::screen
