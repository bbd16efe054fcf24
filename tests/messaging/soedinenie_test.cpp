// Соединение, отправка и вход на поддельной TDLib через настоящий загрузчик.
#include <sys/stat.h>

#include "core/fayly.h"
#include "messaging/tdjson.h"
#include "poddelka.h"

namespace {

using namespace lad_test;
using namespace std::chrono_literals;

int prava(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return -1;
    return st.st_mode & 0777;
}

int potokov() {
    int n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Каждая проверка идёт своим процессом (ctest): библиотека грузится один раз
// на процесс, и порядок её первых вызовов виден только так.
using Soedinenie = SPoddelkoy;

TEST_F(Soedinenie, ZhurnalTdlibTihIDoPervogoKlienta) {
    Zhurnal log;
    podklyuchit();
    J p = zhurnal()["poryadok"];
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(p[0], "execute:setLogVerbosityLevel");
    EXPECT_EQ(p[1], "execute:setLogStream");
    EXPECT_EQ(p[2], "log_callback:1");
    EXPECT_EQ(p[3], "execute:getOption");
    int create = -1;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i] == "create" && create < 0) create = static_cast<int>(i);
    EXPECT_GT(create, 3);
    EXPECT_EQ(log.skolko("Телеграм: связь с Телеграмом установлена"), 1);
    // Сообщения библиотеки — через наш журнал, обрезанные до 200 знаков.
    upr({{"cmd", "log"}, {"text", std::string(300, 'x')}});
    EXPECT_EQ(log.skolko("Телеграм: библиотека: " + std::string(200, 'x')), 1);
    EXPECT_EQ(log.skolko(std::string(201, 'x')), 0);
}

TEST_F(Soedinenie, PapkaSessiiZakrytaIKlyuchSvoy) {
    podklyuchit();
    EXPECT_EQ(prava(papka / "telegram"), 0700);
    EXPECT_EQ(prava(papka / "telegram.key"), 0600);
    std::string klyuch = lad::read_file(papka / "telegram.key");
    EXPECT_EQ(klyuch.size(), 44u);  // 32 байта в base64
    // Ключ уходит в TDLib и живёт между запусками.
    tg->stop(5);
    tg = std::make_unique<lad::TelegramChtenie>(*app);
    ASSERT_TRUE(tg->start());
    EXPECT_EQ(lad::read_file(papka / "telegram.key"), klyuch);
}

TEST_F(Soedinenie, PapkaSsylkaNeBeryotsya) {
    fs::create_directories(papka / "chuzhaya");
    fs::create_directory_symlink(papka / "chuzhaya", papka / "telegram");
    tg = std::make_unique<lad::TelegramChtenie>(*app);
    EXPECT_FALSE(tg->start());
    EXPECT_NE(tg->oshibka().find("Связь с Телеграмом оборвалась: на месте папки сессии ссылка"),
              std::string::npos)
        << tg->oshibka();
    EXPECT_EQ(zhurnal()["sozdano"], 0);
}

TEST_F(Soedinenie, ChuzhoyKlyuchOtkladyvaetBazuIProsVhoda) {
    fs::create_directories(papka / "telegram");
    lad::write_file_atomic(papka / "telegram" / "td.binlog", "старое");
    upr({{"cmd", "nastroit"}, {"nast", {{"plohoy_klyuch", J::array({sessiya()})}}}});
    Zhurnal log;
    tg = std::make_unique<lad::TelegramChtenie>(*app);
    EXPECT_FALSE(tg->start());
    EXPECT_EQ(tg->oshibka(),
              "Телеграм просит войти. Настройки, вкладка «Телеграм», кнопка «Войти в Телеграм».");
    EXPECT_TRUE(fs::exists(papka / "telegram.bad" / "td.binlog"));
    EXPECT_EQ(log.skolko("база сессии не открылась ключом: Wrong database encryption key"), 1);
}

TEST_F(Soedinenie, BezKlyucheyINetPotoka) {
    cfg->set("tg_api_hash", "  ");
    int do_ = potokov();
    tg = std::make_unique<lad::TelegramChtenie>(*app);
    EXPECT_FALSE(tg->start());
    EXPECT_EQ(tg->oshibka(),
              "Не заданы ключи Телеграма. Настройки, вкладка «Телеграм» — там написано, где их взять.");
    EXPECT_EQ(potokov(), do_);
    EXPECT_FALSE(tg->active);
}

TEST_F(Soedinenie, NechislovoyApiId) {
    cfg->set("tg_api_id", "12a");
    tg = std::make_unique<lad::TelegramChtenie>(*app);
    EXPECT_FALSE(tg->start());
    EXPECT_EQ(tg->oshibka(), "Связь с Телеграмом оборвалась: ключ tg_api_id — не целое число");
}

TEST_F(Soedinenie, NeVoshliBezOzhidaniya) {
    tg = std::make_unique<lad::TelegramChtenie>(*app);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(tg->start());
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_EQ(tg->oshibka(),
              "Телеграм просит войти. Настройки, вкладка «Телеграм», кнопка «Войти в Телеграм».");
    EXPECT_FALSE(tg->active);
    EXPECT_FALSE(tg->na_svyazi);
}

TEST_F(Soedinenie, VoshliNoNeNaSvyazi) {
    lad::tg_sreda().limity.start = 1500ms;
    upr({{"cmd", "nastroit"}, {"nast", {{"svyaz", J::array({"connectionStateConnecting"})}}}});
    upr({{"cmd", "voshli"}, {"papka", sessiya()}});
    tg = std::make_unique<lad::TelegramChtenie>(*app);
    EXPECT_FALSE(tg->start());
    EXPECT_EQ(tg->oshibka(), "Телеграм не отвечает — проверьте интернет и попробуйте снова.");
    EXPECT_FALSE(tg->active);
    // Клиент закрывается сам, папка свободна.
    EXPECT_TRUE(zhdat([&] { return zhurnal()["na_papke"].value(sessiya(), 0) == 0; }));
}

// Связь проверяется раз в 0,5 с; о потере и восстановлении — по разу,
// сколько бы опросов состояние ни держалось.
TEST_F(Soedinenie, PoteryaIVosstanovlenieSvyaziPoOdnomuRazu) {
    Zhurnal log;
    upr({{"cmd", "nastroit"}, {"nast", {{"zakrytie_ms", 1500}}}});
    podklyuchit();
    auto svyaz = [](std::initializer_list<const char*> sostoyaniya) {
        for (const char* s : sostoyaniya)
            upr({{"cmd", "update"},
                 {"update", {{"@type", "updateConnectionState"}, {"state", {{"@type", s}}}}}});
    };
    auto poteri = [&] { return log.skolko("Телеграм: СВЯЗЬ С ТЕЛЕГРАМОМ ПОТЕРЯНА"); };
    auto vozvraty = [&] { return log.skolko("Телеграм: связь с Телеграмом восстановилась"); };
    const auto opros = 1200ms;  // больше двух опросов

    // Ready → Connecting: потеря.
    svyaz({"connectionStateReady"});
    std::this_thread::sleep_for(opros);
    EXPECT_EQ(poteri(), 0);
    svyaz({"connectionStateConnecting"});
    ASSERT_TRUE(zhdat([&] { return poteri() == 1; }));
    EXPECT_FALSE(tg->na_svyazi);
    EXPECT_TRUE(tg->active);
    svyaz({"connectionStateWaitingForNetwork", "connectionStateConnecting"});
    std::this_thread::sleep_for(opros);
    EXPECT_EQ(poteri(), 1);

    // Без связи ответ идёт через тот же клиент, второй не открывается.
    EXPECT_FALSE(tg->otpravit_zhivym(5, "ты тут?").has_value());
    auto r = lad::otpravit(*app, 5, "ты тут?", papka);
    EXPECT_EQ(r.first, true) << r.second;
    EXPECT_EQ(zhurnal()["sozdano"], 1);

    // → Ready (догрузка после сети — уже связь): восстановление.
    svyaz({"connectionStateUpdating"});
    ASSERT_TRUE(zhdat([&] { return vozvraty() == 1; }));
    EXPECT_TRUE(tg->na_svyazi);
    svyaz({"connectionStateReady"});
    std::this_thread::sleep_for(opros);
    EXPECT_EQ(vozvraty(), 1);

    // → Connecting, когда соединение уже выключают: не сообщается.
    tg->stop(0);
    svyaz({"connectionStateConnecting"});
    EXPECT_TRUE(zhdat([&] { return zhurnal()["na_papke"].value(sessiya(), 0) == 0; }));
    std::this_thread::sleep_for(opros);
    EXPECT_EQ(poteri(), 1);
    EXPECT_EQ(vozvraty(), 1);
    auto u = app->uvedomleniya();
    EXPECT_EQ(std::count(u.begin(), u.end(), "Телеграм отключился — сообщения не читаются"), 1);
    EXPECT_EQ(std::count(u.begin(), u.end(), "Телеграм снова на связи"), 1);
}

// Поток сообщений через подделку: правила, подписи, служебные чаты.
TEST_F(Soedinenie, SoobshcheniyaPoPravilam) {
    upr({{"cmd", "nastroit"},
         {"nast",
          {{"polzovateli", J::array({user(5, "Марина", "Иванова"), user(7, "Погода", "", true),
                                     user(8, "Мария"), user(777000, "Telegram")})},
           {"chaty",
            J::array({chat(5, "Марина Иванова", "chatTypePrivate"), chat(7, "Погода", "chatTypePrivate"),
                      chat(8, "Мария", "chatTypePrivate"), chat(-42, "Работа", "chatTypeBasicGroup"),
                      chat(-1000000000042, "Новости", "chatTypeSupergroup"),
                      chat(777000, "Telegram", "chatTypePrivate")})}}}});
    Zhurnal log;
    podklyuchit();
    auto poslat = [](const J& u) { upr({{"cmd", "update"}, {"update", u}}); };
    auto zhirnyy = tekst("Привет, как дела?");
    zhirnyy["text"]["entities"] = J::array({{{"@type", "textEntity"},
                                             {"offset", 0},
                                             {"length", 6},
                                             {"type", {{"@type", "textEntityTypeBold"}}}}});
    poslat(novoe(5, 5, zhirnyy));
    poslat(novoe(
        5, 5, {{"@type", "messagePhoto"}, {"caption", {{"@type", "formattedText"}, {"text", " Смотри "}}}}));
    poslat(novoe(5, 5, {{"@type", "messagePhoto"}, {"caption", {{"@type", "formattedText"}, {"text", ""}}}}));
    poslat(novoe(5, 5, {{"@type", "messageSticker"}}));
    poslat(novoe(5, 5, tekst("моё"), true));
    poslat(novoe(7, 7, tekst("+5")));
    poslat(novoe(-42, 5, tekst("в группе")));
    poslat(novoe(-1000000000042, 5, tekst("в канале")));
    poslat(novoe(777000, 777000, tekst("Код входа: 12345. Никому не говорите")));
    poslat(novoe(8, 8, tekst("последнее")));
    ASSERT_TRUE(zhdat([&] { return app->soobshcheniya().size() == 3; }));
    ASSERT_TRUE(zhdat([&] { return log.skolko("НЕ читаю") == 5; }));
    auto s = app->soobshcheniya();
    EXPECT_EQ(s[0].kto, "Марина Иванова");
    EXPECT_EQ(s[0].text, "Привет, как дела?");  // жирный — тот же простой текст
    EXPECT_EQ(s[0].chat_id, 5);
    EXPECT_EQ(s[1].text, "Смотри");
    EXPECT_EQ(s[2].kto, "Мария");
    EXPECT_EQ(tg->posledniy_chat, 8);
    EXPECT_EQ(log.skolko("Телеграм: НЕ читаю от 'Марина Иванова': это моё собственное сообщение"), 1);
    EXPECT_EQ(log.skolko("Телеграм: НЕ читаю от 'Погода': это БОТ, а читаю только живых людей"), 1);
    EXPECT_EQ(log.skolko("НЕ читаю от 'Марина Иванова': это группа, а читаю только личные"), 2);
    EXPECT_EQ(log.skolko("НЕ читаю от 'Telegram': служебное сообщение Телеграма (коды входа)"), 1);
    EXPECT_EQ(log.skolko("12345"), 0);  // текст кода нигде

    // «Все»: группа читается, канал и коды — нет; бот кодов назван клиентом.
    cfg->set("tg_rezhim", "vse");
    poslat({{"@type", "updateOption"},
            {"name", "verification_codes_bot_chat_id"},
            {"value", {{"@type", "optionValueInteger"}, {"value", "7"}}}});
    poslat(novoe(-42, 5, tekst("в группе")));
    poslat(novoe(-1000000000042, 5, tekst("в канале")));
    poslat(novoe(7, 7, tekst("код 777")));
    poslat(novoe(777000, 777000, tekst("Код входа: 12345")));
    ASSERT_TRUE(zhdat([&] { return log.skolko("НЕ читаю") == 8; }));
    ASSERT_TRUE(zhdat([&] { return app->soobshcheniya().size() == 4; }));
    EXPECT_EQ(app->soobshcheniya()[3].text, "в группе");
    EXPECT_EQ(log.skolko("НЕ читаю от 'Новости'"), 0);
    EXPECT_EQ(log.skolko("это канал — в них поток новостей"), 1);
    EXPECT_EQ(log.skolko("служебное сообщение Телеграма (коды входа)"), 3);

    // После остановки сообщения не принимаются.
    tg->stop(5);
    poslat(novoe(5, 5, tekst("поздно")));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(app->soobshcheniya().size(), 4u);
}

TEST_F(Soedinenie, NeizvestnyeImenaSprashivayutsya) {
    podklyuchit();
    // Чат и пользователь не объявлены — getChat/getUser по требованию.
    upr({{"cmd", "nastroit"},
         {"nast",
          {{"polzovateli", J::array({user(9, "", "", false, "vera_k")})},
           {"chaty", J::array({chat(9, "", "chatTypePrivate")})}}}});
    upr({{"cmd", "update"}, {"update", novoe(9, 9, tekst("привет"))}});
    ASSERT_TRUE(zhdat([&] { return app->soobshcheniya().size() == 1; }));
    EXPECT_EQ(app->soobshcheniya()[0].kto, "@vera_k");
    EXPECT_EQ(zaprosov("getChat"), 1);
    EXPECT_EQ(zaprosov("getUser"), 1);
}

// Стоп без ожидания и сразу старт: старый работник закрывается 2 с, его конец
// не трогает новый запуск; на папке всё время один клиент.
TEST_F(Soedinenie, VyklVklBezGonki) {
    upr({{"cmd", "nastroit"},
         {"nast",
          {{"polzovateli", J::array({user(5, "Марина")})},
           {"chaty", J::array({chat(5, "Марина", "chatTypePrivate")})}}}});
    podklyuchit();
    upr({{"cmd", "nastroit"}, {"nast", {{"zakrytie_ms", 2000}}}});
    tg->stop(0);
    ASSERT_TRUE(tg->start()) << tg->oshibka();
    EXPECT_TRUE(tg->na_svyazi);
    std::this_thread::sleep_for(2500ms);  // старый работник уже ушёл
    EXPECT_TRUE(tg->active);
    EXPECT_TRUE(tg->na_svyazi);
    J z = zhurnal();
    EXPECT_EQ(z["max_na_papke"], 1);
    EXPECT_EQ(z["lock_oshibki"], 0);
    EXPECT_EQ(z["sozdano"], 2);
    auto r = tg->otpravit_zhivym(5, "работает");
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(r->first) << r->second;
}

TEST_F(Soedinenie, OtpravkaZhivymTolkoPoPodtverzhdeniyu) {
    upr({{"cmd", "nastroit"},
         {"nast",
          {{"polzovateli", J::array({user(5, "Марина")})},
           {"chaty", J::array({chat(5, "Марина", "chatTypePrivate")})},
           {"otpravka_ms", 400}}}});
    podklyuchit();
    auto t0 = std::chrono::steady_clock::now();
    auto r = lad::otpravit(*app, 5, "  Скоро буду  ", papka);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 400ms);
    EXPECT_EQ(r, (lad::TgItog{true, "Отправлено Марина."}));
    EXPECT_EQ(zhurnal()["sozdano"], 1);  // второй клиент не открывался

    // Адресат не находится: по живому соединению не отправляется.
    r = lad::otpravit(*app, -77, "всем", papka);
    EXPECT_EQ(r, (lad::TgItog{false, "Не отправилось: Chat not found"}));
    EXPECT_EQ(zaprosov("sendMessage"), 1);

    upr({{"cmd", "nastroit"}, {"nast", {{"otpravka", "oshibka"}, {"otpravka_ms", 0}}}});
    r = lad::otpravit(*app, 5, "ещё", papka);
    EXPECT_EQ(r, (lad::TgItog{false, "Не отправилось: CHAT_WRITE_FORBIDDEN"}));

    EXPECT_EQ(lad::otpravit(*app, std::nullopt, "x", papka),
              (lad::TgItog{false, "Непонятно, кому отвечать: сообщений ещё не было."}));
    EXPECT_EQ(lad::otpravit(*app, 5, " \n ", papka), (lad::TgItog{false, "Пустой ответ не отправляю."}));
}

TEST_F(Soedinenie, ZapasnoyKlientZakryvaetsyaPosleItoga) {
    upr({{"cmd", "voshli"}, {"papka", sessiya()}});
    upr({{"cmd", "nastroit"},
         {"nast",
          {{"polzovateli", J::array({user(5, "Марина", "Иванова")})},
           {"sozdavaemye", J::array({chat(5, "Марина Иванова", "chatTypePrivate")})},
           {"otpravka_ms", 300}}}});
    // Свежий клиент чата не знает: getChat → «Chat not found» → createPrivateChat.
    auto r = lad::otpravit(*app, 5, "привет", papka);
    EXPECT_EQ(r, (lad::TgItog{true, "Отправлено Марина Иванова."}));
    EXPECT_EQ(zaprosov("createPrivateChat"), 1);
    EXPECT_EQ(zaprosov("close"), 1);
    EXPECT_EQ(zhurnal()["na_papke"].value(sessiya(), 0), 0);

    // Неизвестный адресат: отправлено всё равно.
    r = lad::otpravit(*app, -77, "всем", papka);
    EXPECT_EQ(r, (lad::TgItog{true, "Отправлено адресату."}));
    EXPECT_EQ(zaprosov("createBasicGroupChat"), 1);
    EXPECT_EQ(zhurnal()["max_na_papke"], 1);
}

TEST_F(Soedinenie, ZapasnoyBezVhoda) {
    auto r = lad::otpravit(*app, 5, "привет", papka);
    EXPECT_EQ(r, (lad::TgItog{false, "Телеграм просит войти заново: Настройки → Телеграм."}));
    EXPECT_EQ(zaprosov("sendMessage"), 0);
    EXPECT_EQ(zhurnal()["na_papke"].value(sessiya(), 0), 0);
}

// Ответ, которого нет: вызов кончается в срок; поздний ответ не достаётся
// следующему запросу.
TEST_F(Soedinenie, ZaderzhannyeOtvety) {
    lad::tg_sreda().limity.otpravka = 700ms;
    lad::tg_sreda().limity.zapasnoy = 700ms;
    upr({{"cmd", "nastroit"},
         {"nast",
          {{"polzovateli", J::array({user(5, "Марина")})},
           {"chaty", J::array({chat(5, "Марина", "chatTypePrivate")})}}}});
    podklyuchit();
    upr({{"cmd", "nastroit"},
         {"nast", {{"otvety", {{"sendMessage", {{"rezhim", "pozdno"}, {"ms", 1500}}}}}}}});
    auto t0 = std::chrono::steady_clock::now();
    auto r = lad::otpravit(*app, 5, "первое", papka);
    auto dt = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(r, (lad::TgItog{false, "Не отправилось: Телеграм не ответил за 1 с"}));
    EXPECT_LT(dt, 5s);
    upr({{"cmd", "nastroit"}, {"nast", {{"otvety", J::object()}, {"otpravka_ms", 1200}}}});
    // Поздний ответ на «первое» приходит, пока ждёт «второе»: тот ответ
    // выброшен, «второе» ждёт своего подтверждения.
    lad::tg_sreda().limity.otpravka = 5s;
    t0 = std::chrono::steady_clock::now();
    r = lad::otpravit(*app, 5, "второе", papka);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 1200ms);
    EXPECT_TRUE(r.first) << r.second;

    // Итог отправки так и не пришёл.
    lad::tg_sreda().limity.otpravka = 700ms;
    upr({{"cmd", "nastroit"}, {"nast", {{"otpravka", "nikogda"}}}});
    r = lad::otpravit(*app, 5, "третье", papka);
    EXPECT_EQ(r, (lad::TgItog{false, "Не отправилось: Телеграм не ответил за 1 с"}));

    // Запасной клиент без связи: срок до входа и связи.
    tg->stop(5);
    upr({{"cmd", "nastroit"}, {"nast", {{"svyaz", J::array({"connectionStateConnecting"})}}}});
    r = lad::otpravit(*app, 5, "четвёртое", papka);
    EXPECT_EQ(r, (lad::TgItog{false, "Не отправилось: Телеграм не ответил за 1 с"}));
    EXPECT_TRUE(zhdat([&] { return zhurnal()["na_papke"].value(sessiya(), 0) == 0; }));
}

// Поздний ответ на брошенный запрос приходит, пока ждёт следующий, — и
// выбрасывается: следующий получает свой.
TEST_F(Soedinenie, PozdniyOtvetNeDostayotsyaNovomuZaprosu) {
    upr({{"cmd", "nastroit"},
         {"nast",
          {{"chaty", J::array({chat(1, "Первый", "chatTypePrivate"), chat(2, "Второй", "chatTypePrivate")})},
           {"otvety", {{"getChat", {{"rezhim", "pozdno"}, {"ms", 600}}}}}}}});
    auto td = lad::tg::TdJson::zagruzit(LAD_PODDELKA_TD);
    auto k = td->novyy_klient();
    EXPECT_THROW(k->zapros({{"@type", "getChat"}, {"chat_id", 1}}, 200ms), lad::tg::TdNeOtvetil);
    auto t0 = std::chrono::steady_clock::now();
    auto otvet = k->zapros({{"@type", "getChat"}, {"chat_id", 2}}, 5s);
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 550ms);
    EXPECT_EQ(otvet.value("title", ""), "Второй");
    EXPECT_EQ(zhurnal()["pozdnie"], 2);
}

TEST_F(Soedinenie, VhodDvuhetapnyy) {
    upr({{"cmd", "nastroit"}, {"nast", {{"dvuhetapnyy", true}}}});
    std::vector<std::string> sprosili;
    auto r = lad::vhod_v_telegram("12345", "hash", "+79990001122", papka, [&](const std::string& chto) {
        sprosili.push_back(chto);
        return std::optional<std::string>(chto == "code" ? " 12345 " : "секрет");
    });
    EXPECT_EQ(r, (lad::TgItog{true, "Вошли как Пётр."}));
    EXPECT_EQ(sprosili, (std::vector<std::string>{"code", "password"}));
    EXPECT_EQ(zhurnal()["na_papke"].value(sessiya(), 0), 0);

    // Уже вошли: код не спрашивается.
    sprosili.clear();
    r = lad::vhod_v_telegram("12345", "hash", "+79990001122", papka, [&](const std::string& chto) {
        sprosili.push_back(chto);
        return std::optional<std::string>();
    });
    EXPECT_EQ(r, (lad::TgItog{true, "Уже вошли — всё готово."}));
    EXPECT_TRUE(sprosili.empty());
}

TEST_F(Soedinenie, VhodOtmenaIOshibki) {
    upr({{"cmd", "nastroit"}, {"nast", {{"dvuhetapnyy", true}}}});
    for (const char* otmenit : {"code", "password"}) {
        auto r = lad::vhod_v_telegram("12345", "hash", "+7999", papka, [&](const std::string& chto) {
            return chto == otmenit ? std::optional<std::string>() : std::optional<std::string>("12345");
        });
        EXPECT_EQ(r, (lad::TgItog{false, "Вход отменён."})) << otmenit;
        EXPECT_EQ(zhurnal()["na_papke"].value(sessiya(), 0), 0) << otmenit;
    }
    auto r = lad::vhod_v_telegram("12345", "hash", "+7999", papka,
                                  [](const std::string&) { return std::optional<std::string>("00000"); });
    EXPECT_EQ(r, (lad::TgItog{false, "Не вышло: PHONE_CODE_INVALID"}));
    r = lad::vhod_v_telegram("x", "hash", "+7999", papka, [](const std::string&) { return std::nullopt; });
    EXPECT_EQ(r, (lad::TgItog{false, "Не вышло: ключ tg_api_id — не целое число"}));

    // Телефон без ответа: вход кончается в срок.
    lad::tg_sreda().limity.vhod = 800ms;
    upr({{"cmd", "nastroit"},
         {"nast", {{"otvety", {{"setAuthenticationPhoneNumber", {{"rezhim", "nikogda"}}}}}}}});
    r = lad::vhod_v_telegram("12345", "hash", "+7999", papka,
                             [](const std::string&) { return std::nullopt; });
    EXPECT_EQ(r, (lad::TgItog{false, "Не вышло: Телеграм не ответил за 1 с"}));
    EXPECT_TRUE(zhdat([&] { return zhurnal()["na_papke"].value(sessiya(), 0) == 0; }));
    EXPECT_EQ(zhurnal()["max_na_papke"], 1);
}

TEST_F(Soedinenie, VhodRyadomSZhivymINaoborot) {
    podklyuchit();
    std::vector<std::string> sprosili;
    auto r = lad::vhod_v_telegram("12345", "hash", "+7999", papka, [&](const std::string& c) {
        sprosili.push_back(c);
        return std::optional<std::string>();
    });
    EXPECT_EQ(r, (lad::TgItog{true, "Уже вошли — всё готово."}));
    EXPECT_TRUE(sprosili.empty());
    EXPECT_EQ(zhurnal()["sozdano"], 1);
    tg->stop(5);

    // Пока идёт вход (на папке без входа), запасной клиент не открывается.
    fs::path vtoraya = papka / "vtoraya";
    fs::create_directories(vtoraya);
    std::atomic<bool> zhdu{true};
    std::thread vhod([&] {
        lad::vhod_v_telegram("12345", "hash", "+7999", vtoraya, [&](const std::string&) {
            while (zhdu) std::this_thread::sleep_for(5ms);
            return std::optional<std::string>();
        });
    });
    ASSERT_TRUE(zhdat([&] { return zaprosov("setAuthenticationPhoneNumber") == 1; }));
    int bylo = zhurnal()["sozdano"];
    app->set_tg(nullptr);
    auto o = lad::otpravit(*app, 5, "привет", vtoraya);
    EXPECT_EQ(o, (lad::TgItog{false, "Не отправилось: сейчас идёт вход в Телеграм."}));
    EXPECT_EQ(zhurnal()["sozdano"], bylo);
    zhdu = false;
    vhod.join();
    EXPECT_EQ(zhurnal()["lock_oshibki"], 0);
}

TEST_F(Soedinenie, StarayaVersiyaNeGruzitsya) {
    Zhurnal log;
    upr({{"cmd", "nastroit"}, {"nast", {{"versiya", "1.7.9"}}}});
    tg = std::make_unique<lad::TelegramChtenie>(*app);
    EXPECT_FALSE(tg->start());
    EXPECT_EQ(tg->oshibka(), "Библиотека Телеграма не загрузилась — переустановите программу.");
    EXPECT_EQ(log.skolko("библиотека не загрузилась: версия библиотеки 1.7.9, нужна не ниже 1.8"), 1);
    EXPECT_EQ(zhurnal()["sozdano"], 0);
    upr({{"cmd", "nastroit"}, {"nast", {{"versiya", "1.8.0"}}}});
    upr({{"cmd", "voshli"}, {"papka", sessiya()}});
    EXPECT_TRUE(tg->start()) << tg->oshibka();
}

// Загрузчик: нет файла, нет функций.
TEST(TgZagruzchik, NetFaylaINetFunktsiy) {
    LAD_PROPUSTIT_BEZ_TDLIB();
    auto cfg = std::make_shared<lad::Config>("/nonexistent/config.json");
    cfg->set("tg_api_id", "1");
    cfg->set("tg_api_hash", "h");
    lad::TgZapis app(cfg, fs::temp_directory_path());
    auto& s = lad::tg_sreda();
    s.tdjson = "/nonexistent/libtdjson.so";
    lad::TelegramChtenie tg(app);
    EXPECT_FALSE(tg.start());
    EXPECT_EQ(tg.oshibka(),
              "Чтение Телеграма работает только после полной переустановки программы: скачайте её заново с "
              "ladoslov.example. Лёгкое обновление эту возможность не приносит.");

    Zhurnal log;
    s.tdjson = LAD_PODDELKA_NEPOLNAYA;
    int do_ = potokov();
    EXPECT_FALSE(tg.start());
    EXPECT_EQ(tg.oshibka(), "Библиотека Телеграма не загрузилась — переустановите программу.");
    EXPECT_EQ(log.skolko("Телеграм: библиотека не загрузилась: в библиотеке нет функции td_receive"), 1);
    EXPECT_TRUE(zhdat([&] { return potokov() == do_; }));
    auto r = lad::vhod_v_telegram("1", "h", "+7", fs::temp_directory_path(),
                                  [](const std::string&) { return std::nullopt; });
    EXPECT_EQ(
        r, (lad::TgItog{false, "Не вышло: Библиотека Телеграма не загрузилась — переустановите программу."}));
}

}  // namespace
