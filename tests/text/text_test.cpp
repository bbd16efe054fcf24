// Основа русского текста: UTF-8, регистр, NFC, шаблоны и похожесть.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include <utf8proc.h>

#include "core/log.h"
#include "text/text.h"

using namespace lad::text;

namespace {

TEST(Utf8, RoundTripAndLength) {
    std::string s = "Ёжик в тумане 😀 — ok";
    std::u32string u = from_utf8(s);
    EXPECT_EQ(u.size(), 20u);
    EXPECT_EQ(length(s), 20u);
    EXPECT_EQ(to_utf8(u), s);
    EXPECT_TRUE(valid_utf8(s));
}

TEST(Utf8, InvalidBytesBecomeReplacement) {
    struct Row {
        std::string in;
        std::u32string out;
    };
    const Row rows[] = {
        {"a\xFF"
         "b",
         U"a\uFFFDb"},                            // лишний байт
        {"\xD0", U"\uFFFD"},                      // оборванный символ
        {"\xC0\xAF", U"\uFFFD\uFFFD"},            // слишком длинная запись
        {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // суррогат
        {"\xD0\xB6\xD0", U"ж\uFFFD"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(from_utf8(r.in), r.out) << r.in;
        EXPECT_FALSE(valid_utf8(r.in));
        EXPECT_TRUE(valid_utf8(to_utf8(from_utf8(r.in))));
    }
    EXPECT_TRUE(valid_utf8("\xEF\xBF\xBD"));  // сам U+FFFD правилен
}

TEST(Chars, CaseOneCodePointAtATime) {
    EXPECT_EQ(to_lower(U"ЁЛКА Ёж ABC"), U"ёлка ёж abc");
    EXPECT_EQ(to_upper(U"ёлка ǆ"), U"ЁЛКА Ǆ");  // по одной кодовой точке
    EXPECT_EQ(lower_bez_yo(U"Ёлки-Палки"), U"елки-палки");
    EXPECT_TRUE(is_upper(U'Ё'));
    EXPECT_TRUE(is_lower(U'ё'));
    EXPECT_TRUE(is_russian_letter(U'ё'));
    EXPECT_TRUE(is_russian_letter(U'Ё'));
    EXPECT_FALSE(is_russian_letter(U'ѣ'));
    EXPECT_TRUE(is_word_char(U'_'));
    EXPECT_TRUE(is_word_char(U'²'));
    EXPECT_FALSE(is_word_char(U'\u0301'));
    EXPECT_TRUE(is_space(U'\u00A0'));
    EXPECT_EQ(trim(U" \t\n слово \u2003"), U"слово");
}

TEST(Chars, NfcComposes) {
    EXPECT_EQ(nfc(U"и\u0306"), U"й");
    EXPECT_EQ(nfc(U"е\u0308лка"), U"ёлка");
    EXPECT_EQ(nfc(U"cafe\u0301"), U"café");
    EXPECT_EQ(nfc(U"у\u0301дочка"), U"у\u0301дочка");  // русской буквы с ударением нет
    EXPECT_EQ(prinyat("и\xCC\x86"), U"й");
    EXPECT_EQ(nfc(U"\u2126 \u037E"), U"\u03A9 ;");  // одиночные разложения
    EXPECT_EQ(nfc(U"\u1100\u1161"), U"\uAC00");     // чамо хангыля
}

// Быстрая проверка «составлять нечего» не пропускает ни одного символа:
// сверка с полным NFC для каждого символа отдельно и после буквы.
TEST(Chars, NfcQuickCheckAgreesWithFullNfc) {
    auto polnyy = [](const std::u32string& s) {
        std::string u8 = to_utf8(s);
        utf8proc_uint8_t* res = utf8proc_NFC(reinterpret_cast<const utf8proc_uint8_t*>(u8.c_str()));
        std::u32string out = from_utf8(reinterpret_cast<const char*>(res));
        free(res);
        return out;
    };
    int oshibok = 0;
    for (char32_t c = 1; c <= 0x10FFFF && oshibok < 10; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        for (std::u32string s :
             {std::u32string(1, c), std::u32string{U'e', c}, std::u32string{U'\u0B47', c}}) {
            if (nfc(s) != polnyy(s)) {
                ADD_FAILURE() << std::hex << static_cast<uint32_t>(c);
                ++oshibok;
            }
        }
    }
}

TEST(Pattern, CyrillicCaselessAndBoundaries) {
    Pattern p(U"\\bёлка\\b", Pattern::caseless);
    EXPECT_TRUE(p.contains(U"Вот ЁЛКА стоит"));
    EXPECT_FALSE(p.contains(U"ёлками"));
    Pattern look(U"(?<![а-яё])др\\.");
    EXPECT_FALSE(look.contains(U"Александр."));
    EXPECT_TRUE(look.contains(U"и др."));
}

TEST(Pattern, ReplaceIsLiteralAndGroups) {
    Pattern p(escape_literal(U"$1 \\n (a+b)*"));
    EXPECT_EQ(p.replace_literal(U"x $1 \\n (a+b)* y", U"$2\\"), U"x $2\\ y");
    Pattern g(U"\\[([^\\]]*)\\]\\([^)]*\\)");
    EXPECT_EQ(g.replace_group(U"см. [сайт](http://x) и [ещё](y)", 1), U"см. сайт и ещё");
    Pattern::Match m;
    ASSERT_TRUE(g.find(U"a [b](c)", 0, m));
    EXPECT_EQ(m.begin(), 2u);
    EXPECT_EQ(m.end(), 8u);
    EXPECT_EQ(m.str(U"a [b](c)", 1), U"b");
    bool changed = true;
    EXPECT_EQ(g.replace(
                  U"ничего", [](auto&, auto, auto&) {}, &changed),
              U"ничего");
    EXPECT_FALSE(changed);
}

TEST(Pattern, EscapeCoversEveryAsciiSign) {
    std::u32string all;
    for (char32_t c = 1; c < 0x80; ++c) all += c;
    all += U"ёЁ😀";
    Pattern p(escape_literal(all));
    Pattern::Match m;
    std::u32string subject = U"до " + all + U" после";
    ASSERT_TRUE(p.find(subject, 0, m));
    EXPECT_EQ(m.begin(), 3u);
    EXPECT_EQ(m.end(), 3 + all.size());
}

TEST(Pattern, EmptyMatchesAdvance) {
    Pattern p(U"x*");
    EXPECT_EQ(p.replace_literal(U"абx", U"-"), U"-а-б--");  // как re.sub
}

TEST(Pattern, LongTextDoesNotOverflow) {
    std::u32string big(200000, U'а');
    big += U"\n";
    Pattern lazy(U"\\*\\*(.+?)\\*\\*", Pattern::dotall);
    std::u32string s = U"**" + big + U"**";
    EXPECT_EQ(lazy.replace_group(s, 1), big);
    Pattern greedy(U"(?:а|б)+$");
    EXPECT_TRUE(greedy.contains(std::u32string(100000, U'а')));
}

TEST(Pattern, MatchLimitStopsRunaway) {
    std::string zhurnal;
    lad::log_set_observer([&](const std::string& l) { zhurnal += l + "\n"; });
    Pattern bad(U"(a+)+$");
    std::u32string s(40, U'a');
    s += U'!';
    EXPECT_FALSE(bad.contains(s));
    lad::log_set_observer({});
    EXPECT_NE(zhurnal.find("Шаблон текста не досчитал:"), std::string::npos) << zhurnal;
}

TEST(Pattern, BadPatternThrows) {
    EXPECT_THROW(Pattern(U"(незакрыто"), std::invalid_argument);
}

TEST(Ratio, GoldenTable) {
    std::ifstream f(std::string(LAD_SOURCE_DIR) + "/tests/text/data/ratio_golden.json");
    ASSERT_TRUE(f.good());
    auto d = nlohmann::json::parse(f);
    int n = 0;
    for (const auto& row : d["texts"]) {
        std::string a = row["a"], b = row["b"];
        EXPECT_DOUBLE_EQ(ratio(a, b), row["ratio"].get<double>()) << "«" << a << "» / «" << b << "»";
        ++n;
    }
    for (const auto& row : d["lists"]) {
        auto a = row["a"].get<std::vector<std::string>>();
        auto b = row["b"].get<std::vector<std::string>>();
        EXPECT_DOUBLE_EQ(ratio(a, b), row["ratio"].get<double>()) << a.size() << "/" << b.size();
        ++n;
    }
    EXPECT_GT(n, 200);
}

TEST(Ratio, PopularCharactersOnlyFromTwoHundred) {
    // 199 и 200 символов в b: на границе правило включается.
    std::u32string a(50, U'а');
    EXPECT_DOUBLE_EQ(ratio(a, std::u32string(199, U'а')), 2.0 * 50 / 249);
    // С 200 частый знак не начинает кусок, но продлевает пустой с начала.
    EXPECT_DOUBLE_EQ(ratio(a, std::u32string(200, U'а')), 2.0 * 50 / 250);
    EXPECT_DOUBLE_EQ(ratio(U"б" + a, std::u32string(200, U'а')), 0.0);
    // Списки — без правила.
    std::vector<std::string> la(50, "а"), lb(200, "а");
    EXPECT_DOUBLE_EQ(ratio(la, lb), 2.0 * 50 / 250);
}

TEST(AddPeriod, Table) {
    const std::pair<const char*, const char*> rows[] = {
        {"Привет!", "Привет!"},   {"итак:", "итак:"}, {"Привет", "Привет."},
        {"Привет   ", "Привет."}, {"", ""},           {"  \n", "  \n"},
        {"(да)", "(да)"},         {"«да»", "«да»"},   {"да…  ", "да…  "},
        {"тире —", "тире —"},     {"Ёж", "Ёж."},      {"1.5", "1.5."},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(lad::text::add_period(in), out) << in;
}

}  // namespace
