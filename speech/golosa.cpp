#include "speech/golosa.h"

namespace lad {

const Pary ENGINES = {
    {"auto", "Голоса Microsoft через интернет, при сбое — локальный Piper"},
    {"local", "Только локальный Piper (без интернета, голос проще)"},
    {"cloud", "Только голоса Microsoft через интернет"},
};

const Pary VOICES = {
    {"Дмитрий (ru)", "ru-RU-DmitryNeural"},
    {"Светлана (ru)", "ru-RU-SvetlanaNeural"},
    {"Guy (en)", "en-US-GuyNeural"},
    {"Jenny (en)", "en-US-JennyNeural"},
};

const std::map<std::string, std::string> VOICE_BY_LANG = {
    {"rus_Cyrl", "ru-RU-SvetlanaNeural"},  {"ukr_Cyrl", "uk-UA-PolinaNeural"},
    {"eng_Latn", "en-US-AriaNeural"},      {"ara_Arab", "ar-SA-ZariyahNeural"},
    {"ind_Latn", "id-ID-GadisNeural"},     {"jpn_Jpan", "ja-JP-NanamiNeural"},
    {"zho_Hans", "zh-CN-XiaoxiaoNeural"},  {"kor_Hang", "ko-KR-SunHiNeural"},
    {"deu_Latn", "de-DE-KatjaNeural"},     {"hin_Deva", "hi-IN-SwaraNeural"},
    {"fra_Latn", "fr-FR-DeniseNeural"},    {"vie_Latn", "vi-VN-HoaiMyNeural"},
    {"spa_Latn", "es-ES-ElviraNeural"},    {"tha_Thai", "th-TH-PremwadeeNeural"},
    {"ita_Latn", "it-IT-ElsaNeural"},      {"nld_Latn", "nl-NL-ColetteNeural"},
    {"tur_Latn", "tr-TR-EmelNeural"},      {"ces_Latn", "cs-CZ-VlastaNeural"},
    {"por_Latn", "pt-BR-FranciscaNeural"}, {"pol_Latn", "pl-PL-ZofiaNeural"},
};

const std::set<std::string> SKRYTYE_GOLOSA = {"irina", "dmitri"};

Pary spisok_mestnyh_golosov(const Pary& silero) {
    Pary out;
    for (const auto& [kod, imya] : silero) out.emplace_back(imya, "oksana:" + kod);
    for (const auto& [imya, kod] : Pary{{"Ирина", "irina"}, {"Дмитрий", "dmitri"}}) {
        if (!silero.empty() && SKRYTYE_GOLOSA.count(kod)) continue;
        out.emplace_back(imya, kod);
    }
    if (out.empty()) out.emplace_back("Голос не установлен", "irina");
    return out;
}

}  // namespace lad
