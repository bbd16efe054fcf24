#include "app/chasti/zagruzka.h"

#include "core/log.h"
#include "core/paths.h"
#include "platform/http.h"

namespace lad {

std::string adres_sluzhby_sborki() {
    return LAD_SERVICE_URL;
}

std::string adres_sluzhby(const Config& cfg) {
    std::string a = cfg.get_str("service_url", "");
    if (a.empty()) a = adres_sluzhby_sborki();
    while (!a.empty() && a.back() == '/') a.pop_back();
    return a;
}

std::string adres_paketov(const std::string& sluzhba) {
#ifdef _WIN32
    return sluzhba + "/files/packs/";
#else
    return sluzhba + "/files/packs/linux-x86_64/";
#endif
}

bool ZagruzkaChasti::pervyy_zapusk(ui::Tk& root) {
    std::string sluzhba = adres_sluzhby(vhod.app.cfg());
    std::filesystem::path dir = vhod.app_dir.empty() ? paths().BASE_DIR : vhod.app_dir;
    OknoSvyazi sv = vhod.svyazi;
    std::string mesto;
    auto zhurnal = [](const std::string& s) { log_line(s); };
    if (!sluzhba.empty()) {
        // Служба задана — только она: списки открытых моделей не подмешиваются.
        if (!platform::http_url_dopustim(sluzhba)) {
            log("Докачка частей: адрес службы не https:", sluzhba);
            return false;
        }
        mesto = adres_paketov(sluzhba);
    } else {
        std::filesystem::path spisok = dir / OTKRYTYE_MODELI;
        std::error_code ec;
        if (!std::filesystem::exists(spisok, ec)) {
            log("Докачка частей: адрес службы не задан, списка открытых моделей нет");
            return false;
        }
        sv.zagruzka.otkrytye_modeli = spisok;
        try {
            Zagruzka proba(dir, "", zhurnal, sv.zagruzka);
            if (proba.prochitat_manifest().packs.empty()) {
                log("Докачка частей: в списке открытых моделей нет годных пакетов");
                return false;
            }
        } catch (const std::exception& e) {
            log_error("Докачка частей: список открытых моделей не прочитался:", e.what());
            return false;
        }
    }
    try {
        return okno(root, dir, mesto, zhurnal, true, APP_NAME, vhod.pomoshch, sv);
    } catch (const std::exception& e) {
        log_error("Докачка частей не удалась:", e.what());
        return false;
    }
}

std::unique_ptr<ZagruzkaChasti> sobrat_zagruzku(ZagruzkaVhod vhod) {
    return std::make_unique<ZagruzkaChasti>(std::move(vhod));
}

}  // namespace lad
