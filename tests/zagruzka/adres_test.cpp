// Адрес службы: настройка service_url сильнее адреса сборки; место пакетов Linux.
#include <gtest/gtest.h>

#include "app/chasti/zagruzka.h"

using namespace lad;

TEST(AdresSluzhby, NastroykaSilneeSborkiIPaketyLinux) {
    Config cfg("/nonexistent/config.json", Json::object());
    EXPECT_EQ(adres_sluzhby(cfg), adres_sluzhby_sborki());
    cfg.set("service_url", "https://sluzhba.test/ladoslov//");
    EXPECT_EQ(adres_sluzhby(cfg), "https://sluzhba.test/ladoslov");
    EXPECT_EQ(adres_paketov(adres_sluzhby(cfg)), "https://sluzhba.test/ladoslov/files/packs/linux-x86_64/");
}
