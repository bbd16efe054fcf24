#include "speech/uskorenie.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/log.h"
#include "ml/wav.h"

namespace lad::golos_oksana {

namespace {

// Скалярное произведение: поиск места — почти всё время ускорения. Четыре
// независимые суммы по восемь чисел, чтобы сложения не ждали друг друга; на
// процессорах с AVX2 — своя копия функции.
typedef float v8 __attribute__((vector_size(32)));

#if defined(__x86_64__) && defined(__linux__)
__attribute__((target_clones("avx2", "default")))
#endif
float svertka(const float* a, const float* b, std::size_t n) {
    v8 s[4] = {};
    std::size_t k = 0;
    for (; k + 32 <= n; k += 32)
        for (int j = 0; j < 4; ++j) {
            v8 x, y;
            std::memcpy(&x, a + k + 8 * j, sizeof x);
            std::memcpy(&y, b + k + 8 * j, sizeof y);
            s[j] += x * y;
        }
    v8 v = (s[0] + s[1]) + (s[2] + s[3]);
    float sum = 0;
    for (int j = 0; j < 8; ++j) sum += v[j];
    for (; k < n; ++k) sum += a[k] * b[k];
    return sum;
}

}  // namespace

std::vector<std::int16_t> _uskorit_zvuk(const std::vector<float>& x, int rate, double factor) {
    if (std::abs(factor - 1.0) < 0.02 || rate <= 0) return {};
    factor = std::clamp(factor, 0.5, 2.0);
    const auto n = std::int64_t(x.size());
    const std::int64_t frame = std::max<std::int64_t>(256, std::int64_t(0.03 * rate));
    const std::int64_t overlap = frame / 2;
    const std::int64_t out_step = frame - overlap;
    const auto in_step = std::int64_t(double(frame - overlap) * factor);
    if (in_step < 1) return {};
    const std::int64_t radius = std::max<std::int64_t>(1, std::int64_t(0.005 * rate));
    const std::int64_t frames = std::max<std::int64_t>(1, n / in_step);

    std::vector<float> okno(static_cast<std::size_t>(frame));
    for (std::int64_t k = 0; k < frame; ++k)
        okno[std::size_t(k)] = float(0.5 - 0.5 * std::cos(2.0 * M_PI * double(k) / double(frame - 1)));
    std::vector<float> out(std::size_t((frames - 1) * out_step + frame)), ves(out.size());
    const float* tail = nullptr;  // последние overlap отсчётов прошлого взятого кадра
    std::int64_t vzyato = 0;
    for (std::int64_t i = 0; i < frames; ++i) {
        const std::int64_t nominal = i * in_step;
        std::int64_t pos = nominal;
        if (tail) {
            const std::int64_t lo = std::max<std::int64_t>(0, nominal - radius);
            const std::int64_t hi = std::min(n - frame, nominal + radius);
            float best = -std::numeric_limits<float>::infinity();
            for (std::int64_t p = lo; p <= hi; ++p) {
                float c = svertka(x.data() + p, tail, std::size_t(overlap));
                if (c > best) {
                    best = c;
                    pos = p;
                }
            }
        }
        if (pos + frame > n) break;
        const float* src = x.data() + pos;
        float* dst = out.data() + i * out_step;
        float* w = ves.data() + i * out_step;
        for (std::int64_t k = 0; k < frame; ++k) {
            dst[k] += src[k] * okno[std::size_t(k)];
            w[k] += okno[std::size_t(k)];
        }
        tail = src + frame - overlap;
        ++vzyato;
    }
    if (vzyato == 0) return {};
    out.resize(std::size_t((vzyato - 1) * out_step + frame));
    float peak = 0;
    for (std::size_t k = 0; k < out.size(); ++k) {
        out[k] /= ves[k] < 1e-6f ? 1.0f : ves[k];
        peak = std::max(peak, std::abs(out[k]));
    }
    const float scale = peak > 32767.0f ? 32767.0f / peak : 1.0f;
    std::vector<std::int16_t> y(out.size());
    for (std::size_t k = 0; k < out.size(); ++k)
        y[k] = std::int16_t(std::clamp(std::lround(out[k] * scale), -32768L, 32767L));
    return y;
}

void _uskorit(const std::filesystem::path& wav, double factor, const LogFn& log) {
    if (std::abs(factor - 1.0) < 0.02) return;
    try {
        auto w = ml::read_wav_pcm16(wav);
        if (!w) return;  // не 16 бит — оставляем как есть
        const std::size_t ch = std::size_t(w->channels), n = w->frames();
        std::vector<float> mono(n);
        for (std::size_t i = 0; i < n; ++i) {
            float s = 0;
            for (std::size_t c = 0; c < ch; ++c) s += w->samples[i * ch + c];
            mono[i] = s / float(ch);
        }
        auto y = _uskorit_zvuk(mono, int(w->rate), factor);
        if (y.empty()) return;
        w->samples.resize(y.size() * ch);
        for (std::size_t i = 0; i < y.size(); ++i)
            for (std::size_t c = 0; c < ch; ++c) w->samples[i * ch + c] = y[i];
        ml::write_wav_pcm16(wav, *w);
    } catch (const std::exception& e) {
        std::string line = "Скорость речи не изменилась: " + cut_text(e.what(), 100);
        log ? log(line) : log_line(line);
    }
}

}  // namespace lad::golos_oksana
