// Сборка диктовки программы на подделках системы: связи между частями.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/chasti/diktovka.h"
#include "app/chasti/perevod.h"
#include "app/chasti/vydelenie.h"
#include "core/test_app.h"
#include "platform/fake/audio_fake.h"
#include "platform/fake/clipboard_fake.h"
#include "platform/fake/input_fake.h"
#include "platform/fake/okna_fake.h"

namespace lad {
namespace {

namespace fs = std::filesystem;

constexpr platform::WindowId STOL = 14;

struct Sborka {
    Sborka() {
        dir = fs::temp_directory_path() / ("lad_chasti_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        auto okna = std::make_unique<platform::FakeOkna>();
        platform::FakeOkna::Okno st;
        st.class_name = "Progman";
        st.desktop = true;
        okna->add(STOL, st);
        okna->set_foreground(STOL);
        sistema.input = std::make_unique<platform::FakeInput>();
        sistema.clipboard = std::make_unique<platform::FakeClipboard>();
        sistema.okna = std::move(okna);
        sistema.audio = std::make_shared<platform::FakeAudioInput>();
        Raspoznavanie::Svyazi sv;
        sv.loader = [](const std::string&, const std::string&,
                       const std::string&) -> std::unique_ptr<Recognizer> {
            throw std::runtime_error("модели нет");
        };
        sv.cuda_probe = [] { return 0; };
        ch = sobrat_diktovku({
            .app = app,
            .sistema = sistema,
            .raspoznavanie = std::move(sv),
            .models_dir = dir,
            .userdict_path = dir / "slovar.json",
        });
    }
    ~Sborka() {
        ch.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    fs::path dir;
    test::TestApp app;
    SistemaChasti sistema;
    std::unique_ptr<DiktovkaChasti> ch;
};

// Запись началась, а в фокусе рабочий стол: доставка зовёт двойной щебет
// записи — два раза по два тона 523 Гц.
TEST(DiktovkaSborka, DesktopFocusGivesDoubleChirp) {
    Sborka s;
    const double t0 = s.app.clock().now();
    s.ch->dostavka->_warn_nowhere_to_type();
    s.ch->dostavka->dozhdatsya_fona();
    auto b = s.app.beeps_copy();
    ASSERT_EQ(b.size(), 4u);
    const double at[] = {0, 0.11, 0.9, 1.01};
    for (std::size_t i = 0; i < b.size(); ++i) {
        EXPECT_EQ(b[i].freq, 523);
        EXPECT_EQ(b[i].dur, 70);
        EXPECT_NEAR(b[i].at - t0, at[i], 1e-9);
    }
}

// Чтение выделенного в сборке: копия другой программы 30 с назад читается,
// надиктованное программой свежей копией не бывает, без модели перевода —
// её уведомление.
TEST(VydelenieSborka, FreshCopyAndOwnDictation) {
    Sborka s;
    auto& clip = static_cast<platform::FakeClipboard&>(*s.sistema.clipboard);
    auto& input = static_cast<platform::FakeInput&>(*s.sistema.input);
    input.set_observer([&](int vk, bool up) {
        if (vk == platform::vk::C && !up) clip.ctrl_c();
    });
    clip.set_prilozhenie(&s.app.clock(), std::nullopt);  // выделения нет
    auto perevod = sobrat_perevod({.models_dir = s.dir, .device = [] { return std::string("cpu"); }});
    std::mutex mu;
    std::vector<std::string> skazano;
    int snyato = 0, vozvrashcheno = 0;
    auto v = sobrat_vydelenie({
        .app = s.app,
        .diktovka = *s.ch,
        .perevod = *perevod,
        .sistema = s.sistema,
        .suspend_hotkeys = [&] { ++snyato; },
        .resume_hotkeys = [&] { ++vozvrashcheno; },
        .speak =
            [&](const std::string& t, const std::string& l, PodgotovkaKuska, std::function<void()>) {
                std::lock_guard lock(mu);
                skazano.push_back(t + "|" + l);
            },
        .primary = false,
    });
    auto& chasy = static_cast<test::RuchnyeChasy&>(s.app.clock());
    v->vydelenie->_watch_clipboard();
    s.app.cfg().set("paste", false);
    s.app.cfg().set("trailing_space", false);
    s.ch->dostavka->output_text("надиктовано программой", false);
    v->vydelenie->_watch_clipboard();
    v->vydelenie->speak_selection();
    v->vydelenie->wait_idle();
    EXPECT_TRUE(skazano.empty());
    EXPECT_EQ(s.app.notices_copy().back(),
              "Нечего читать. Выделите текст или скопируйте его — и нажмите ещё раз.");
    EXPECT_EQ(clip.get_text(), "надиктовано программой");
    EXPECT_EQ(snyato, 1);
    EXPECT_EQ(vozvrashcheno, 1);

    clip.set_from_outside("Hello from another program");
    v->vydelenie->_watch_clipboard();
    chasy.advance(30);
    v->vydelenie->speak_selection();
    v->vydelenie->wait_idle();
    EXPECT_EQ(skazano, std::vector<std::string>{"Hello from another program|eng_Latn"});

    v->perevod->translate_selection();
    v->perevod->wait_idle();
    EXPECT_EQ(s.app.notices_copy().back(), "Перевод недоступен: модель не установлена");
}

}  // namespace
}  // namespace lad
