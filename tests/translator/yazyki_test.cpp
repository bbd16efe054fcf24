// Таблицы языков, угадывание по буквам, пара, нарезка фраз, выбор направления.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/config.h"
#include "text/text.h"
#include "translator/napravlenie.h"
#include "translator/yazyki.h"

namespace lad {
namespace {

size_t dlina(const std::string& s) {
    return text::length(s);
}

TEST(Yazyki, TablicaINazvaniya) {
    ASSERT_EQ(LANGUAGES.size(), 20u);
    const char* poryadok[] = {"rus_Cyrl", "eng_Latn", "ind_Latn", "zho_Hans", "deu_Latn",
                              "fra_Latn", "spa_Latn", "ita_Latn", "tur_Latn", "por_Latn",
                              "pol_Latn", "ukr_Cyrl", "ara_Arab", "jpn_Jpan", "kor_Hang",
                              "hin_Deva", "vie_Latn", "tha_Thai", "nld_Latn", "ces_Latn"};
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(LANGUAGES[i].code, poryadok[i]);
    EXPECT_EQ(NAME_BY_CODE().at("zho_Hans"), "Китайский (упрощённый)");
    EXPECT_EQ(CODE_BY_NAME().at("Нидерландский"), "nld_Latn");
    EXPECT_EQ(NAME_BY_CODE().size(), 20u);
    EXPECT_EQ(CODE_BY_NAME().size(), 20u);
}

TEST(Yazyki, UgadyvaniePoBukvam) {
    struct Sluchay {
        const char* text;
        const char* kod;
    } sluchai[] = {
        {"Привет, как дела?", "rus_Cyrl"},
        {"Hello, how are you?", "eng_Latn"},
        {"1234567 890", "rus_Cyrl"},  // без букв — русский
        {"", "rus_Cyrl"},
        // Три латинских двойника при семи кириллических: 7 >= 3.9.
        {"Teкст пoчти pyсский", "rus_Cyrl"},
        // Латиницы больше: 4 кириллические против 4 латинских — 4 < 5.2.
        {"Hеllо wоrld", "eng_Latn"},
        {"你好世界", "zho_Hans"},
        {"こんにちは", "jpn_Jpan"},
        {"日本語です", "zho_Hans"},  // кандзи больше, чем каны
        {"안녕하세요", "kor_Hang"},
        {"مرحبا بالعالم", "ara_Arab"},
        {"สวัสดีครับ", "tha_Thai"},
        {"नमस्ते दुनिया", "hin_Deva"},
        {"Ein Text mit 你", "zho_Hans"},  // любой знак другой письменности перевешивает латиницу
        {"Привет 你好", "rus_Cyrl"},  // ничья не нужна: кириллицы больше
        {"你好 こんにちは", "jpn_Jpan"},
        {"一二 ひら", "zho_Hans"},  // поровну — побеждает строка раньше
        // Украинский: і ї є ґ больше, чем ё ъ ы э.
        {"Добрий вечір, як справи? Їжак і ґанок є.", "ukr_Cyrl"},
        {"Київ", "ukr_Cyrl"},
        {"Ёлка и объём", "rus_Cyrl"},
        {"Ї ы э", "rus_Cyrl"},  // одна украинская против двух русских
        {"Україна — це країна", "ukr_Cyrl"},
    };
    for (const auto& s : sluchai) EXPECT_EQ(guess_source_lang(s.text), s.kod) << s.text;
}

TEST(Yazyki, UtochnenieLatinicy) {
    struct Sluchay {
        const char* text;
        const char* kod;
        const char* mine;
        const char* theirs;
        const char* otvet;
    } sluchai[] = {
        {"Hello, how are you?", "eng_Latn", "rus_Cyrl", "ind_Latn", "eng_Latn"},
        {"Apa kabar?", "eng_Latn", "rus_Cyrl", "ind_Latn", "ind_Latn"},
        {"Ok", "eng_Latn", "rus_Cyrl", "ind_Latn", "ind_Latn"},
        {"Ok", "eng_Latn", "rus_Cyrl", "eng_Latn", "eng_Latn"},
        {"Ok", "eng_Latn", "deu_Latn", "rus_Cyrl", "deu_Latn"},
        {"Ok", "eng_Latn", "deu_Latn", "fra_Latn", "fra_Latn"},  // сначала язык собеседника
        {"Ich bin müde und das ist gut", "eng_Latn", "rus_Cyrl", "deu_Latn", "deu_Latn"},
        {"FÜR DICH", "eng_Latn", "rus_Cyrl", "deu_Latn", "deu_Latn"},  // регистр и умлаут
        {"Merci pour tout", "eng_Latn", "rus_Cyrl", "fra_Latn", "fra_Latn"},
        // Немецкие слова не помогают, если немецкого нет в паре.
        {"Ich bin müde und das ist gut", "eng_Latn", "rus_Cyrl", "eng_Latn", "eng_Latn"},
        {"Não está bem", "eng_Latn", "rus_Cyrl", "por_Latn", "por_Latn"},
        {"the cat and the dog", "eng_Latn", "rus_Cyrl", "nld_Latn", "eng_Latn"},
        {"Dank je, het is goed", "eng_Latn", "rus_Cyrl", "nld_Latn", "nld_Latn"},
        // Не английский — без изменений.
        {"Apa kabar?", "rus_Cyrl", "rus_Cyrl", "ind_Latn", "rus_Cyrl"},
        {"你好", "zho_Hans", "rus_Cyrl", "ind_Latn", "zho_Hans"},
        // Слово, склеенное с цифрами и знаками, всё равно выделяется.
        {"apa2kabar...", "eng_Latn", "rus_Cyrl", "ind_Latn", "ind_Latn"},
    };
    for (const auto& s : sluchai)
        EXPECT_EQ(refine_latin(s.text, s.kod, s.mine, s.theirs), s.otvet) << s.text << " / " << s.theirs;
}

TEST(Yazyki, NapravleniePary) {
    struct Sluchay {
        const char* text;
        const char* mine;
        const char* theirs;
        const char* src;
        const char* tgt;
    } sluchai[] = {
        {"Привет, как дела?", "rus_Cyrl", "eng_Latn", "rus_Cyrl", "eng_Latn"},
        {"How are you?", "rus_Cyrl", "eng_Latn", "eng_Latn", "rus_Cyrl"},
        {"Ich habe das nicht", "rus_Cyrl", "eng_Latn", "eng_Latn", "rus_Cyrl"},  // третий язык — ко мне
        {"Apa kabar?", "rus_Cyrl", "ind_Latn", "ind_Latn", "rus_Cyrl"},
        {"Hello, how are you?", "rus_Cyrl", "ind_Latn", "eng_Latn", "rus_Cyrl"},
        {"Привет", "rus_Cyrl", "ind_Latn", "rus_Cyrl", "ind_Latn"},
        {"Hello there, what is this", "eng_Latn", "deu_Latn", "eng_Latn", "deu_Latn"},
        {"Ich bin da und du", "eng_Latn", "deu_Latn", "deu_Latn", "eng_Latn"},
        {"你好", "rus_Cyrl", "eng_Latn", "zho_Hans", "rus_Cyrl"},
    };
    for (const auto& s : sluchai) {
        auto [src, tgt] = pick_pair(s.text, s.mine, s.theirs);
        EXPECT_EQ(src, s.src) << s.text;
        EXPECT_EQ(tgt, s.tgt) << s.text;
    }
}

TEST(Yazyki, NarezkaFraz) {
    std::string tysyacha;
    for (int i = 0; i < 1000; ++i) tysyacha += (i % 7 == 6) ? " " : "ж";
    std::string bez_probelov(1000, 'a');
    struct Sluchay {
        std::string line;
        std::vector<std::string> ozhidaem;
    } sluchai[] = {
        {"", {}},
        {"   ", {}},
        {"  Один.  ", {"Один."}},
        // Короткие куски (меньше 25) сливаются со следующими.
        {"Раз. Два! Три?", {"Раз. Два! Три?"}},
        {"Это первое длинное предложение. А это второе длинное предложение!",
         {"Это первое длинное предложение.", "А это второе длинное предложение!"}},
        // Короткое забирает следующее и дальше не тянет: уже не меньше 25.
        {"Да. Это второе длинное предложение! И это третье длинное предложение",
         {"Да. Это второе длинное предложение!", "И это третье длинное предложение"}},
        // Знак без пробела после него не режет.
        {"Версия 1.7.2 вышла сегодня утром; всем спасибо за терпение",
         {"Версия 1.7.2 вышла сегодня утром;", "всем спасибо за терпение"}},
        {"Первое длинное предложение…   второе длинное предложение… ещё",
         {"Первое длинное предложение…", "второе длинное предложение…", "ещё"}},
        {"你好世界，这是第一句话。这是第二句话！ 第三句话？ 还有第四句",
         {"你好世界，这是第一句话。这是第二句话！ 第三句话？", "还有第四句"}},
        // Последний короткий кусок остаётся один.
        {"Это первое длинное предложение. Хвост", {"Это первое длинное предложение.", "Хвост"}},
    };
    for (const auto& s : sluchai) EXPECT_EQ(split_sentences(s.line), s.ozhidaem) << s.line;

    // 1000 символов без знаков: куски до 350, резка по последнему пробелу.
    auto kuski = split_sentences(tysyacha);
    ASSERT_GE(kuski.size(), 3u);
    size_t vsego = 0;
    for (const auto& k : kuski) {
        EXPECT_LE(dlina(k), 350u);
        EXPECT_GE(dlina(k), 175u);
        EXPECT_EQ(k.rfind("ж", 0), 0u);
        vsego += dlina(k);
    }
    EXPECT_EQ(dlina(kuski[0]), 349u);  // последний пробел до 350-го символа — на 349-м месте
    EXPECT_EQ(vsego + kuski.size() - 1, 1000u - 0) << "потеряны символы";

    // Без пробелов — жёстко по 350.
    auto zhestko = split_sentences(bez_probelov);
    ASSERT_EQ(zhestko.size(), 3u);
    EXPECT_EQ(zhestko[0].size(), 350u);
    EXPECT_EQ(zhestko[1].size(), 350u);
    EXPECT_EQ(zhestko[2].size(), 300u);

    // Пробел ближе середины — тоже жёстко: 100 букв, пробел, 400 букв.
    auto blizko = split_sentences(std::string(100, 'b') + " " + std::string(400, 'c'));
    ASSERT_EQ(blizko.size(), 2u);
    EXPECT_EQ(blizko[0].size(), 350u);

    // Предел меньше: куски до 40 символов, а короткие сливаются, пока вместе меньше предела.
    auto malo = split_sentences("Aa. Bb. Cc. Dd. Ee. Ff. Gg. Hh. Ii. Jj. Kk. Ll. Mm.", 40);
    for (const auto& k : malo) EXPECT_LE(k.size(), 40u) << k;
    EXPECT_EQ(malo.front(), "Aa. Bb. Cc. Dd. Ee. Ff. Gg.");
}

std::unique_ptr<Config> nastroyki(const char* mine, const char* theirs, const char* to = "") {
    auto c =
        std::make_unique<Config>(std::filesystem::temp_directory_path() / "lad_translator_test_config.json");
    c->set("lang_mine", mine);
    c->set("lang_theirs", theirs);
    c->set("translate_to", to);
    return c;
}

TEST(Napravlenie, ParaIzNastroek) {
    struct Sluchay {
        const char *mine, *theirs, *to, *m, *t;
    } sluchai[] = {
        {"rus_Cyrl", "eng_Latn", "", "rus_Cyrl", "eng_Latn"},
        {"", "", "", "rus_Cyrl", "eng_Latn"},
        {"", "", "deu_Latn", "rus_Cyrl", "deu_Latn"},
        {"rus_Cyrl", "", "fra_Latn", "rus_Cyrl", "fra_Latn"},
        {"rus_Cyrl", "rus_Cyrl", "", "rus_Cyrl", "eng_Latn"},
        {"eng_Latn", "eng_Latn", "", "eng_Latn", "rus_Cyrl"},
        {"", "rus_Cyrl", "", "rus_Cyrl", "eng_Latn"},
        {"deu_Latn", "", "deu_Latn", "deu_Latn", "eng_Latn"},
    };
    for (const auto& s : sluchai) {
        auto c = nastroyki(s.mine, s.theirs, s.to);
        auto [m, t] = lang_pair(*c);
        EXPECT_EQ(m, s.m) << s.mine << "/" << s.theirs << "/" << s.to;
        EXPECT_EQ(t, s.t) << s.mine << "/" << s.theirs << "/" << s.to;
    }
    // Ключей нет вовсе.
    Config pusto(std::filesystem::temp_directory_path() / "lad_translator_test_config.json", Json::object());
    EXPECT_EQ(lang_pair(pusto), std::make_pair(std::string("rus_Cyrl"), std::string("eng_Latn")));
}

TEST(Napravlenie, GolosIBukvy) {
    using H = std::optional<UslyshannyYazyk>;
    struct Sluchay {
        const char* text;
        const char *mine, *theirs;
        bool s_golosa;
        H heard;
        const char *src, *tgt;
    } sluchai[] = {
        {"Привет", "rus_Cyrl", "eng_Latn", false, {}, "rus_Cyrl", "eng_Latn"},
        {"Hello", "rus_Cyrl", "eng_Latn", false, {}, "eng_Latn", "rus_Cyrl"},
        {"Ich habe das nicht", "rus_Cyrl", "eng_Latn", false, {}, "eng_Latn", "rus_Cyrl"},
        // Услышан английский с уверенностью 0.9: в русский, хоть в тексте кириллица.
        {"Мой друг Вася and Петя", "rus_Cyrl", "eng_Latn", true, UslyshannyYazyk{"en", 0.9}, "eng_Latn",
         "rus_Cyrl"},
        // Тот же текст с экрана — по буквам.
        {"Мой друг Вася and Петя", "rus_Cyrl", "eng_Latn", false, UslyshannyYazyk{"en", 0.9}, "rus_Cyrl",
         "eng_Latn"},
        // Уверенность ниже 0.6 — по буквам; ровно 0.6 — по голосу.
        {"Мой друг Вася", "rus_Cyrl", "eng_Latn", true, UslyshannyYazyk{"en", 0.59}, "rus_Cyrl", "eng_Latn"},
        {"Мой друг Вася", "rus_Cyrl", "eng_Latn", true, UslyshannyYazyk{"en", 0.6}, "eng_Latn", "rus_Cyrl"},
        // Немецкого нет в паре — решают буквы.
        {"Привет", "rus_Cyrl", "eng_Latn", true, UslyshannyYazyk{"de", 0.95}, "rus_Cyrl", "eng_Latn"},
        {"Hello", "rus_Cyrl", "eng_Latn", true, UslyshannyYazyk{"ru", 0.95}, "rus_Cyrl", "eng_Latn"},
        // Арабский распознавателя — это арабский пары.
        {"hello", "rus_Cyrl", "ara_Arab", true, UslyshannyYazyk{"ar", 0.8}, "ara_Arab", "rus_Cyrl"},
        {"hello", "rus_Cyrl", "eng_Latn", true, UslyshannyYazyk{"xx", 0.99}, "eng_Latn", "rus_Cyrl"},
        // Пара из одинаковых языков чинится до выбора.
        {"Привет", "rus_Cyrl", "rus_Cyrl", false, {}, "rus_Cyrl", "eng_Latn"},
    };
    for (const auto& s : sluchai) {
        auto c = nastroyki(s.mine, s.theirs);
        auto [src, tgt] = pick_dir(s.text, *c, s.s_golosa, s.heard);
        EXPECT_EQ(src, s.src) << s.text << " golos=" << s.s_golosa;
        EXPECT_EQ(tgt, s.tgt) << s.text << " golos=" << s.s_golosa;
    }
    auto c = nastroyki("rus_Cyrl", "ind_Latn");
    EXPECT_EQ(detect_lang("Ok", *c), "ind_Latn");
    EXPECT_EQ(detect_lang("Hello, how are you?", *c), "eng_Latn");
    EXPECT_EQ(detect_lang("Доброе утро", *c), "rus_Cyrl");
}

TEST(Napravlenie, SlovarYazykovRaspoznavatelya) {
    EXPECT_EQ(USLYSHAN_V_KOD().size(), 40u);
    EXPECT_EQ(USLYSHAN_V_KOD().at("no"), "nob_Latn");
    EXPECT_EQ(USLYSHAN_V_KOD().at("fa"), "pes_Arab");
    EXPECT_EQ(USLYSHAN_V_KOD().at("az"), "azj_Latn");
}

}  // namespace
}  // namespace lad
