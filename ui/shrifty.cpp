#include "ui/shrifty.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ui/tk.h"

namespace lad {

namespace {
std::string fmt2(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

class TkShrifty final : public ShriftyOkon {
  public:
    explicit TkShrifty(ui::Tk& tk) : tk_(tk) {}
    double line_height_px() override {
        return std::atof(tk_.call({"font", "metrics", "TkDefaultFont", "-linespace"}).c_str());
    }
    int base_size() override {
        std::string r;
        if (!tk_.try_call({"font", "actual", "TkDefaultFont", "-size"}, &r)) return -1;
        return std::abs(std::atoi(r.c_str()));
    }
    void set_size(int size) override {
        for (const char* f : {"TkDefaultFont", "TkTextFont", "TkMenuFont", "TkHeadingFont", "TkCaptionFont",
                              "TkSmallCaptionFont", "TkIconFont"})
            tk_.call({"font", "configure", f, "-size", std::to_string(size)});
        tk_.call({"font", "configure", "TkFixedFont", "-size", std::to_string(size + 1)});
    }

  private:
    ui::Tk& tk_;
};
}  // namespace

std::string razmer_bukv(const Config& cfg, const ShirinaEkrana& screen, ShriftyOkon& fonts) {
    double target = cfg.get_num("cel_bukvy_mm", 4.6);
    if (!(target != 0.0) || std::isnan(target)) target = 4.6;
    target = std::clamp(target, 3.0, 8.0);
    double factor = cfg.get_num("razmer_okon", 0.0);
    if (factor >= 1.05) target = std::clamp(target * factor, 3.0, 9.0);

    if (!razmery_pravdopodobny(screen)) return {};
    const double mm_per_px = screen.width_mm / screen.width_px;
    auto height_mm = [&] { return fonts.line_height_px() * mm_per_px; };
    const double before = height_mm();

    if (before > 0.5 && std::fabs(before - target) > 0.3) {
        int base = fonts.base_size();
        if (base < 0) return {};
        if (base == 0) base = 9;
        int best = -1;
        double best_diff = 1e9;
        for (int size = std::max(6, base - 2); size <= 3 * base - 1; ++size) {
            fonts.set_size(size);
            double h = height_mm();
            double diff = std::fabs(h - target);
            if (diff < best_diff) {  // при равенстве остаётся меньший кегль
                best_diff = diff;
                best = size;
            }
            if (h > target + 1.0) break;
        }
        fonts.set_size(best);
        const double after = height_mm();
        const double dpi = screen.width_px / (screen.width_mm / 25.4);
        char dpi_text[32];
        std::snprintf(dpi_text, sizeof dpi_text, "%.0f", dpi);
        return "Буквы были " + fmt2(before) + " мм — стали " + fmt2(after) + " мм (шрифт " +
               std::to_string(best) + ", экран " + dpi_text + " точек/дюйм)";
    }
    return "Буквы " + fmt2(before) + " мм — нормально, не трогаю. Мелко — настройки, «Размер букв в окнах».";
}

std::string razmer_bukv(const Config& cfg, const ShirinaEkrana& screen, ui::Tk& tk) {
    TkShrifty fonts(tk);
    return razmer_bukv(cfg, screen, fonts);
}

}  // namespace lad
