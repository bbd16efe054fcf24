// Перевод выделенного от начала до конца на маленькой обученной NLLB:
// выделенная русская фраза уходит в буфер по-английски и читается на
// английском; перевод вслух читает перевод и кладёт его в буфер.
#include <gtest/gtest.h>

#include "asan_skip.h"
#include "core/test_app.h"
#include "ml/threads.h"
#include "nllb/obuchenie.h"
#include "speech/tekst.h"
#include "translator/potoki.h"

namespace lad {
namespace {

namespace fs = std::filesystem;

TEST(PerevodVydelennogo, TrainedModelFromSelectionToClipboardAndVoice) {
    LAD_PROPUSTIT_BEZ_MOSTA_SPM();
    ml::set_threads(1);
    const fs::path dir = fs::temp_directory_path() / ("lad_nllb_potoki_" + std::to_string(::getpid()));
    auto itog = testy::nauchit_nllb(dir, {{"Привет, как дела?", "Hello, how are you?"},
                                          {"Спасибо большое.", "Thank you very much."},
                                          {"Доброе утро.", "Good morning."},
                                          {"Мы идём домой.", "We are going home."}});
    ASSERT_LT(itog.poteri, 0.05) << "модель не выучила пары за " << itog.shagov << " шагов";
    auto tr = std::make_shared<Translator>(dir, "cpu");
    tr->zadat_beam(1);

    test::TestApp app;
    app.cfg().set("translate_action", "paste_and_speak");
    app.cfg().set("trailing_space", false);
    std::vector<std::string> bufer;
    std::vector<std::pair<std::string, std::string>> chteniya;
    PotokiSvyazi s;
    s.get_translator = [&] { return tr; };
    s.copy_selection = [] { return std::pair<std::string, bool>{"Привет, как дела?", true}; };
    s.v_bufer = [&](const std::string& t) { bufer.push_back(t); };
    s.kuski = [](const std::string& t) { return split_for_tts(t); };
    s.speak = [&](const std::string& t, const std::string& l, PodgotovkaKuska prepare,
                  std::function<void()> e) {
        std::string kusok = t;
        if (prepare)
            for (const auto& k : split_for_tts(t)) kusok = prepare(k);
        chteniya.emplace_back(kusok, l);
        if (e) e();
    };
    PotokiPerevoda p(app, std::move(s));
    p.translate_selection();
    p.wait_idle();
    EXPECT_EQ(bufer, std::vector<std::string>{"Hello, how are you?"});
    EXPECT_EQ(chteniya,
              (std::vector<std::pair<std::string, std::string>>{{"Hello, how are you?", "eng_Latn"}}));

    p._speak_translated("Мы идём домой.", tr, "rus_Cyrl", "eng_Latn", "Перевод");
    EXPECT_EQ(chteniya.back(), (std::pair<std::string, std::string>{"We are going home.", "eng_Latn"}));
    EXPECT_EQ(bufer.back(), "We are going home.");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace lad
