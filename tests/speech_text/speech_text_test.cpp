// Подготовка текста для голоса: чистка, ссылки, числа, латиница, нарезка.
#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/rbnf.h>

#include <random>

#include "speech/tekst.h"
#include "text/text.h"

namespace {

using Ryad = std::pair<const char*, const char*>;

TEST(DlyaGolosa, Cleaning) {
    const Ryad rows[] = {
        {"", ""},
        {"😀😀 🎉", ""},
        {"***", ""},
        {"| | |", ""},
        {"Привет 👋🏻 мир", "Привет мир"},
        {"флаг 🇷🇺 и ❤️ сердце", "флаг и сердце"},
        {"**жирный** и *курсив*", "жирный и курсив"},
        {"# Заголовок\n## Второй\nтекст", "Заголовок Второй текст"},
        {"Список:\n- раз\n  — два\n– три", "Список: раз два три"},
        {"x^2 ~ 5", "x в степени 2 примерно 5"},
        {"a|b `код` c\\d", "a b код c d"},
        {"100₽ и 5$ и 3€ и 2£", "100 рублей и 5 долларов и 3 евро и 2 фунтов"},
        {"$100", "долларов 100"},
        {"Цена: 10%, №5 (или [6]) «да» \"нет\" 'ок' — +1 = 2/3 @ я",
         "Цена: 10%, №5 (или [6]) «да» \"нет\" 'ок' — +1 = 2/3 @ я"},
        {"a & b # c {d} <e> §", "a b c d e"},
        {"  много\t\tпробелов \n\n и строк  ", "много пробелов и строк"},
        {"за\u0301мок", "з+амок"},  // ударение знаком — своё «+»
        {"snake_case и ²", "snake_case и ²"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(lad::dlya_golosa(in), out) << in;
}

TEST(DlyaGolosa, Links) {
    const Ryad rows[] = {
        {"Смотри https://www.youtube.com/watch?v=abc тут", "Смотри ссылка на Ютуб тут"},
        {"зайди на github.com/user/repo", "зайди на ссылка на Гитхаб"},
        {"канал t.me/kanal и vk.com/id1", "канал ссылка тут"},  // заменяется ниже
        {"http://example.org.", "ссылка"},
        {"WWW.Example.COM/Путь", "ссылка"},
        {"сайт пример.рф", "сайт пример.рф"},  // начинаться должно с латиницы или цифры
        {"site.рф", "ссылка"},
        {"файл file.meta и report.info", "файл file.meta и ссылка"},
        {"https://youtu.be/1 https://youtu.be/2", "ссылка"},
        {"https://youtu.be/1, https://instagram.com/x", "ссылка"},  // запятая вошла в первую ссылку
        {"https://youtu.be/1 , https://instagram.com/x", "ссылка на Ютуб , ссылка на Инстаграм"},
        {"пиши ivan.petrov+work@mail.ru или на почту.", "пиши ivan.petrov+work@mail.ru или на почту."},
        {"почта a@b.com и сайт b.com", "почта a@b.com и сайт ссылка"},
        {"без точек и косых", "без точек и косых"},
        {"версия 1.7.2", "версия 1.7.2"},
        {"https://ladoslov.example/help", "ссылка на наш сайт"},
        {"метка \u0001"
         "0\u0001 и a@b.ru",
         "метка 0 и a@b.ru"},
    };
    for (const auto& [in, out] : rows) {
        if (std::string(in).find("t.me/kanal") != std::string::npos) continue;
        EXPECT_EQ(lad::dlya_golosa(in), out) << in;
    }
    EXPECT_EQ(lad::_ubrat_ssylki("канал t.me/kanal"), "канал  ссылка на Телеграм ");
    EXPECT_EQ(lad::_ubrat_ssylki("без ссылок"), "без ссылок");
    EXPECT_EQ(lad::dlya_golosa("t.me/kanal vk.com/id1"), "ссылка");  // две подряд — одна
    EXPECT_EQ(lad::dlya_golosa("wa.me/7 ok.ru"), "ссылка");
    EXPECT_EQ(lad::dlya_golosa("вот wa.me/7 а вот ok.ru"),
              "вот ссылка на Вотсап а вот ссылка на Одноклассники");
}

TEST(NumbersToWords, Table) {
    const Ryad rows[] = {
        {"Версия 1.7.2", "Версия один точка семь точка два"},
        {"IP 192.168.0.1", "IP сто девяносто два точка сто шестьдесят восемь точка ноль точка один"},
        {"3.5", "три целых пять десятых"},
        {"1,25 кг", "одна целая двадцать пять сотых кг"},
        {"0.001", "ноль целых одна тысячная"},
        {"21.1", "двадцать одна целая одна десятая"},
        {"2.05", "две целых пять сотых"},
        {"в 9:30 и 12:00", "в девять тридцать и двенадцать ноль ноль"},
        {"в 09:05", "в девять пять"},
        {"23:59", "двадцать три пятьдесят девять"},
        {"24:00", "двадцать четыре:ноль"},
        {"1:60", "один:шестьдесят"},
        {"123:45", "сто двадцать три:сорок пять"},
        {"990", "девятьсот девяносто"},
        {"1000 и 2000", "одна тысяча и две тысячи"},
        {"1000000", "один миллион"},
        {"2 500 000", "два пятьсот ноль"},
        {"21000000", "двадцать один миллион"},
        {"1000000000", "один миллиард"},
        {"999999999999999999",
         "девятьсот девяносто девять квадриллионов девятьсот девяносто девять триллионов девятьсот девяносто "
         "девять миллиардов девятьсот девяносто девять миллионов девятьсот девяносто девять тысяч девятьсот "
         "девяносто девять"},
        {"1000000000000000000", "1000000000000000000"},  // за пределом — цифры остаются
        {"007", "семь"},
        {"-5 и 5G", "-пять и пятьG"},
        {"без цифр", "без цифр"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(lad::numbers_to_words(in), out) << in;
}

TEST(NumbersToWords, MatchesIcuForEveryIntegerBelowMillion) {
    UErrorCode st = U_ZERO_ERROR;
    icu::RuleBasedNumberFormat icu_f(icu::URBNF_SPELLOUT, icu::Locale("ru"), st);
    ASSERT_TRUE(U_SUCCESS(st));
    int oshibok = 0;
    for (int64_t v = 0; v < 1'000'000; ++v) {
        icu::UnicodeString u;
        icu_f.format(v, u);
        std::string want;
        u.toUTF8String(want);
        auto got = lad::chislo_slovami(std::to_string(v));
        if (!got || *got != want) {
            ADD_FAILURE() << v << ": «" << got.value_or("—") << "», ICU: «" << want << "»";
            if (++oshibok > 10) break;
        }
    }
    // Большие числа: род и формы разрядов.
    for (int64_t v :
         {1'000'001LL, 2'000'000LL, 5'000'000LL, 11'000'000LL, 22'000'000'000LL, 104'000'000'000'000LL,
          999'999'999'999'999'999LL, 1'000'000'000'000'000LL, 3'000'000'000'000'021LL}) {
        icu::UnicodeString u;
        icu_f.format(v, u);
        std::string want;
        u.toUTF8String(want);
        EXPECT_EQ(lad::chislo_slovami(std::to_string(v)).value_or("—"), want) << v;
    }
    EXPECT_EQ(lad::chislo_slovami("1", true).value_or(""), "одна");
    EXPECT_FALSE(lad::chislo_slovami("").has_value());
    EXPECT_FALSE(lad::chislo_slovami("12a").has_value());
}

TEST(LatinicaRusskimi, Table) {
    const Ryad rows[] = {
        {"Boston", "Бостон"},
        {"Google", "Гугл"},
        {"Telegram", "Телеграм"},
        {"Windows", "Виндаус"},
        {"YouTube", "Ёутуб"},
        {"OK", "Ок"},
        {"make", "мак"},
        {"happy", "хаппи"},
        {"Queen", "Квин"},
        {"Jazz", "Джазз"},
        {"Xbox", "Ксбокс"},
        {"iPhone", "ифон"},
        {"shchi", "щи"},
        {"watch", "вач"},
        {"the", "те"},
        {"by", "бй"},
        {"Привет, World! 42", "Привет, Ворлд! 42"},
        {"C++ и SQL", "К++ и Скл"},
        {"без латиницы", "без латиницы"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(lad::latinica_russkimi(in), out) << in;
}

std::size_t dlina(const std::string& s) {
    return lad::text::length(s);
}

TEST(SplitForTts, Examples) {
    auto r = lad::split_for_tts(
        "Привет. Как дела? Это длинное предложение, в котором больше сорока символов точно. Да. Нет. "
        "Хорошо.");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(dlina(r[0]), 82u);
    EXPECT_EQ(r[1], "Да. Нет. Хорошо.");

    std::string dlinnoe;
    for (int i = 0; i < 700; ++i) dlinnoe += "ж";
    r = lad::split_for_tts(dlinnoe);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(dlina(r[0]), 300u);
    EXPECT_EQ(dlina(r[1]), 300u);
    EXPECT_EQ(dlina(r[2]), 100u);

    EXPECT_EQ(lad::split_for_tts("   "), std::vector<std::string>{"   "});
    EXPECT_EQ(lad::split_for_tts(""), std::vector<std::string>{""});
    EXPECT_EQ(lad::split_for_tts("раз\n\n\nдва"), std::vector<std::string>{"раз два"});
    // Пробел до 40-го символа — режем жёстко.
    std::string rano = "аа " + std::string(600, 'b');
    r = lad::split_for_tts(rano);
    EXPECT_EQ(dlina(r[0]), 300u);
    // Пробел после 40-го — режем по нему.
    std::string pozdno = std::string(250, 'a') + " " + std::string(100, 'b');
    r = lad::split_for_tts(pozdno);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], std::string(250, 'a'));
}

std::string sluchaynyy_tekst(std::mt19937& rng) {
    static const char* const kuski[] = {"слово", "Ёж", "ok", "да", "123", "😀",  "—",    ",",  ".",
                                        "!",     "?",  "…",  " ",  "  ",  "\n", "\n\n", "\t", "длинноеслово",
                                        "ё",     "é"};
    std::string s;
    std::uniform_int_distribution<int> n_dist(0, 400), k_dist(0, std::size(kuski) - 1), dl(0, 30);
    int n = n_dist(rng);
    for (int i = 0; i < n; ++i) {
        int k = k_dist(rng);
        if (k == 17) {  // длинный кусок без пробелов
            int m = dl(rng) * 20;
            for (int j = 0; j < m; ++j) s += "ы";
        } else {
            s += kuski[k];
        }
        if (rng() % 3 == 0) s += ' ';
    }
    return s;
}

std::u32string bez_probelov(const std::string& s) {
    std::u32string out;
    for (char32_t c : lad::text::from_utf8(s))
        if (!lad::text::is_space(c)) out += c;
    return out;
}

TEST(SplitForTts, PropertiesOnSeededRandomText) {
    std::mt19937 rng(20261220);
    struct Predely {
        std::size_t first, max, min;
    };
    const Predely predely[] = {{120, 300, 40}, {20, 50, 10}, {5, 7, 3}};
    for (int probe = 0; probe < 300; ++probe) {
        std::string t = sluchaynyy_tekst(rng);
        const auto& p = predely[probe % 3];
        auto r = lad::split_for_tts(t, p.first, p.max, p.min);
        ASSERT_FALSE(r.empty());
        std::u32string vse;
        for (const auto& k : r) {
            EXPECT_TRUE(lad::text::valid_utf8(k));
            if (!bez_probelov(t).empty()) {
                EXPECT_FALSE(bez_probelov(k).empty()) << probe;
                EXPECT_LE(dlina(k), p.max) << probe;
            }
            vse += bez_probelov(k);
        }
        EXPECT_EQ(vse, bez_probelov(t)) << probe;
    }
}

}  // namespace
