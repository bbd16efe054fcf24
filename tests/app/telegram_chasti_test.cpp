// Сборка Телеграма в программе: сторона контроллера и библиотека рядом с программой.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/chasti/telegram.h"
#include "core/log.h"
#include "core/test_app.h"

namespace lad {
namespace {

namespace fs = std::filesystem;

TEST(TelegramChasti, StoronaKontrolleraIzUslug) {
    fs::path dir = fs::temp_directory_path() / ("lad_tg_chasti_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    test::TestApp app;
    auto ch = sobrat_telegram({.app = app, .papka = dir});
    ASSERT_TRUE(ch->svyaz);
    EXPECT_EQ(ch->svyaz->cfg(), &app.cfg());
    EXPECT_EQ(ch->svyaz->tg_papka(), dir);
    EXPECT_EQ(ch->svyaz->tg(), nullptr);  // соединения нет, пока чтение не включали

    std::vector<std::string> stroki;
    log_set_observer([&](const std::string& l) { stroki.push_back(l); });
    ch->svyaz->notify("Телеграм снова на связи");
    ch->svyaz->tg_prishlo_soobshchenie("Марина", "секрет", 5);
    log_set_observer(nullptr);
    EXPECT_EQ(app.notices, std::vector<std::string>{"Телеграм снова на связи"});
    ASSERT_EQ(stroki.size(), 1u);
    EXPECT_EQ(stroki[0], "Телеграм: пришло от 'Марина' (чат 5)");  // текст сообщения не в журнале

    // Без ключей соединение не начинается (библиотека — та, что рядом с программой).
    tg_sreda().tdjson = LAD_PROGRAMMA_TDJSON;
    ch->tg = std::make_unique<TelegramChtenie>(*ch->svyaz);
    ch->svyaz->set_tg(ch->tg.get());
    EXPECT_FALSE(ch->tg->start());
    EXPECT_EQ(ch->tg->oshibka(),
              "Не заданы ключи Телеграма. Настройки, вкладка «Телеграм» — там написано, где их взять.");
    ch.reset();
    fs::remove_all(dir);
}

TEST(TelegramChasti, BibliotekaRyadomSProgrammoy) {
    EXPECT_TRUE(fs::is_regular_file(LAD_PROGRAMMA_TDJSON)) << LAD_PROGRAMMA_TDJSON;
}

}  // namespace
}  // namespace lad
