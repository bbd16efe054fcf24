// Загрузчик голоса на настоящем пакете: модуль TorchScript и описание рядом.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/fayly.h"
#include "golos/poddelka_golosa.h"
#include "ml/golos.h"

namespace fs = std::filesystem;
using namespace lad;

namespace {

std::string oshibka_zagruzki(const fs::path& jit) {
    try {
        ml::Golos::load(jit);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(MlGolos, SynthGivesSymbolsOfTextForSpeaker) {
    test::VremPapka d;
    auto golos = ml::Golos::load(test::zapisat_poddelku(d.p));
    EXPECT_EQ(golos->opisanie().speakers.at("ru_roman"), 6);
    auto x = golos->synth(test::nomera("мол+око, замок!"), "ru_roman");
    ml::WavPcm16 w;
    w.rate = 48000;
    for (float v : x) w.samples.push_back(std::int16_t(std::lround(v * 32767)));
    EXPECT_EQ(x.size(), 15u * 1920u);
    auto u = test::rasslyshat(w);
    EXPECT_EQ(u.text, "мол+око, замок!");
    EXPECT_NEAR(u.amplituda, test::amplituda_diktora(6), 0.01);
}

TEST(MlGolos, PackSavedByPythonLoadsLikeOneMadeHere) {
    auto golos = ml::Golos::load(fs::path(LAD_SOURCE_DIR) / "tests/golos/data/python" / ml::GOLOS_MODEL_FILE);
    auto x = golos->synth(test::nomera("привет, мир!"), "ru_karina");
    ml::WavPcm16 w;
    w.rate = 48000;
    for (float v : x) w.samples.push_back(std::int16_t(std::lround(v * 32767)));
    auto u = test::rasslyshat(w);
    EXPECT_EQ(u.text, "привет, мир!");
    EXPECT_NEAR(u.amplituda, test::amplituda_diktora(2), 0.01);
}

TEST(MlGolos, BrokenPacksAreRefusedWithReason) {
    test::VremPapka d;
    auto jit = test::zapisat_poddelku(d.p);
    const auto json_file = d.p / ml::GOLOS_OPISANIE_FILE;
    const std::string polnyy = read_file(jit), opisanie = read_file(json_file);
    auto s_pravkoy = [&](auto pravka) {
        auto j = nlohmann::json::parse(opisanie);
        pravka(j);
        return j.dump();
    };
    test::PoddelkaGolosa bez_synth;
    bez_synth.s_synth = false;
    struct Sluchay {
        const char* chto;
        std::string jit, json;
        const char* oshibka;
    } cases[] = {
        {"обрезанный модуль", polnyy.substr(0, polnyy.size() / 2), opisanie, "модуль голоса не загрузился"},
        {"пустой модуль", "", opisanie, "модуль голоса не загрузился"},
        {"описание не JSON", polnyy, "{symbols", "не JSON"},
        {"чужой формат", polnyy, s_pravkoy([](auto& j) { j["format"] = 2; }), "чужого формата 2"},
        {"без 48000", polnyy, s_pravkoy([](auto& j) {
             j["sample_rates"] = {8000, 24000};
         }),
         "48000"},
        {"без дикторов", polnyy, s_pravkoy([](auto& j) { j["speakers"] = nlohmann::json::object(); }),
         "нет дикторов"},
        {"без символов", polnyy, s_pravkoy([](auto& j) { j.erase("symbols"); }), "неполное"},
    };
    for (const auto& c : cases) {
        write_file_atomic(jit, c.jit);
        write_file_atomic(json_file, c.json);
        EXPECT_NE(oshibka_zagruzki(jit).find(c.oshibka), std::string::npos)
            << c.chto << ": " << oshibka_zagruzki(jit);
    }
    test::zapisat_poddelku(d.p, bez_synth);
    EXPECT_NE(oshibka_zagruzki(jit).find("нет метода synth"), std::string::npos);
    fs::remove(json_file);
    EXPECT_NE(oshibka_zagruzki(jit).find("не открывается"), std::string::npos);
}

TEST(MlGolos, UnknownSpeakerRateOrBadIdsFailTheCallNotTheVoice) {
    test::VremPapka d;
    test::PoddelkaGolosa p;
    p.speakers = {{"ru_roman", 6}};
    auto golos = ml::Golos::load(test::zapisat_poddelku(d.p, p));
    auto oshibka = [&](std::vector<std::int64_t> ids, const char* speaker, int rate) -> std::string {
        try {
            golos->synth(ids, speaker, rate);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    };
    const auto da = test::nomera("да");
    EXPECT_EQ(oshibka(da, "ru_oksana", 48000), "в голосе нет диктора ru_oksana");
    EXPECT_EQ(oshibka(da, "ru_roman", 22050), "голос не умеет частоту 22050");
    EXPECT_EQ(oshibka({}, "ru_roman", 48000), "в тексте нет ни одного символа голоса");
    EXPECT_EQ(oshibka({1, 42}, "ru_roman", 48000), "номер символа 42 вне описания голоса");
    EXPECT_EQ(golos->synth(da, "ru_roman", 8000).size(), 2u * 320u);
}
