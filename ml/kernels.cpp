#include "ml/kernels.h"

#include <ATen/Parallel.h>
#include <ATen/record_function.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lad::ml::kernels {

namespace {

// Делит [0, n) на не больше чем threads кусков, каждый не меньше min_chunk.
template <class F>
void split(std::int64_t n, std::int64_t min_chunk, F&& f) {
    const std::int64_t threads = std::max(1, at::get_num_threads());
    const std::int64_t parts = std::clamp<std::int64_t>(n / std::max<std::int64_t>(min_chunk, 1), 1, threads);
    if (parts <= 1 || at::in_parallel_region()) {
        f(0, n);
        return;
    }
    const std::int64_t step = (n + parts - 1) / parts;
    at::parallel_for(0, parts, 1, [&](std::int64_t a, std::int64_t b) {
        for (std::int64_t p = a; p < b; ++p) {
            const std::int64_t lo = p * step, hi = std::min(n, lo + step);
            if (lo < hi) f(lo, hi);
        }
    });
}

// Одна строка float в int8 с симметричным масштабом; возвращает масштаб k
// (значение ≈ int8 / k).
float quantize_row(const float* row, std::int64_t in, std::int8_t* dst, float floor) {
    float amax = 0;
    for (std::int64_t i = 0; i < in; ++i) amax = std::max(amax, std::fabs(row[i]));
    const float k = 127.0f / std::max(amax, floor);
    for (std::int64_t i = 0; i < in; ++i)
        dst[i] = std::int8_t(std::clamp(std::nearbyint(row[i] * k), -127.0f, 127.0f));
    return k;
}

// Четыре скалярных произведения int8 в int32: строка x на четыре строки весов
// (x читается из кэша один раз на четыре). Свои ветки под AVX-512 и AVX2,
// выбор при запуске; остаток и прочие процессоры — простым циклом.
void dot4_tail(const std::int8_t* x, const std::int8_t* const* w, std::int64_t from, std::int64_t n,
               std::int32_t* out) {
    for (int j = 0; j < 4; ++j) {
        std::int32_t s = 0;
        for (std::int64_t i = from; i < n; ++i) s += std::int32_t(x[i]) * std::int32_t(w[j][i]);
        out[j] += s;
    }
}

__attribute__((target("avx512f,avx512bw"))) void dot4_avx512(const std::int8_t* x,
                                                             const std::int8_t* const* w, std::int64_t n,
                                                             std::int32_t* out) {
    __m512i a0 = _mm512_setzero_si512(), a1 = a0, a2 = a0, a3 = a0;
    std::int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512i xv = _mm512_cvtepi8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i)));
#define LAD_W(j) _mm512_cvtepi8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[j] + i)))
        a0 = _mm512_add_epi32(a0, _mm512_madd_epi16(xv, LAD_W(0)));
        a1 = _mm512_add_epi32(a1, _mm512_madd_epi16(xv, LAD_W(1)));
        a2 = _mm512_add_epi32(a2, _mm512_madd_epi16(xv, LAD_W(2)));
        a3 = _mm512_add_epi32(a3, _mm512_madd_epi16(xv, LAD_W(3)));
#undef LAD_W
    }
    out[0] = _mm512_reduce_add_epi32(a0);
    out[1] = _mm512_reduce_add_epi32(a1);
    out[2] = _mm512_reduce_add_epi32(a2);
    out[3] = _mm512_reduce_add_epi32(a3);
    dot4_tail(x, w, i, n, out);
}

__attribute__((target("avx2"))) std::int32_t hsum_avx2(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
    return _mm_cvtsi128_si32(s);
}

__attribute__((target("avx2"))) void dot4_avx2(const std::int8_t* x, const std::int8_t* const* w,
                                               std::int64_t n, std::int32_t* out) {
    __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
    std::int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i xv = _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + i)));
#define LAD_W(j) _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w[j] + i)))
        a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(xv, LAD_W(0)));
        a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(xv, LAD_W(1)));
        a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(xv, LAD_W(2)));
        a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(xv, LAD_W(3)));
#undef LAD_W
    }
    out[0] = hsum_avx2(a0);
    out[1] = hsum_avx2(a1);
    out[2] = hsum_avx2(a2);
    out[3] = hsum_avx2(a3);
    dot4_tail(x, w, i, n, out);
}

void dot4_plain(const std::int8_t* x, const std::int8_t* const* w, std::int64_t n, std::int32_t* out) {
    out[0] = out[1] = out[2] = out[3] = 0;
    dot4_tail(x, w, 0, n, out);
}

using Dot4 = void (*)(const std::int8_t*, const std::int8_t* const*, std::int64_t, std::int32_t*);

Dot4 pick_dot4() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512bw")) return dot4_avx512;
    if (__builtin_cpu_supports("avx2")) return dot4_avx2;
    return dot4_plain;
}

// Скалярное произведение float32 (длина головы внимания).
__attribute__((target("avx2,fma"))) float dot_avx2(const float* a, const float* b, std::int64_t n) {
    __m256 s0 = _mm256_setzero_ps(), s1 = s0;
    std::int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
    }
    __m256 s = _mm256_add_ps(s0, s1);
    __m128 h = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    h = _mm_add_ps(h, _mm_movehl_ps(h, h));
    h = _mm_add_ss(h, _mm_shuffle_ps(h, h, 0x55));
    float r = _mm_cvtss_f32(h);
    for (; i < n; ++i) r += a[i] * b[i];
    return r;
}

float dot_plain(const float* a, const float* b, std::int64_t n) {
    float r = 0;
    for (std::int64_t i = 0; i < n; ++i) r += a[i] * b[i];
    return r;
}

using Dot = float (*)(const float*, const float*, std::int64_t);

Dot pick_dot() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return dot_avx2;
    return dot_plain;
}

// Сколько чисел float в блоке оценок внимания одного потока (512 КБ: блок
// помещается в L2 вместе с ключами и значениями головы).
constexpr std::int64_t ATTENTION_BLOCK_FLOATS = 128 * 1024;

}  // namespace

torch::Tensor linear_f32(const torch::Tensor& x, const torch::Tensor& w, const torch::Tensor& b) {
    RECORD_FUNCTION("lad::linear_f32", c10::ArrayRef<c10::IValue>{});  // видно профилировщику LibTorch
    const std::int64_t M = x.size(0), out = w.size(0);
    auto y = torch::empty({M, out}, x.options());
    if (M >= 16) {
        // Кодировщик, затравка: строки x по потокам, у каждого своё умножение матриц.
        auto wt = w.t();
        split(M, 8, [&](std::int64_t lo, std::int64_t hi) {
            auto ys = y.narrow(0, lo, hi - lo);
            auto xs = x.narrow(0, lo, hi - lo);
            if (b.defined())
                at::addmm_out(ys, b, xs, wt);
            else
                at::mm_out(ys, xs, wt);
        });
        return y;
    }
    // Шаг декодера: строки весов по потокам; считаем yᵀ = W·xᵀ.
    auto yt = torch::empty({out, M}, x.options());
    auto xt = x.t();
    split(out, 256, [&](std::int64_t lo, std::int64_t hi) {
        auto ws = w.narrow(0, lo, hi - lo);
        auto ys = yt.narrow(0, lo, hi - lo);
        if (M == 1) {
            auto yv = ys.view({hi - lo});
            if (b.defined())
                at::addmv_out(yv, b.narrow(0, lo, hi - lo), ws, x.view({-1}));
            else
                at::mv_out(yv, ws, x.view({-1}));
        } else if (b.defined()) {
            at::addmm_out(ys, b.narrow(0, lo, hi - lo).unsqueeze(1), ws, xt);
        } else {
            at::mm_out(ys, ws, xt);
        }
    });
    if (M == 1) return yt.view({1, out});
    return yt.t().contiguous();
}

torch::Tensor linear_i8_rows(const torch::Tensor& x, const torch::Tensor& w, const torch::Tensor& inv_scale,
                             const torch::Tensor& b) {
    RECORD_FUNCTION("lad::linear_i8_rows", c10::ArrayRef<c10::IValue>{});  // видно профилировщику LibTorch
    const std::int64_t M = x.size(0), in = x.size(1), out = w.size(0);
    // Строки x в int8 с масштабом по строке (одним проходом, без временных тензоров).
    auto xf = x.contiguous();
    auto xq = torch::empty({M, in}, x.options().dtype(torch::kInt8));
    auto xs = torch::empty({M}, x.options());
    {
        const float* src = xf.data_ptr<float>();
        std::int8_t* dst = xq.data_ptr<std::int8_t>();
        float* sc = xs.data_ptr<float>();
        for (std::int64_t r = 0; r < M; ++r) sc[r] = quantize_row(src + r * in, in, dst + r * in, 1e-12f);
    }
    auto y = torch::empty({M, out}, x.options());
    const std::int8_t* W = w.data_ptr<std::int8_t>();
    const std::int8_t* X = xq.data_ptr<std::int8_t>();
    const float* WS = inv_scale.data_ptr<float>();
    const float* XS = xs.data_ptr<float>();
    const float* B = b.defined() ? b.data_ptr<float>() : nullptr;
    float* Y = y.data_ptr<float>();
    static const Dot4 dot4 = pick_dot4();
    split(out, 64, [&](std::int64_t lo, std::int64_t hi) {
        std::int32_t acc[4];
        for (std::int64_t o = lo; o < hi; o += 4) {
            // Последняя четвёрка может выйти за hi: лишние строки повторяют последнюю.
            const std::int8_t* rows[4];
            for (int j = 0; j < 4; ++j) rows[j] = W + std::min(o + j, hi - 1) * in;
            for (std::int64_t r = 0; r < M; ++r) {
                dot4(X + r * in, rows, in, acc);
                const float inv_x = 1.0f / XS[r];
                for (int j = 0; j < 4 && o + j < hi; ++j)
                    Y[r * out + o + j] = float(acc[j]) * inv_x * WS[o + j] + (B ? B[o + j] : 0.0f);
            }
        }
    });
    return y;
}

std::pair<torch::Tensor, torch::Tensor> quantize_rows(const torch::Tensor& w) {
    auto wc = w.contiguous();
    const std::int64_t out = wc.size(0), in = wc.size(1);
    auto q = torch::empty({out, in}, torch::kInt8);
    auto scale = torch::empty({out}, torch::kFloat32);
    const float* src = wc.data_ptr<float>();
    std::int8_t* dst = q.data_ptr<std::int8_t>();
    float* sc = scale.data_ptr<float>();
    split(out, 256, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t r = lo; r < hi; ++r) sc[r] = quantize_row(src + r * in, in, dst + r * in, 1e-8f);
    });
    return {q, scale};
}

torch::Tensor attention(const torch::Tensor& q, const torch::Tensor& k, const torch::Tensor& v,
                        const torch::Tensor& mask, double scale) {
    RECORD_FUNCTION("lad::attention", c10::ArrayRef<c10::IValue>{});  // видно профилировщику LibTorch
    const std::int64_t N = q.size(0), H = q.size(1), T = q.size(2), dh = q.size(3), S = k.size(2);
    auto o = torch::empty({N, T, H, dh}, q.options());
    if (T == 1 && k.is_contiguous() && v.is_contiguous()) {
        // Шаг декодера: по голове два прохода по ключам и значениям, без
        // мелких вызовов LibTorch.
        auto qc = q.contiguous();
        torch::Tensor mc = mask.defined() ? mask.expand({N, H, 1, S}).contiguous() : torch::Tensor();
        const float* Q = qc.data_ptr<float>();
        const float* K = k.data_ptr<float>();
        const float* V = v.data_ptr<float>();
        const float* MK = mc.defined() ? mc.data_ptr<float>() : nullptr;
        float* O = o.data_ptr<float>();
        static const Dot dotf = pick_dot();
        split(N * H, 1, [&](std::int64_t lo, std::int64_t hi) {
            std::vector<float> sc(S);
            for (std::int64_t i = lo; i < hi; ++i) {
                const std::int64_t n = i / H, h = i % H;
                const float* qi = Q + i * dh;
                const float* ki = K + i * S * dh;
                const float* vi = V + i * S * dh;
                float mx = -INFINITY;
                for (std::int64_t t = 0; t < S; ++t) {
                    float v0 = dotf(qi, ki + t * dh, dh) * float(scale);
                    if (MK) v0 += MK[i * S + t];
                    sc[t] = v0;
                    mx = std::max(mx, v0);
                }
                float sum = 0;
                for (std::int64_t t = 0; t < S; ++t) {
                    sc[t] = mx == -INFINITY ? 0.0f : std::exp(sc[t] - mx);
                    sum += sc[t];
                }
                float* oi = O + (n * H + h) * dh;  // [N, 1, H, dh]
                std::fill(oi, oi + dh, 0.0f);
                const float inv = sum > 0 ? 1.0f / sum : 0.0f;
                for (std::int64_t t = 0; t < S; ++t) {
                    const float p = sc[t] * inv;
                    const float* vt = vi + t * dh;
                    for (std::int64_t d = 0; d < dh; ++d) oi[d] += p * vt[d];
                }
            }
        });
        return o.view({N, T, H * dh});
    }
    // Мелкие головы (шаги перевода пачкой): одно пакетное умножение дешевле
    // сотен мелких вызовов.
    if (T * S * dh < (1 << 15) || N * H < 2) {
        auto scores = torch::matmul(q * scale, k.transpose(-2, -1));
        if (mask.defined()) scores = scores + mask;
        auto p = torch::softmax(scores, -1);
        return torch::matmul(p, v).transpose(1, 2).reshape({N, T, H * dh});
    }
    // Большие головы (кодировщик): задача — (предложение, голова, блок строк
    // запроса). Оценки блока [bq, S] лежат в своём буфере потока и остаются в
    // кэше L2 между умножением, softmax и вторым умножением; матрица оценок
    // головы целиком нигде не появляется.
    torch::Tensor m = mask.defined() ? mask.expand({N, H, T, S}) : torch::Tensor();
    const std::int64_t bq = std::clamp<std::int64_t>((ATTENTION_BLOCK_FLOATS / S) / 8 * 8, 8, 256);
    const std::int64_t blocks = (T + bq - 1) / bq;
    split(N * H * blocks, 1, [&](std::int64_t lo, std::int64_t hi) {
        auto buf = torch::empty({bq, S}, q.options());
        for (std::int64_t i = lo; i < hi; ++i) {
            const std::int64_t nh = i / blocks, n = nh / H, h = nh % H;
            const std::int64_t t0 = (i % blocks) * bq, rows = std::min(bq, T - t0);
            auto qi = q[n][h].narrow(0, t0, rows);  // [rows, dh]
            auto s = buf.narrow(0, 0, rows);
            at::mm_out(s, qi, k[n][h].t());
            s.mul_(scale);
            if (m.defined()) s.add_(m[n][h].narrow(0, t0, rows));
            at::_softmax_out(s, s, -1, false);
            auto oi = o.select(0, n).select(1, h).narrow(0, t0, rows);
            at::mm_out(oi, s, v[n][h]);
        }
    });
    return o.view({N, T, H * dh});
}

}  // namespace lad::ml::kernels
