// Правила чтения и имя отправителя — чистые функции.
#include <gtest/gtest.h>

#include "messaging/telegram_chtenie.h"

namespace {

using lad::Json;

struct Sluchay {
    const char* chto;
    Json rezhim;  // null — ключа нет
    Json spisok;  // null — ключа нет
    bool out, lichnyy, kanal;
    std::optional<long long> chat_id;
    const char* imya;
    bool bot;
    bool sluzh;
    bool chitat;
    const char* pochemu;  // для отказов
};

TEST(TgPravila, TablicaSluchaev) {
    const Json marina = Json::array({"Марина"});
    const Sluchay sluchai[] = {
        {"своё с телефона не читается в любом режиме", "vse", nullptr, true, true, false, 5, "Марина", false,
         false, false, "это моё собственное сообщение"},
        {"своё и в списке", "spisok", marina, true, true, false, 5, "Марина", false, false, false,
         "это моё собственное сообщение"},
        {"по умолчанию — личные: личное читается", nullptr, nullptr, false, true, false, 5, "Вера", false,
         false, true, ""},
        {"по умолчанию — личные: группа нет", nullptr, nullptr, false, false, false, -5, "Вера", false, false,
         false, "это группа, а читаю только личные"},
        {"личные: бот нет", "lichnye", nullptr, false, true, false, 7, "Бот", true, false, false,
         "это БОТ, а читаю только живых людей"},
        {"все: бот в личке читается", "vse", nullptr, false, true, false, 7, "Бот", true, false, true, ""},
        {"все: обычная группа читается", "vse", nullptr, false, false, false, -42, "Вера", false, false, true,
         ""},
        {"все: супергруппа/канал нет", "vse", nullptr, false, false, true, -1000000000042, "Новости", false,
         false, false, "это канал — в них поток новостей"},
        {"неизвестный режим — как все", "chto-to", nullptr, false, false, false, -42, "Вера", false, false,
         true, ""},
        {"неизвестный режим: канал нет", "chto-to", nullptr, false, false, true, -1000000000042, "Новости",
         false, false, false, "это канал — в них поток новостей"},
        {"список: часть имени", "spisok", marina, false, true, false, 5, "Марина Иванова", false, false, true,
         ""},
        {"список: группа, отправитель Марина", "spisok", marina, false, false, false, -9, "Марина", false,
         false, true, ""},
        {"список: регистр не важен", "spisok", Json::array({"  марИНА "}), false, true, false, 5, "МАРИНА",
         false, false, true, ""},
        {"список: Мария не Марина", "spisok", marina, false, true, false, 5, "Мария", false, false, false,
         "нет в списке (там: Марина)"},
        {"список: номер чата группы", "spisok", Json::array({"-100"}), false, false, false, -100, "Работа",
         false, false, true, ""},
        {"список: номер — только точно", "spisok", Json::array({"-100"}), false, false, false, -1001,
         "Работа", false, false, false, "нет в списке (там: -100)"},
        {"список: канал из списка читается", "spisok", Json::array({"Новости"}), false, false, true,
         -1000000000042, "Новости", false, false, true, ""},
        {"список пуст", "spisok", Json::array(), false, true, false, 5, "Марина", false, false, false,
         "режим «список», а список пуст"},
        {"списка нет совсем", "spisok", nullptr, false, true, false, 5, "Марина", false, false, false,
         "режим «список», а список пуст"},
        {"список: в отказе первые пять", "spisok", Json::array({"а1", "а2", "а3", "а4", "а5", "а6", " "}),
         false, true, false, 5, "Марина", false, false, false, "нет в списке (там: а1, а2, а3, а4, а5)"},
        {"список: пустые записи пропускаются", "spisok", Json::array({"", "  "}), false, true, false, 5,
         "Марина", false, false, false, "нет в списке (там: ,   )"},
        {"список: числа как текст", "spisok", Json::array({123}), false, true, false, 123, "Кто-то", false,
         false, true, ""},
        {"служебный чат — личные", "lichnye", nullptr, false, true, false, 777000, "Telegram", false, true,
         false, "служебное сообщение Телеграма (коды входа)"},
        {"служебный чат — все", "vse", nullptr, false, true, false, 489000, "Коды", true, true, false,
         "служебное сообщение Телеграма (коды входа)"},
        {"служебный чат — список с ним", "spisok", Json::array({"Telegram"}), false, true, false, 777000,
         "Telegram", false, true, false, "служебное сообщение Телеграма (коды входа)"},
    };
    for (const auto& s : sluchai) {
        lad::Config cfg("/nonexistent/config.json", Json::object());
        if (!s.rezhim.is_null()) cfg.set("tg_rezhim", s.rezhim);
        if (!s.spisok.is_null()) cfg.set("tg_spisok", s.spisok);
        bool r = lad::nado_chitat(&cfg, s.out, s.lichnyy, s.kanal, s.chat_id, s.imya, s.bot, s.sluzh);
        EXPECT_EQ(r, s.chitat) << s.chto;
        if (!s.chitat)
            EXPECT_EQ(
                lad::pochemu_ne_chitaem(&cfg, s.out, s.lichnyy, s.kanal, s.chat_id, s.imya, s.bot, s.sluzh),
                s.pochemu)
                << s.chto;
    }
}

TEST(TgPravila, BezNastroekKakLichnye) {
    EXPECT_TRUE(lad::nado_chitat(nullptr, false, true, false, 5, "Вера"));
    EXPECT_FALSE(lad::nado_chitat(nullptr, false, false, false, -5, "Вера"));
    EXPECT_EQ(lad::pochemu_ne_chitaem(nullptr, false, true, false, 5, "Вера"), "непонятно почему");
}

TEST(TgPravila, KtoNapisal) {
    lad::TgKto ivanova{"Марина", "Иванова", "", "", false};
    lad::TgKto bez_familii{"Вера", "", "", "", false};
    lad::TgKto kanal{"", "", "Новости", "", false};
    lad::TgKto nik{"", "", "", "petr", false};
    lad::TgKto pustoy{};
    lad::TgKto gruppa{"", "", "Работа", "", false};
    lad::TgKto s_probelami{"  Анна", "Ли  ", "", "", false};
    EXPECT_EQ(lad::kto_napisal(&ivanova, &gruppa), "Марина Иванова");
    EXPECT_EQ(lad::kto_napisal(&bez_familii, nullptr), "Вера");
    EXPECT_EQ(lad::kto_napisal(&kanal, nullptr), "Новости");
    EXPECT_EQ(lad::kto_napisal(&nik, &gruppa), "@petr");
    EXPECT_EQ(lad::kto_napisal(&pustoy, &gruppa), "Работа");
    EXPECT_EQ(lad::kto_napisal(nullptr, nullptr), "неизвестно кто");
    EXPECT_EQ(lad::kto_napisal(&s_probelami, nullptr), "Анна Ли");
}

}  // namespace
