#include "ml/wav.h"

#include "core/fayly.h"

#include <cmath>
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

// Разбор заголовка WAV: вид звука и кусок данных внутри байтов.
struct Razbor {
    int fmt = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    const unsigned char* data = nullptr;
    std::size_t data_len = 0;
};

Razbor razobrat(const unsigned char* b, std::size_t size, const std::string& name) {
    if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
        throw std::runtime_error(name + " — не WAV");
    Razbor r;
    std::size_t pos = 12;
    while (pos + 8 <= size) {
        std::uint32_t len = u32(&b[pos + 4]);
        const unsigned char* body = &b[pos + 8];
        std::size_t avail = size - pos - 8;
        if (std::memcmp(&b[pos], "fmt ", 4) == 0 && len >= 16 && avail >= 16) {
            r.fmt = u16(body);
            r.channels = u16(body + 2);
            r.rate = u32(body + 4);
            r.bits = u16(body + 14);
            if (r.fmt == 0xFFFE && len >= 26 && avail >= 26) r.fmt = u16(body + 24);
        } else if (std::memcmp(&b[pos], "data", 4) == 0) {
            r.data = body;
            // 0x7FFFFFFF и больше пишут те, кто не знал длину заранее (запись в
            // трубу): звук идёт до конца файла. Иначе длина должна уместиться.
            if (len >= 0x7FFFFFFFu)
                r.data_len = avail;
            else if (len > avail)
                throw std::runtime_error(name + ": в заголовке " + std::to_string(len) +
                                         " байт звука, а в файле " + std::to_string(avail) +
                                         " — файл обрезан или заголовок неверен");
            else
                r.data_len = len;
            break;
        }
        pos += 8 + std::size_t(len) + (len & 1);
    }
    if (!r.data || r.channels <= 0 || r.rate == 0) throw std::runtime_error(name + ": нет данных звука");
    if (r.rate < WAV_MIN_RATE || r.rate > WAV_MAX_RATE)
        throw std::runtime_error(name + ": частота " + std::to_string(r.rate) + " Гц вне пределов " +
                                 std::to_string(WAV_MIN_RATE) + "–" + std::to_string(WAV_MAX_RATE) + " Гц");
    if (r.channels > WAV_MAX_CHANNELS)
        throw std::runtime_error(name + ": каналов " + std::to_string(r.channels) + ", а бывает не больше " +
                                 std::to_string(WAV_MAX_CHANNELS));
    return r;
}

void put16(std::string& s, std::uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, std::uint16_t(v & 0xFFFF));
    put16(s, std::uint16_t(v >> 16));
}
}  // namespace

std::vector<float> read_wav_16k(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("не открывается " + path.string());
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto [fmt, channels, bits, rate, data, data_len] = razobrat(b.data(), b.size(), path.string());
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
                if (!std::isfinite(x))
                    throw std::runtime_error(path.string() +
                                             ": в записи нечисловые отсчёты (NaN или бесконечность)");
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

std::optional<WavPcm16> parse_wav_pcm16(std::string_view bytes, const std::string& name) {
    const auto r = razobrat(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), name);
    if (r.fmt != 1 || r.bits != 16) return std::nullopt;
    WavPcm16 w;
    w.rate = r.rate;
    w.channels = r.channels;
    const std::size_t frames = r.data_len / (2 * std::size_t(r.channels));
    w.samples.resize(frames * std::size_t(r.channels));
    for (std::size_t i = 0; i < w.samples.size(); ++i) w.samples[i] = std::int16_t(u16(r.data + 2 * i));
    return w;
}

std::optional<WavPcm16> read_wav_pcm16(const std::filesystem::path& path) {
    return parse_wav_pcm16(lad::read_file(path), path.string());
}

std::string wav_pcm16_bytes(const WavPcm16& w) {
    if (w.channels <= 0 || w.channels > 0xFFFF || w.rate == 0)
        throw std::runtime_error("WAV: неверные частота или число каналов");
    if (w.samples.size() % std::size_t(w.channels) != 0)
        throw std::runtime_error("WAV: число отсчётов не делится на число каналов");
    const std::uint64_t data_len = std::uint64_t(w.samples.size()) * 2;
    if (data_len > 0xFFFFFFFFull - 36) throw std::runtime_error("WAV: звук длиннее 4 ГБ");
    const std::uint64_t byte_rate = std::uint64_t(w.rate) * std::uint64_t(w.channels) * 2;
    if (byte_rate > 0xFFFFFFFFull) throw std::runtime_error("WAV: слишком большая частота");
    std::string s;
    s.reserve(44 + std::size_t(data_len));
    s += "RIFF";
    put32(s, std::uint32_t(36 + data_len));
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, 1);
    put16(s, std::uint16_t(w.channels));
    put32(s, w.rate);
    put32(s, std::uint32_t(byte_rate));
    put16(s, std::uint16_t(w.channels * 2));
    put16(s, 16);
    s += "data";
    put32(s, std::uint32_t(data_len));
    for (std::int16_t v : w.samples) put16(s, std::uint16_t(v));
    return s;
}

void write_wav_pcm16(const std::filesystem::path& path, const WavPcm16& w) {
    lad::write_file_atomic(path, wav_pcm16_bytes(w), 0644);
}

}  // namespace lad::ml
