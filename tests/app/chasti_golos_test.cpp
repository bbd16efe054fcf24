// Сборка местного голоса: папка голоса рядом с программой, подсказка про
// непереведённый пакет, синтез через собранную часть.
#include <gtest/gtest.h>

#include "app/chasti/golos.h"
#include "core/fayly.h"
#include "core/log.h"
#include "golos/poddelka_golosa.h"

namespace lad {
namespace {

TEST(GolosSborka, FindsTheVoiceBesideTheProgramAndSpeaks) {
    test::VremPapka base;
    test::zapisat_poddelku(base.p / "golos");
    test::zapisat_slovar(base.p / "golos" / golos_oksana::SLOVAR_FILE);
    auto ch = sobrat_golos({.base_dir = base.p});
    ASSERT_TRUE(ch->golos);
    EXPECT_EQ(ch->golos->papka(), base.p / "golos");
    EXPECT_TRUE(ch->golos->dostupen());
    const auto out = base.p / "rech.wav";
    ch->golos->ozvuchit("Молоко", out, "ru_karina", "+0%", [](const std::string&) {});
    EXPECT_EQ(test::rasslyshat(out).text, "молок+о");
}

TEST(GolosSborka, LonePublishedPackIsReportedOnceAtAssembly) {
    test::VremPapka base;
    write_file_atomic(base.p / golos_oksana::PT_FILE, "PK");
    std::vector<std::string> zhurnal;
    log_set_observer([&](const std::string& l) { zhurnal.push_back(l); });
    auto ch = sobrat_golos({.base_dir = base.p});
    EXPECT_FALSE(ch->golos->dostupen());
    log_set_observer({});
    EXPECT_EQ(ch->golos->papka(), base.p);  // .jit нет нигде — папка с .pt
    EXPECT_EQ(zhurnal, std::vector<std::string>{
                           "Голос Оксана: v5_cis_base.pt нужно перевести в TorchScript (как — в README)"});
}

}  // namespace
}  // namespace lad
