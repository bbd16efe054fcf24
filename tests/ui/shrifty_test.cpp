// Размер букв окон в миллиметрах: подбор кегля под высоту строки.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>

#include "ui/shrifty.h"

namespace fs = std::filesystem;

namespace {

// Подделка шрифтов: высота строки растёт с кеглем ступеньками.
class FakeFonts final : public lad::ShriftyOkon {
  public:
    double line_height_px() override { return std::round(size * 1.6) + 2; }
    int base_size() override { return base; }
    void set_size(int s) override {
        size = s;
        sets.push_back(s);
    }
    int size = 10, base = 10;
    std::vector<int> sets;
};

TEST(Fonts, MillimetreSizing) {
    fs::path d = fs::temp_directory_path() / ("lad_shrifty_" + std::to_string(getpid()));
    fs::create_directories(d);
    auto cfg = std::make_shared<lad::Config>(d / "config.json");
    FakeFonts f;
    // Экран без миллиметров (виртуальный): ничего не меняется, о буквах молчим.
    EXPECT_EQ(lad::razmer_bukv(*cfg, {0, 1280}, f), "");
    EXPECT_TRUE(f.sets.empty());

    // 1280 точек на 338.7 мм (96 dpi): 0.2646 мм на точку; 10 пт → 18 точек = 4.76 мм.
    lad::ShirinaEkrana s{338.666, 1280};
    std::string line = lad::razmer_bukv(*cfg, s, f);
    EXPECT_EQ(line, "Буквы 4.76 мм — нормально, не трогаю. Мелко — настройки, «Размер букв в окнах».");

    // razmer_okon 2.0 при 4.6 мм: цель 9.0 (потолок), не 9.2.
    cfg->set("razmer_okon", 2.0);
    line = lad::razmer_bukv(*cfg, s, f);
    // 9.0 мм / 0.2646 = 34 точки → кегль 20 (34 точки) — ближе всего.
    EXPECT_EQ(f.size, 20);
    EXPECT_EQ(line, "Буквы были 4.76 мм — стали 9.00 мм (шрифт 20, экран 96 точек/дюйм)");
    // Перебор начинается с max(6, base − 2) и прекращается, как только строка выше цели на 1 мм.
    EXPECT_EQ(f.sets.front(), 8);
    EXPECT_EQ(f.sets.size(), 17u);  // 8…23, затем выбранный 20
}

}  // namespace
