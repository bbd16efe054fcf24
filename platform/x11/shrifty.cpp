// Шрифты программы для Tk (Xft): собственная конфигурация fontconfig
// процесса. Сначала правила, потом файлы по одному: папку целиком fontconfig
// читает из своего кэша, записанного до правил, и правила к ней не применяет.
#include "platform/shrifty.h"

#include <fontconfig/fontconfig.h>

#include <mutex>

namespace lad::platform {
namespace {

// Правила «scan»: у начертаний Medium и SemiBold остаётся одно семейство —
// с названием начертания. Иначе «IBM Plex Sans» обычной насыщенности Tk
// находит в Medium (его «normal» — это вес medium), а «font families»
// показывает лишь первое семейство начертания, и «IBM Plex Mono Medium»
// не видно. Правила «pattern»: запасные семейства окон на Linux.
constexpr const char* PRAVILA = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <match target="scan"><test name="family"><string>IBM Plex Sans Medium</string></test>
    <edit name="family" mode="assign_replace"><string>IBM Plex Sans Medium</string></edit></match>
  <match target="scan"><test name="family"><string>IBM Plex Sans SemiBold</string></test>
    <edit name="family" mode="assign_replace"><string>IBM Plex Sans SemiBold</string></edit></match>
  <match target="scan"><test name="family"><string>IBM Plex Mono Medium</string></test>
    <edit name="family" mode="assign_replace"><string>IBM Plex Mono Medium</string></edit></match>
  <match target="scan"><test name="family"><string>Unbounded SemiBold</string></test>
    <edit name="family" mode="assign_replace"><string>Unbounded SemiBold</string></edit></match>
  <match target="pattern"><test name="family"><string>Segoe UI</string></test>
    <edit name="family" mode="assign" binding="strong"><string>DejaVu Sans</string></edit></match>
  <match target="pattern"><test name="family"><string>Segoe UI Semibold</string></test>
    <edit name="family" mode="assign" binding="strong"><string>DejaVu Sans</string></edit>
    <edit name="weight" mode="assign" binding="strong"><const>bold</const></edit></match>
  <match target="pattern"><test name="family"><string>Consolas</string></test>
    <edit name="family" mode="assign" binding="strong"><string>DejaVu Sans Mono</string></edit></match>
</fontconfig>
)";

class ShriftyX11 final : public Shrifty {
  public:
    std::vector<std::filesystem::path> zaregistrirovat(
        const std::vector<std::filesystem::path>& fayly) override {
        static std::mutex mu;
        std::lock_guard lock(mu);
        std::vector<std::filesystem::path> vyshlo;
        FcConfig* cfg = FcConfigGetCurrent();
        if (!cfg) return vyshlo;
        // Перечитывание конфигурации по времени выбросило бы свои шрифты.
        FcConfigSetRescanInterval(cfg, 0);
        static bool pravila = false;
        if (!pravila)
            pravila = FcConfigParseAndLoadFromMemory(cfg, reinterpret_cast<const FcChar8*>(PRAVILA), FcFalse);
        for (const auto& f : fayly) {
            if (FcConfigAppFontAddFile(cfg, reinterpret_cast<const FcChar8*>(f.c_str()))) vyshlo.push_back(f);
        }
        return vyshlo;
    }
};

}  // namespace

std::unique_ptr<Shrifty> make_shrifty(std::filesystem::path) {
    return std::make_unique<ShriftyX11>();
}

}  // namespace lad::platform
