// Словарь пользователя: поправки, подготовка к чтению, файл.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "userdict/userdict.h"

namespace fs = std::filesystem;
using lad::UserDict;

namespace {

class Papka : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("slovar_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        path = dir / "словарь.json";
    }
    void TearDown() override {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
    void napisat(const std::string& s) { std::ofstream(path, std::ios::binary) << s; }
    std::string prochitat(const fs::path& p) {
        std::ifstream f(p, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    fs::path dir, path;
};

struct Popravka {
    const char* heard;
    const char* correct;
};
struct Sluchay {
    const char* in;
    const char* out;
};

void proverit(UserDict& d, std::initializer_list<Sluchay> rows) {
    for (const auto& r : rows) EXPECT_EQ(d.apply(r.in), r.out) << r.in;
}

TEST_F(Papka, ApplyEndingsCaseOrderBoundaries) {
    UserDict d(path);
    for (Popravka p : {Popravka{"Беликов", "Беляков"},
                       {"ворнекс", "vornex"},
                       {"айфон", "iPhone"},
                       {"Иван", "Ян"},
                       {"Иван Петров", "Иван Петрович Сидоров"},
                       {"доллар", "$1 \\0"},
                       {"ёжик", "Ёжиков"},
                       {"C++", "си плюс плюс"},
                       {"гугл", "Google"}})
        ASSERT_TRUE(d.add(p.heard, p.correct)) << p.heard;
    proverit(d, {
                    {"беликову звонил", "Белякову звонил"},
                    {"БЕЛИКОВА нет", "БЕЛЯКОВА нет"},
                    {"с Беликовыми", "с Беляковыми"},            // три буквы окончания
                    {"Беликовская улица", "Беликовская улица"},  // четыре — уже другое слово
                    {"небеликов", "небеликов"},         // внутри слова не трогаем
                    {"Ворнекс пишет", "vornex пишет"},  // строчные — как написано
                    {"мой айфон", "мой iPhone"},
                    // длиннее — раньше, и вписанное ею короткая уже не трогает
                    {"иван петров пришёл", "Иван Петрович Сидоров пришёл"},
                    {"Иван\n  Петров", "Иван Петрович Сидоров"},
                    {"Иван", "Ян"},
                    {"ИВАНУ", "ЯНУ"},
                    {"один доллар", "один $1 \\0"},    // «$» и «\» буквально
                    {"ЕЖИК и Ёжик", "ЕЖИК и Ёжиков"},  // е и ё — разные буквы
                    {"ёжика", "Ёжикова"},
                    {"учу C++ и C", "учу си плюс плюс и C"},
                    {"гуглу", "Googleу"},
                });
}

TEST_F(Papka, AddRemoveRules) {
    UserDict d(path);
    EXPECT_EQ(d.add("москва", "Москва"), UserDict::Itog::zapisano);
    EXPECT_EQ(d.add("Москва", "москва"), UserDict::Itog::zapisano);  // та же услышанная без учёта регистра
    ASSERT_EQ(d.rules().size(), 1u);
    EXPECT_EQ(d.rules()[0], (UserDict::Para{"Москва", "москва"}));
    EXPECT_EQ(d.add("  ", "x"), UserDict::Itog::otkaz);
    EXPECT_EQ(d.add("x", ""), UserDict::Itog::otkaz);
    EXPECT_EQ(d.add(" то же ", "то же"), UserDict::Itog::otkaz);
    EXPECT_EQ(d.remove("нет такого"), UserDict::Itog::otkaz);
    EXPECT_EQ(d.remove("МОСКВА"), UserDict::Itog::zapisano);
    EXPECT_TRUE(d.rules().empty());
    EXPECT_EQ(d.add_say("кг", ""), UserDict::Itog::zapisano);  // пустое произношение — слово выпадает
    EXPECT_EQ(d.add_say("кг", "кг"), UserDict::Itog::otkaz);
    EXPECT_EQ(d.remove_say("КГ"), UserDict::Itog::otkaz);  // произношение — точно как написано
    EXPECT_EQ(d.remove_say("кг"), UserDict::Itog::zapisano);
}

TEST_F(Papka, ApplySeesChangesAtOnce) {
    UserDict d(path);
    EXPECT_EQ(d.apply("ворнекс"), "ворнекс");
    d.add("ворнекс", "Vornex");
    EXPECT_EQ(d.apply("ворнекс"), "Vornex");
    d.remove("ворнекс");
    EXPECT_EQ(d.apply("ворнекс"), "ворнекс");
}

TEST_F(Papka, ApplySayPronunciation) {
    UserDict d(path);
    EXPECT_TRUE(d.fill_defaults());
    EXPECT_FALSE(d.fill_defaults());
    d.add_say("кг", "килограмм");
    d.add_say("a+b", "а плюс бэ");
    d.add_say("удочка", "у\u0301дочка");
    const Sluchay rows[] = {
        {"Читайте гл. 5, т.е. введение", "Читайте гл. 5, то есть введение"},
        {"ТАК и т.д.", "ТАК и так далее"},
        {"Александр. и др. люди", "Александр. и другие люди"},
        {"100₽ и 5 $", "100 рублей и 5 долларов"},
        {"$5", "долларов 5"},
        {"5 КГ", "5 килограмм"},
        {"кгб", "кгб"},
        {"x=a+b", "x=а плюс бэ"},
        {"24 шага", "24 шаг+а"},
        {"два шага", "два шаг+а"},
        {"первого шага", "первого ш+ага"},
        {"12 шага", "12 ш+ага"},
        {"Шага нет", "ШАга нет"},  // первая буква слова ударением не бывает
        {"моя удочка", "моя +удочка"},
        {"за\u0301мок и замо\u0301к", "з+амок и зам+ок"},
        {"Москва МОСКВА москвА", "Москва МОСКВА москв+а"},
    };
    for (const auto& r : rows) EXPECT_EQ(d.apply_say(r.in), r.out) << r.in;
}

TEST_F(Papka, ApplySayWithoutEntriesOnlyCleans) {
    UserDict d(path);
    EXPECT_EQ(d.apply_say("**жирный** т.е. шага"), "жирный т.е. шАга");
}

TEST(Razmetka, OneRowPerStep) {
    const Sluchay rows[] = {
        {"без разметки: 2*3", "без разметки: 2*3"},
        {"см. ![картинка](a.png) тут", "см.  тут"},
        {"[сайт](http://x.ru) тут", "сайт тут"},
        {"```python\nprint(1)\n```", "print(1)"},
        {"```print(1)```", "print(1)"},  // без названия языка первое слово остаётся
        {"```\nкод\n```", "код"},
        {"это `код` тут", "это код тут"},
        {"***очень***, **жирно**, ~~нет~~", "очень, жирно, нет"},
        {"- раз\n  * два\n+ три", "раз\nдва\nтри"},
        {"*курсив* и 2*3*4", "курсив и 2*3*4"},
        {"__жирно__ и _курсив_ и snake_case_name", "жирно и курсив и snake_case_name"},
        {"# Заголовок\n###Не заголовок", "Заголовок\n###Не заголовок"},
        {"> цитата\n>> вложенная", "цитата\n> вложенная"},
        {"раз\n***\nдва\n- - -\nтри", "раз\n\nдва\n\nтри"},
        {"| a | b |\n|---|---|", "a, b"},
        {"x | y", "x, y"},
        {"# раз\n — , :\nдва", "раз\n\nдва"},
        {"раз\n\n\n\n\nдва #", "раз\n\nдва #"},
    };
    for (const auto& r : rows) EXPECT_EQ(lad::_ubrat_razmetku(r.in), r.out) << r.in;
}

TEST_F(Papka, MissingFileIsEmptyAndNotCreated) {
    UserDict d(path);
    EXPECT_TRUE(d.rules().empty());
    EXPECT_TRUE(d.say_rules().empty());
    EXPECT_FALSE(fs::exists(path));
}

TEST_F(Papka, OldArrayFormAndMalformedElements) {
    napisat(
        R"([["ворнекс", "Vornex"], "мусор", [1], ["  ", "x"], [5, "пять"], ["а", null], ["айфон", "iPhone", 3]])");
    UserDict d(path);
    auto r = d.rules();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], (UserDict::Para{"ворнекс", "Vornex"}));
    EXPECT_EQ(r[1], (UserDict::Para{"5", "пять"}));
    EXPECT_EQ(r[2], (UserDict::Para{"айфон", "iPhone"}));
    EXPECT_TRUE(d.say_rules().empty());
    EXPECT_FALSE(fs::exists(dir / "словарь.json.bad"));
    ASSERT_TRUE(d.save());
    auto j = nlohmann::ordered_json::parse(prochitat(path));
    EXPECT_EQ(j["rules"].size(), 3u);
    EXPECT_TRUE(j["say_rules"].is_array());
    EXPECT_EQ(prochitat(path).find("\\u"), std::string::npos);  // русские буквы как есть
    EXPECT_NE(prochitat(path).find("\n  \"rules\""), std::string::npos);
}

TEST_F(Papka, BrokenFileIsMovedAsideNotOverwritten) {
    const std::string broken = "{\"rules\": [[\"ворнекс\", \"Vornex\"]";  // оборван
    const char* bad_files[] = {"{\"rules\": [[\"ворнекс\", \"Vornex\"]", "{\"rules\": 5}", "\"строка\"", ""};
    for (const char* bad : bad_files) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        napisat(bad);
        UserDict d(path);
        EXPECT_TRUE(d.rules().empty()) << bad;
        EXPECT_FALSE(fs::exists(path)) << bad;
        EXPECT_EQ(prochitat(dir / "словарь.json.bad"), bad);
        EXPECT_TRUE(d.fill_defaults());
        EXPECT_EQ(prochitat(dir / "словарь.json.bad"), bad);
        auto j = nlohmann::ordered_json::parse(prochitat(path));
        EXPECT_EQ(j["say_rules"].size(), UserDict::DEFAULT_SAY().size());
    }
    // Второй испорченный файл не затирает первый отложенный.
    napisat("[[");
    UserDict d2(path);
    EXPECT_EQ(prochitat(dir / "словарь.json.bad2"), "[[");
}

TEST_F(Papka, InvalidUtf8FileIsMovedAside) {
    napisat("[[\"\xFF\", \"x\"]]");
    UserDict d(path);
    EXPECT_TRUE(d.rules().empty());
    EXPECT_TRUE(fs::exists(dir / "словарь.json.bad"));
}

TEST_F(Papka, WriteFailureIsNotRefusal) {
    fs::path blocker = dir / "файл";
    std::ofstream(blocker) << "x";
    UserDict d(blocker / "словарь.json");  // папка — это файл: записать нельзя
    EXPECT_EQ(d.add("ворнекс", "Vornex"), UserDict::Itog::ne_zapisalos);
    EXPECT_FALSE(d.add("ворнекс", "Vornex"));
    EXPECT_EQ(d.apply("ворнекс"), "Vornex");  // в памяти поправка действует
    EXPECT_FALSE(d.save());
}

TEST_F(Papka, SaveReplacesAtomicallyAndCreatesFolder) {
    fs::path deep = dir / "новая" / "папка" / "словарь.json";
    UserDict d(deep);
    ASSERT_TRUE(d.add("ворнекс", "Vornex"));
    ASSERT_TRUE(d.add_say("₽", "рублей"));
    EXPECT_FALSE(fs::exists(deep.string() + ".tmp"));
    UserDict again(deep);
    EXPECT_EQ(again.rules(), d.rules());
    EXPECT_EQ(again.say_rules(), d.say_rules());
    EXPECT_EQ(again.apply("ворнексу"), "Vornexу");
}

TEST_F(Papka, ApplyWhileChangingFromOtherThreads) {
    UserDict d(path);
    d.add("ворнекс", "Vornex");
    std::atomic<bool> stop{false};
    std::vector<std::thread> chitateli;
    std::atomic<int> plokhih{0};
    for (int t = 0; t < 4; ++t)
        chitateli.emplace_back([&] {
            while (!stop) {
                std::string r = d.apply("ворнекс и айфон");
                if (r != "Vornex и айфон" && r != "Vornex и iPhone") ++plokhih;
                d.apply_say("т.е. **да**");
            }
        });
    for (int i = 0; i < 50; ++i) {
        d.add("айфон", "iPhone");
        d.remove("айфон");
        d.add_say("да", "ага");
        d.remove_say("да");
    }
    stop = true;
    for (auto& t : chitateli) t.join();
    EXPECT_EQ(plokhih, 0);
    EXPECT_EQ(d.rules().size(), 1u);
}

}  // namespace
