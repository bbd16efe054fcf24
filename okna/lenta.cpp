#include "okna/lenta.h"

#include <algorithm>
#include <cstdlib>

#include "ui/vid/maket.h"

namespace lad::okna {
namespace {

bool pustoy(const std::string& s) {
    return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

}  // namespace

Lenta::Lenta(ui::Tk& tk, std::string put, Opcii o) : Vidzhet(tk, std::move(put)), o_(std::move(o)) {}

std::shared_ptr<Lenta> Lenta::sozdat(ui::Tk& tk, const std::string& rod, Opcii o) {
    if (o.fon.empty()) o.fon = vid::C.at("bel");
    auto l = std::make_shared<Lenta>(tk, vid::imya_rebenka(rod, "lenta"), std::move(o));
    l->postroit();
    return l;
}

void Lenta::postroit() {
    tk_.call({"canvas", put_, "-width", std::to_string(vid::p(o_.shirina)), "-bg", o_.fon,
              "-highlightthickness", "0", "-bd", "0", "-yscrollincrement", "0"});
    privyazat_zhizn();
    privyazat(put_, "<Configure>", [](Vidzhet& v, auto&) { static_cast<Lenta&>(v).narisovat(); });
    // Колесо над лентой крутит только ленту и дальше не идёт.
    std::string koleso = komanda([](Vidzhet& v, const std::vector<std::string>& a) -> std::string {
        Lenta& l = static_cast<Lenta&>(v);
        const int h = std::atoi(l.tk_.call({"winfo", "height", l.put_}).c_str());
        if (a.empty() || l.oblast_ <= h) return "0";
        l.tk_.call({l.put_, "yview", "scroll", std::atoi(a[0].c_str()) > 0 ? "-1" : "1", "units"});
        return "1";
    });
    vid::privyazat_koleso(tk_, put_, koleso, true);
}

void Lenta::polzunok(const std::string& put) {
    polzunok_ = put;
    menedzher_.clear();
    if (put.empty()) return;
    tk_.try_call({"winfo", "manager", put}, &menedzher_);
    tk_.call({put, "configure", "-command", put_ + " yview"});
    tk_.call({put_, "configure", "-yscrollcommand", put + " set"});
}

void Lenta::postavit(std::vector<Soobshchenie> soobshcheniya, std::string pusto_tekst) {
    soobshcheniya_ = std::move(soobshcheniya);
    pusto_ = std::move(pusto_tekst);
    narisovat();
}

void Lenta::v_konec() {
    tk_.try_call({put_, "yview", "moveto", "1.0"});
}

void Lenta::narisovat() {
    if (!zhiv()) return;
    const int w = std::atoi(tk_.call({"winfo", "width", put_}).c_str());
    if (w < 10) return;
    using vid::p;
    tk_.call({put_, "delete", "all"});
    std::vector<vid::FotoPtr> foto;
    puzyrey_ = 0;
    if (soobshcheniya_.empty()) {
        tk_.call({put_, "create", "text", vid::chislo(w / 2.0), vid::chislo(p(40)), "-text", pusto_, "-font",
                  vid::shrift("tekst"), "-fill", vid::C.at("seryi"), "-width",
                  std::to_string(std::max(1, w - p(40))), "-justify", "center", "-anchor", "center"});
        oblast_ = p(80);
        tk_.call(
            {put_, "configure", "-scrollregion", "0 0 " + std::to_string(w) + " " + std::to_string(oblast_)});
        foto_ = std::move(foto);
        if (!polzunok_.empty())
            tk_.try_call({menedzher_ == "grid" ? "grid" : "pack", menedzher_ == "grid" ? "remove" : "forget",
                          polzunok_});
        tk_.call({put_, "yview", "moveto", "0"});
        return;
    }
    const std::string f = vid::shrift("tekst");
    int y = p(12);
    for (const auto& s : soobshcheniya_) {
        if (pustoy(s.text)) continue;
        const bool svoe = s.side == "user";
        const int maks = static_cast<int>((svoe ? 0.80 : 0.85) * w);
        // Текст ставится, мерится и сдвигается на место поверх пузыря.
        const std::string id = tk_.call(
            {put_, "create", "text", "0", "0", "-text", s.text, "-font", f, "-fill", vid::C.at("tekst"),
             "-width", std::to_string(std::max(1, maks - p(24))), "-anchor", "nw", "-justify", "left"});
        auto bb = tk_.split_list(tk_.call({put_, "bbox", id}));
        int tw = 0, th = 0;
        if (bb.size() == 4) {
            tw = std::atoi(bb[2].c_str()) - std::atoi(bb[0].c_str());
            th = std::atoi(bb[3].c_str()) - std::atoi(bb[1].c_str());
        }
        const int bw = tw + p(24), bh = th + p(16);
        const int x = svoe ? w - bw - p(12) : p(12);
        auto puzyr = vid::pryam(bw, bh, p(12), vid::C.at(svoe ? "zel_sv" : "fon"), "", 1, o_.fon);
        foto.push_back(puzyr);
        const std::string img = tk_.call({put_, "create", "image", vid::chislo(x), vid::chislo(y), "-anchor",
                                          "nw", "-image", puzyr->imya()});
        tk_.call({put_, "coords", id, vid::chislo(x + p(12)), vid::chislo(y + p(8))});
        tk_.call({put_, "raise", id, img});
        ++puzyrey_;
        y += bh + p(4);
        if (!s.podpis.empty()) {
            if (svoe)
                tk_.call({put_, "create", "text", vid::chislo(w - p(16)), vid::chislo(y), "-text", s.podpis,
                          "-font", vid::shrift("malyi"), "-fill", vid::C.at("seryi"), "-anchor", "ne"});
            else
                tk_.call({put_, "create", "text", vid::chislo(x + p(4)), vid::chislo(y), "-text", s.podpis,
                          "-font", vid::shrift("malyi"), "-fill", vid::C.at("seryi"), "-anchor", "nw"});
            y += p(18);
        }
        y += p(4);
    }
    y += p(8);
    oblast_ = y;
    foto_ = std::move(foto);
    tk_.call({put_, "configure", "-scrollregion", "0 0 " + std::to_string(w) + " " + std::to_string(y)});
    const int vidno = std::atoi(tk_.call({"winfo", "height", put_}).c_str());
    const bool dlinnaya = y > vidno;
    if (!polzunok_.empty()) {
        if (menedzher_ == "grid" && dlinnaya)
            tk_.try_call({"grid", polzunok_});
        else if (menedzher_ == "grid")
            tk_.try_call({"grid", "remove", polzunok_});
        else if (dlinnaya)
            tk_.try_call({"pack", polzunok_, "-side", "right", "-fill", "y", "-before", put_});
        else
            tk_.try_call({"pack", "forget", polzunok_});
    }
    if (dlinnaya) {
        v_konec();
        // Текст и картинки ложатся не сразу: ещё раз в конец чуть позже.
        for (int ms : {60, 250, 600}) posle(ms, [](Vidzhet& v) { static_cast<Lenta&>(v).v_konec(); });
    } else {
        tk_.call({put_, "yview", "moveto", "0"});
    }
}

}  // namespace lad::okna
