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
    if (sluzhba.empty()) {
        log("Докачка частей: адрес службы не задан");
        return false;
    }
    if (!platform::http_url_dopustim(sluzhba)) {
        log("Докачка частей: адрес службы не https:", sluzhba);
        return false;
    }
    std::filesystem::path dir = vhod.app_dir.empty() ? paths().BASE_DIR : vhod.app_dir;
    try {
        return okno(
            root, dir, adres_paketov(sluzhba), [](const std::string& s) { log_line(s); }, true, APP_NAME,
            vhod.pomoshch, vhod.svyazi);
    } catch (const std::exception& e) {
        log_error("Докачка частей не удалась:", e.what());
        return false;
    }
}

std::unique_ptr<ZagruzkaChasti> sobrat_zagruzku(ZagruzkaVhod vhod) {
    return std::make_unique<ZagruzkaChasti>(std::move(vhod));
}

}  // namespace lad
