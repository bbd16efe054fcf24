#include "ml/wav.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace lad::ml {

namespace {
std::uint32_t u32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}
std::uint16_t u16(const unsigned char* p) {
    return std::uint16_t(p[0] | (p[1] << 8));
}
}  // namespace

std::vector<float> read_wav_16k(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("не открывается " + path.string());
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0)
        throw std::runtime_error(path.string() + " — не WAV");
    std::size_t pos = 12;
    int fmt = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    const unsigned char* data = nullptr;
    std::size_t data_len = 0;
    while (pos + 8 <= b.size()) {
        std::uint32_t len = u32(&b[pos + 4]);
        const unsigned char* body = &b[pos + 8];
        std::size_t avail = b.size() - pos - 8;
        if (std::memcmp(&b[pos], "fmt ", 4) == 0 && len >= 16 && avail >= 16) {
            fmt = u16(body);
            channels = u16(body + 2);
            rate = u32(body + 4);
            bits = u16(body + 14);
            if (fmt == 0xFFFE && len >= 26 && avail >= 26) fmt = u16(body + 24);
        } else if (std::memcmp(&b[pos], "data", 4) == 0) {
            data = body;
            data_len = std::min<std::size_t>(len, avail);
            break;
        }
        pos += 8 + std::size_t(len) + (len & 1);
    }
    if (!data || channels <= 0 || rate == 0) throw std::runtime_error(path.string() + ": нет данных звука");
    if (!((fmt == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) || (fmt == 3 && bits == 32)))
        throw std::runtime_error(path.string() + ": неподдерживаемый вид WAV");
    const std::size_t bps = std::size_t(bits / 8), frame = bps * channels;
    const std::size_t n = data_len / frame;
    std::vector<float> mono(n);
    for (std::size_t i = 0; i < n; ++i) {
        double acc = 0;
        for (int c = 0; c < channels; ++c) {
            const unsigned char* p = data + i * frame + c * bps;
            double v = 0;
            if (fmt == 3) {
                float x;
                std::memcpy(&x, p, 4);
                v = x;
            } else if (bits == 8) {
                v = (double(p[0]) - 128.0) / 128.0;
            } else if (bits == 16) {
                v = double(std::int16_t(u16(p))) / 32768.0;
            } else if (bits == 24) {
                std::int32_t x =
                    std::int32_t(p[0] | (p[1] << 8) | (p[2] << 16) | ((p[2] & 0x80) ? 0xFF000000u : 0));
                v = double(x) / 8388608.0;
            } else {
                v = double(std::int32_t(u32(p))) / 2147483648.0;
            }
            acc += v;
        }
        mono[i] = float(acc / channels);
    }
    if (rate == 16000) return mono;
    const double ratio = double(rate) / 16000.0;
    const std::size_t m = std::size_t(double(n) / ratio);
    std::vector<float> out(m);
    for (std::size_t i = 0; i < m; ++i) {
        double src = double(i) * ratio;
        std::size_t k = std::size_t(src);
        double fr = src - double(k);
        float a = mono[std::min(k, n - 1)], c = mono[std::min(k + 1, n - 1)];
        out[i] = float(a + (c - a) * fr);
    }
    return out;
}

}  // namespace lad::ml
