#include "translator/napravlenie.h"

#include "core/log.h"

namespace lad {

const std::map<std::string, std::string, std::less<>>& USLYSHAN_V_KOD() {
    static const std::map<std::string, std::string, std::less<>> m{
        {"ru", "rus_Cyrl"}, {"en", "eng_Latn"}, {"uk", "ukr_Cyrl"}, {"be", "bel_Cyrl"}, {"de", "deu_Latn"},
        {"fr", "fra_Latn"}, {"es", "spa_Latn"}, {"it", "ita_Latn"}, {"pt", "por_Latn"}, {"pl", "pol_Latn"},
        {"tr", "tur_Latn"}, {"id", "ind_Latn"}, {"zh", "zho_Hans"}, {"ja", "jpn_Jpan"}, {"ko", "kor_Hang"},
        {"ar", "arb_Arab"}, {"hi", "hin_Deva"}, {"vi", "vie_Latn"}, {"th", "tha_Thai"}, {"he", "heb_Hebr"},
        {"nl", "nld_Latn"}, {"cs", "ces_Latn"}, {"sv", "swe_Latn"}, {"fi", "fin_Latn"}, {"el", "ell_Grek"},
        {"ro", "ron_Latn"}, {"hu", "hun_Latn"}, {"bg", "bul_Cyrl"}, {"sr", "srp_Cyrl"}, {"hr", "hrv_Latn"},
        {"da", "dan_Latn"}, {"no", "nob_Latn"}, {"ka", "kat_Geor"}, {"hy", "hye_Armn"}, {"az", "azj_Latn"},
        {"kk", "kaz_Cyrl"}, {"uz", "uzn_Latn"}, {"fa", "pes_Arab"}, {"ur", "urd_Arab"}, {"bn", "ben_Beng"},
    };
    return m;
}

std::pair<std::string, std::string> lang_pair(const Config& cfg) {
    std::string mine = cfg.get_str("lang_mine");
    if (mine.empty()) mine = "rus_Cyrl";
    std::string theirs = cfg.get_str("lang_theirs");
    if (theirs.empty()) theirs = cfg.get_str("translate_to");
    if (theirs.empty()) theirs = "eng_Latn";
    if (mine == theirs) theirs = mine == "eng_Latn" ? "rus_Cyrl" : "eng_Latn";
    return {mine, theirs};
}

namespace {

// Арабский распознавателя (arb_Arab) — это «ara_Arab» в паре программы.
std::string kod_pary(std::string kod) {
    if (kod == "arb_Arab") return "ara_Arab";
    return kod;
}

}  // namespace

std::pair<std::string, std::string> pick_dir(const std::string& text, const Config& cfg, bool s_golosa,
                                             const std::optional<UslyshannyYazyk>& heard) {
    auto [mine, theirs] = lang_pair(cfg);
    // Распознаватель слышал сам голос и знает язык лучше букв; но к тексту с
    // экрана или из буфера его язык не относится — он остался от диктовки.
    if (s_golosa && heard && heard->prob >= 0.6) {
        auto it = USLYSHAN_V_KOD().find(heard->lang);
        if (it != USLYSHAN_V_KOD().end()) {
            std::string kod = kod_pary(it->second);
            if (kod == mine) return {mine, theirs};
            if (kod == theirs) return {theirs, mine};
        }
    }
    return pick_pair(text, mine, theirs);
}

std::optional<std::string> detect_lang(const std::string& text, const Config& cfg) {
    try {
        auto [mine, theirs] = lang_pair(cfg);
        return refine_latin(text, guess_source_lang(text), mine, theirs);
    } catch (...) {
        return std::nullopt;
    }
}

OdinPerevodchik::OdinPerevodchik(std::filesystem::path models_dir, std::function<std::string()> device,
                                 std::function<void(const std::string&)> logger, Sozdatel sozdatel)
    : dir_(std::move(models_dir)),
      device_(std::move(device)),
      logger_(std::move(logger)),
      sozdatel_(std::move(sozdatel)) {
    if (!sozdatel_)
        sozdatel_ = [](const std::filesystem::path& d, const std::string& dev) {
            return std::make_shared<Translator>(d, dev);
        };
}

std::shared_ptr<Translator> OdinPerevodchik::_get_translator() {
    std::lock_guard lock(mu_);
    if (tr_) return tr_;
    try {
        std::string dev = device_ ? device_() : "auto";
        auto tr = sozdatel_(dir_ / "nllb-600m", dev.empty() ? "auto" : dev);
        // Пакет могут поставить позже: без модели ничего не храним.
        if (!tr || !tr->available()) return nullptr;
        tr->logger = logger_;
        tr_ = std::move(tr);
        return tr_;
    } catch (const std::exception& e) {
        log_error("Не удалось создать переводчик:", e.what());
        return nullptr;
    }
}

}  // namespace lad
