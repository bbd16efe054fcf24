// Сборка диктовки программы на подделках системы: связи между частями.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "app/chasti/diktovka.h"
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

}  // namespace
}  // namespace lad
