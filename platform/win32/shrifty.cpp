// Шрифты программы на Windows: копия в личной временной папке пользователя
// (исходник может лежать на медленном или съёмном диске), регистрация только
// для процесса (FR_PRIVATE). Не вышло скопировать — регистрируется исходник.
#include <windows.h>

#include <system_error>

#include "platform/shrifty.h"

namespace lad::platform {
namespace {

namespace fs = std::filesystem;

fs::path svoya_vremennaya() {
    wchar_t buf[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    if (n == 0 || n > MAX_PATH) return {};
    return fs::path(std::wstring(buf, n));
}

// Копия годится, если она есть, того же размера и не старше исходника.
bool kopiya_goditsya(const fs::path& src, const fs::path& dst) {
    std::error_code ec1, ec2, ec3, ec4;
    if (!fs::exists(dst, ec1)) return false;
    if (fs::file_size(src, ec1) != fs::file_size(dst, ec2) || ec1 || ec2) return false;
    auto ts = fs::last_write_time(src, ec3), td = fs::last_write_time(dst, ec4);
    return !ec3 && !ec4 && td >= ts;
}

class ShriftyWin32 final : public Shrifty {
  public:
    explicit ShriftyWin32(fs::path vremennaya) : vremennaya_(std::move(vremennaya)) {}

    std::vector<fs::path> zaregistrirovat(const std::vector<fs::path>& fayly) override {
        std::vector<fs::path> vyshlo;
        fs::path base = vremennaya_.empty() ? svoya_vremennaya() : vremennaya_;
        fs::path papka;
        if (!base.empty()) {
            std::error_code ec;
            papka = base / L"Ladoslov-shrifty";
            fs::create_directories(papka, ec);
            if (ec || !fs::is_directory(papka, ec)) papka.clear();
        }
        for (const auto& src : fayly) {
            fs::path cel = src;
            if (!papka.empty()) {
                fs::path dst = papka / src.filename();
                // CopyFileW переписывает прежнюю копию и сохраняет время
                // изменения исходника.
                if (kopiya_goditsya(src, dst) || CopyFileW(src.c_str(), dst.c_str(), FALSE)) cel = dst;
            }
            if (AddFontResourceExW(cel.c_str(), FR_PRIVATE, nullptr) > 0) vyshlo.push_back(cel);
        }
        return vyshlo;
    }

  private:
    fs::path vremennaya_;
};

}  // namespace

std::unique_ptr<Shrifty> make_shrifty(fs::path vremennaya) {
    return std::make_unique<ShriftyWin32>(std::move(vremennaya));
}

}  // namespace lad::platform
