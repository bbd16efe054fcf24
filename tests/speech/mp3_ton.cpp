#include "mp3_ton.h"

#include <lame/lame.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace lad::test {

std::string mp3_ton(double freq, double secs, int rate) {
    lame_t l = lame_init();
    lame_set_in_samplerate(l, rate);
    lame_set_out_samplerate(l, rate);
    lame_set_num_channels(l, 1);
    lame_set_mode(l, MONO);
    lame_set_brate(l, 48);
    if (lame_init_params(l) < 0) throw std::runtime_error("lame не настроился");
    int n = static_cast<int>(secs * rate);
    std::vector<short> pcm(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) pcm[i] = static_cast<short>(12000 * std::sin(2 * M_PI * freq * i / rate));
    std::vector<unsigned char> buf(static_cast<std::size_t>(1.25 * n + 7200));
    int got = lame_encode_buffer(l, pcm.data(), pcm.data(), n, buf.data(), static_cast<int>(buf.size()));
    if (got < 0) throw std::runtime_error("lame не закодировал");
    std::string out(reinterpret_cast<char*>(buf.data()), static_cast<std::size_t>(got));
    got = lame_encode_flush(l, buf.data(), static_cast<int>(buf.size()));
    out.append(reinterpret_cast<char*>(buf.data()), static_cast<std::size_t>(std::max(got, 0)));
    lame_close(l);
    return out;
}

std::string wav_ton(double freq, double secs, int rate) {
    int n = static_cast<int>(secs * rate);
    std::string out = "RIFF";
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    auto u16 = [&](std::uint16_t v) {
        out += static_cast<char>(v & 0xff);
        out += static_cast<char>(v >> 8);
    };
    u32(36 + 2 * n);
    out += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    out += "data";
    u32(2 * n);
    for (int i = 0; i < n; ++i)
        u16(static_cast<std::uint16_t>(static_cast<short>(12000 * std::sin(2 * M_PI * freq * i / rate))));
    return out;
}

std::vector<int> tony_po_oknam(const std::vector<short>& pcm, int channels, int rate,
                               const std::vector<double>& freqs, int win) {
    std::vector<int> out;
    std::size_t frames = pcm.size() / channels;
    for (std::size_t start = 0; start + win <= frames; start += win) {
        double energy = 0;
        for (int i = 0; i < win; ++i) {
            double x = pcm[(start + i) * channels];
            energy += x * x;
        }
        int best = -1;
        double best_p = 0;
        for (std::size_t k = 0; k < freqs.size(); ++k) {
            double w = 2 * M_PI * freqs[k] / rate, c = 2 * std::cos(w), s1 = 0, s2 = 0;
            for (int i = 0; i < win; ++i) {
                double s0 = pcm[(start + i) * channels] + c * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            double p = s1 * s1 + s2 * s2 - c * s1 * s2;
            if (p > best_p) {
                best_p = p;
                best = static_cast<int>(k);
            }
        }
        // Доля энергии окна на этой частоте: у чистого тона около win/2.
        bool ton = energy > win * 1000.0 && best_p > 0.25 * energy * win / 2;
        out.push_back(ton ? best : -1);
    }
    return out;
}

std::vector<int> poryadok_tonov(const std::vector<int>& okna, int min_okon) {
    std::vector<int> out;
    std::size_t i = 0;
    while (i < okna.size()) {
        std::size_t j = i;
        while (j < okna.size() && okna[j] == okna[i]) ++j;
        if (okna[i] >= 0 && static_cast<int>(j - i) >= min_okon && (out.empty() || out.back() != okna[i]))
            out.push_back(okna[i]);
        i = j;
    }
    return out;
}

}  // namespace lad::test
