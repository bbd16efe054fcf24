// Диктовка от клавиши до окна другого процесса на настоящих частях (стенд
// stend.h). Распознаватель по сценарию проверяет, что в звуке вся сыгранная
// речь, в том числе прозвучавшая до нажатия клавиши, и отвечает заданным
// текстом.
#include <gtest/gtest.h>

#include <algorithm>

#include "asan_skip.h"
#include "dictation/recognition.h"
#include "dictation_e2e/stend.h"

namespace lad::test {
namespace {

class Diktovka_E2E : public ::testing::Test, public DiktovkaStend {
  protected:
    void SetUp() override {
        LAD_PROPUSTIT_ZVUK_V_REALNOM_VREMENI();
        std::string e = sobrat();
        if (e.rfind("нужна среда", 0) == 0 || e.rfind("espeak", 0) == 0) GTEST_SKIP() << e;
        ASSERT_EQ(e, "");
    }
    void TearDown() override { razobrat(); }
};

TEST_F(Diktovka_E2E, TapSpeakPausePastesWithFullStopAndBlank) {
    kasanie_s_rechyu();
    auto paste = priemnik->zhdat("PASTE ", 20);
    ASSERT_TRUE(paste) << "вставка не пришла";
    EXPECT_EQ(*paste, "PASTE " + hex("привет мир. "));
    std::lock_guard lock(mu);
    EXPECT_TRUE(slyshal_rech) << "в записи нет всей сыгранной речи";
    EXPECT_TRUE(logs.has_prefix("Взято до нажатия: "));
    EXPECT_TRUE(logs.has_prefix("Тишина "));  // остановилась сама паузой
}

TEST_F(Diktovka_E2E, HoldAndRelease) {
    palcy->nazhat_diktovku();
    palcy->pauza(0.2);
    auto p = skazat();
    p->dozhdatsya();
    // Звук доходит до записи с задержкой виртуального микрофона.
    ASSERT_TRUE(zhdat_konca_rechi()) << "конец речи не дошёл до записи";
    EXPECT_TRUE(app->recording);
    palcy->otpustit_diktovku();
    auto paste = priemnik->zhdat("PASTE ", 20);
    ASSERT_TRUE(paste);
    EXPECT_EQ(*paste, "PASTE " + hex("привет мир. "));
    std::lock_guard lock(mu);
    EXPECT_TRUE(slyshal_rech);
    EXPECT_FALSE(logs.has_prefix("Тишина "));
}

TEST_F(Diktovka_E2E, PasteOffLeavesTextOnlyInClipboard) {
    app->cfg().set("paste", false);
    std::size_t bylo = priemnik->stroki().size();
    kasanie_s_rechyu();
    ASSERT_TRUE(zhdat_razbora());
    palcy->pauza(0.5);
    Protsess chitat({LAD_PRIEMNIK, "chitat"});
    chitat.dozhdatsya();
    auto s = chitat.stroki();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(s[0], "TEXT UTF8_STRING " + hex("привет мир. "));
    EXPECT_FALSE(priemnik->zhdat("PASTE ", 0.5, bylo));
    EXPECT_FALSE(est_nazhatie(XK_Control_L, bylo));
    EXPECT_FALSE(est_nazhatie(XK_v, bylo));
}

TEST_F(Diktovka_E2E, HeldShiftIsReleasedBeforePaste) {
    std::size_t bylo = priemnik->stroki().size();
    kasanie_s_rechyu();
    palcy->key(XK_Shift_L, true);  // человек держит Shift, пока идёт разбор
    auto paste = priemnik->zhdat("PASTE ", 20, bylo);
    ASSERT_TRUE(paste);
    EXPECT_EQ(*paste, "PASTE " + hex("привет мир. "));
    auto k = klavishi_v_okne(bylo);
    std::string shift_up = "KEY release " + std::to_string(palcy->kod(XK_Shift_L)) + " ";
    std::string ctrl_down = "KEY press " + std::to_string(palcy->kod(XK_Control_L)) + " ";
    auto up = std::find_if(k.begin(), k.end(), [&](auto& l) { return l.rfind(shift_up, 0) == 0; });
    auto ctrl = std::find_if(k.begin(), k.end(), [&](auto& l) { return l.rfind(ctrl_down, 0) == 0; });
    ASSERT_NE(up, k.end()) << "Shift не отпущен";
    ASSERT_NE(ctrl, k.end());
    EXPECT_LT(up - k.begin(), ctrl - k.begin());
    palcy->key(XK_Shift_L, false);
}

struct KomandaCase {
    std::string name;
    std::string said;
    KeySym key;
};

class Komanda_E2E : public Diktovka_E2E, public ::testing::WithParamInterface<KomandaCase> {};

TEST_P(Komanda_E2E, CommandAfterDictation) {
    app->cfg().set("listen_after_dictate_sec", 10);
    kasanie_s_rechyu();
    ASSERT_TRUE(priemnik->zhdat("PASTE ", 20));
    std::size_t bylo = priemnik->stroki().size();
    for (int i = 0; i < 500 && !logs.has_prefix("Жду команду голосом"); ++i) palcy->pauza(0.01);
    ASSERT_TRUE(logs.has_prefix("Жду команду голосом"));
    {
        std::lock_guard lock(mu);
        komanda = GetParam().said;
    }
    skazat()->dozhdatsya();
    for (int i = 0; i < 500 && !est_nazhatie(GetParam().key, bylo); ++i) palcy->pauza(0.01);
    EXPECT_TRUE(est_nazhatie(GetParam().key, bylo)) << "команда не дошла до окна";
    EXPECT_TRUE(logs.has_prefix("Голосовая команда: "));
    std::lock_guard lock(mu);
    EXPECT_TRUE(komandny_prompt);
}

INSTANTIATE_TEST_SUITE_P(Komandy, Komanda_E2E,
                         ::testing::Values(KomandaCase{"newline", "новая строка", XK_Return},
                                           KomandaCase{"undo", "отмени ввод", XK_z}),
                         [](const auto& i) { return i.param.name; });

// То же с настоящим распознаванием: маленькая обученная модель формы Whisper
// знает шесть фраз espeak-ng. Диктовка «Привет, мир.» ложится в окно, а
// «Новая строка.» в ожидании команды даёт Enter.
class Model_E2E : public ::testing::Test, public DiktovkaStend {
  protected:
    void SetUp() override {
        LAD_PROPUSTIT_ZVUK_V_REALNOM_VREMENI();
        std::string e =
            sobrat(Model{whisper_loader(std::filesystem::path(LAD_SHARED_MODELS) / "silero_vad.jit"),
                         LAD_SHARED_MODELS, "asr"});
        if (e.rfind("нужна среда", 0) == 0 || e.rfind("espeak", 0) == 0) GTEST_SKIP() << e;
        ASSERT_EQ(e, "");
    }
    void TearDown() override { razobrat(); }
};

TEST_F(Model_E2E, DictationThenNewlineCommand) {
    namespace fs = std::filesystem;
    const fs::path audio = fs::path(LAD_SHARED_MODELS) / "asr" / "audio";
    // Окно ожидания с запасом: под нагрузкой прогона распознавание медленнее.
    app->cfg().set("listen_after_dictate_sec", 40);
    auto p = skazat(audio / "phrase1.wav");
    palcy->pauza(0.2);  // начало фразы — до нажатия клавиши
    palcy->nazhat_diktovku();
    palcy->pauza(0.1);
    palcy->otpustit_diktovku();
    p->dozhdatsya();
    auto paste = priemnik->zhdat("PASTE ", 30);
    ASSERT_TRUE(paste) << "вставка не пришла";
    EXPECT_EQ(*paste, "PASTE " + hex("Привет, мир. "));
    std::size_t bylo = priemnik->stroki().size();
    for (int i = 0; i < 500 && !logs.has_prefix("Жду команду голосом"); ++i) palcy->pauza(0.01);
    ASSERT_TRUE(logs.has_prefix("Жду команду голосом"));
    palcy->pauza(1.0);  // круг выбросил предзапись и ждёт 0,8 с
    skazat(audio / "phrase4.wav")->dozhdatsya();
    for (int i = 0; i < 4000 && !est_nazhatie(XK_Return, bylo); ++i) palcy->pauza(0.01);
    EXPECT_TRUE(est_nazhatie(XK_Return, bylo)) << "команда не дошла до окна";
    EXPECT_TRUE(logs.has("Голосовая команда: newline"));
}

}  // namespace
}  // namespace lad::test
