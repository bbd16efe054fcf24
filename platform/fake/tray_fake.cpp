#include "platform/fake/tray_fake.h"

namespace lad::platform {

void FakeTray::start(TrayStart s) {
    std::lock_guard lock(mu_);
    start_ = std::move(s);
    zapushchen_ = true;
}
void FakeTray::set_kartinka(int nomer) {
    std::lock_guard lock(mu_);
    start_.kartinka = nomer;
}
void FakeTray::set_podskazka(const std::string& tekst) {
    std::lock_guard lock(mu_);
    start_.podskazka = tekst;
}
void FakeTray::uvedomit(const std::string& zagolovok, const std::string& tekst) {
    std::lock_guard lock(mu_);
    uvedomleniya_.push_back({zagolovok, tekst});
}
void FakeTray::obnovit_menyu() {
    std::lock_guard lock(mu_);
    ++obnovleniy_;
}
void FakeTray::stop() {
    std::lock_guard lock(mu_);
    ostanovlen_ = true;
}

bool FakeTray::zapushchen() const {
    std::lock_guard lock(mu_);
    return zapushchen_;
}
bool FakeTray::ostanovlen() const {
    std::lock_guard lock(mu_);
    return ostanovlen_;
}
int FakeTray::kartinka() const {
    std::lock_guard lock(mu_);
    return start_.kartinka;
}
std::string FakeTray::podskazka() const {
    std::lock_guard lock(mu_);
    return start_.podskazka;
}
std::vector<FakeTray::Uvedomlenie> FakeTray::uvedomleniya() const {
    std::lock_guard lock(mu_);
    return uvedomleniya_;
}
int FakeTray::obnovleniy_menyu() const {
    std::lock_guard lock(mu_);
    return obnovleniy_;
}
std::vector<KartinkaRgba> FakeTray::kartinki() const {
    std::lock_guard lock(mu_);
    return start_.kartinki;
}
Menyu FakeTray::menyu() const {
    std::function<Menyu()> f;
    {
        std::lock_guard lock(mu_);
        f = start_.menyu;
    }
    return f ? f() : Menyu{};
}

namespace {
const PunktMenyu* nayti(const Menyu& m, const std::string& tekst) {
    for (const auto& p : m) {
        if (p.tekst == tekst) return &p;
        if (const PunktMenyu* d = nayti(p.deti, tekst)) return d;
    }
    return nullptr;
}
}  // namespace

bool FakeTray::shchelknut(const std::string& tekst) {
    Menyu m = menyu();
    const PunktMenyu* p = nayti(m, tekst);
    if (!p || !p->dostupen || !p->deystvie) return false;
    p->deystvie();
    return true;
}

bool FakeTray::shchelknut_znachok() {
    Menyu m = menyu();
    const PunktMenyu* p = punkt_po_umolchaniyu(m);
    if (!p || !p->deystvie) return false;
    p->deystvie();
    return true;
}

}  // namespace lad::platform
