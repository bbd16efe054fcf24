#include "ui/vid/png.h"

#include <png.h>

#include <cstdio>
#include <system_error>

namespace lad::vid {

std::optional<Izobrazhenie> prochitat_png(const std::filesystem::path& put) {
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&im, put.c_str())) return std::nullopt;
    im.format = PNG_FORMAT_RGBA;
    if (im.width == 0 || im.height == 0 || im.width > 4096 || im.height > 4096) {
        png_image_free(&im);
        return std::nullopt;
    }
    Izobrazhenie img(static_cast<int>(im.width), static_cast<int>(im.height));
    if (!png_image_finish_read(&im, nullptr, img.rgba.data(), 0, nullptr)) {
        png_image_free(&im);
        return std::nullopt;
    }
    return img;
}

bool zapisat_png(const std::filesystem::path& put, const Izobrazhenie& img) {
    if (img.w <= 0 || img.h <= 0) return false;
    png_image im{};
    im.version = PNG_IMAGE_VERSION;
    im.width = static_cast<png_uint_32>(img.w);
    im.height = static_cast<png_uint_32>(img.h);
    im.format = PNG_FORMAT_RGBA;
    std::filesystem::path tmp = put;
    tmp += ".tmp";
    if (!png_image_write_to_file(&im, tmp.c_str(), 0, img.rgba.data(), 0, nullptr)) return false;
    std::error_code ec;
    std::filesystem::rename(tmp, put, ec);
    return !ec;
}

}  // namespace lad::vid
