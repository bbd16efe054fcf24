#include "ml/kernels_step.h"

#include "ml/kernels_internal.h"

#include <ATen/Parallel.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

namespace lad::ml::kernels {

namespace {

#define LAD_STEP __attribute__((target("avx512f,avx512bw,avx512vl")))

// ---- строки x на строки весов ----

// Шаг по 16 входам (k — маска хвоста) для M строк x и R строк весов.
template <int M, int R>
LAD_STEP inline __attribute__((always_inline)) void rows_step(const float* x, std::int64_t in,
                                                              const float* wo, std::int64_t i, __mmask16 k,
                                                              __m512 (&acc)[M][R]) {
    __m512 xv[M];
#pragma GCC unroll 8
    for (int m = 0; m < M; ++m) xv[m] = _mm512_maskz_loadu_ps(k, x + m * in + i);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        const __m512 wv = _mm512_maskz_loadu_ps(k, wo + r * in + i);
#pragma GCC unroll 8
        for (int m = 0; m < M; ++m) acc[m][r] = _mm512_fmadd_ps(xv[m], wv, acc[m][r]);
    }
}

// y[m][o + r] = Σ x[m][i]·w[o + r][i] (+ b) для M строк x и R строк весов:
// строка весов читается один раз, суммы M×R — в регистрах.
template <int M, int R, bool GELU>
LAD_STEP void rows_block(const float* x, std::int64_t in, const float* w, const float* b, float* y,
                         std::int64_t out, std::int64_t o) {
    __m512 acc[M][R];
#pragma GCC unroll 8
    for (int m = 0; m < M; ++m)
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) acc[m][r] = _mm512_setzero_ps();
    const float* wo = w + o * in;
    std::int64_t i = 0;
    for (; i + 16 <= in; i += 16) rows_step<M, R>(x, in, wo, i, 0xffff, acc);
    if (i < in) rows_step<M, R>(x, in, wo, i, tail_mask(in - i), acc);
#pragma GCC unroll 8
    for (int m = 0; m < M; ++m)
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const float v = _mm512_reduce_add_ps(acc[m][r]) + (b ? b[o + r] : 0.0f);
            // GELU точный, как у LibTorch: x/2·(1 + erf(x/√2)).
            y[m * out + o + r] = GELU ? 0.5f * v * (1.0f + std::erf(v * float(M_SQRT1_2))) : v;
        }
}

// Строк весов за раз: сумм M·R не больше 24 из 32 регистров.
template <int M>
constexpr int rows_at_once() {
    return M == 1 ? 8 : M <= 3 ? 6 : M <= 6 ? 4 : 3;
}

template <int M, bool GELU>
LAD_STEP void rows_range(const float* x, std::int64_t in, const float* w, const float* b, float* y,
                         std::int64_t out, std::int64_t lo, std::int64_t hi) {
    constexpr int R = rows_at_once<M>();
    std::int64_t o = lo;
    for (; o + R <= hi; o += R) rows_block<M, R, GELU>(x, in, w, b, y, out, o);
    for (; o < hi; ++o) rows_block<M, 1, GELU>(x, in, w, b, y, out, o);
}

using RowsRange = void (*)(const float*, std::int64_t, const float*, const float*, float*, std::int64_t,
                           std::int64_t, std::int64_t);
template <bool GELU>
constexpr RowsRange ROWS_RANGE[STEP_ROWS] = {rows_range<1, GELU>, rows_range<2, GELU>, rows_range<3, GELU>,
                                             rows_range<4, GELU>, rows_range<5, GELU>, rows_range<6, GELU>,
                                             rows_range<7, GELU>, rows_range<8, GELU>};

// ---- внимание одной строки запроса ----

// 16 чисел ключа или значения во float32: сами или bfloat16 сдвигом на 16 бит.
LAD_STEP inline __m512 load16(const float* p, __mmask16 k) {
    return _mm512_maskz_loadu_ps(k, p);
}
LAD_STEP inline __m512 load16(const std::uint16_t* p, __mmask16 k) {
    return _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm256_maskz_loadu_epi16(k, p)), 16));
}

// o[c0 .. c0 + 16·NB) = Σ_t p[t]·v[t][…]; у последнего вектора — маска last.
template <int NB, class E>
LAD_STEP void values_cols(const float* p, std::int64_t S, const E* v, std::int64_t dh, std::int64_t c0,
                          __mmask16 last, float* o) {
    __m512 acc[NB];
#pragma GCC unroll 8
    for (int c = 0; c < NB; ++c) acc[c] = _mm512_setzero_ps();
    for (std::int64_t t = 0; t < S; ++t) {
        const __m512 pv = _mm512_set1_ps(p[t]);
        const E* vt = v + t * dh + c0;
#pragma GCC unroll 8
        for (int c = 0; c < NB; ++c)
            acc[c] = _mm512_fmadd_ps(pv, load16(vt + 16 * c, c == NB - 1 ? last : 0xffff), acc[c]);
    }
#pragma GCC unroll 8
    for (int c = 0; c < NB; ++c) _mm512_mask_storeu_ps(o + c0 + 16 * c, c == NB - 1 ? last : 0xffff, acc[c]);
}

template <class E>
using ValuesCols = void (*)(const float*, std::int64_t, const E*, std::int64_t, std::int64_t, __mmask16,
                            float*);
// [векторов 1..8]
template <class E>
constexpr ValuesCols<E> VALUES_COLS[8] = {values_cols<1, E>, values_cols<2, E>, values_cols<3, E>,
                                          values_cols<4, E>, values_cols<5, E>, values_cols<6, E>,
                                          values_cols<7, E>, values_cols<8, E>};

template <class E>
LAD_STEP void values(const float* p, std::int64_t S, const E* v, std::int64_t dh, float* o) {
    for (std::int64_t c0 = 0; c0 < dh; c0 += 128) {
        const std::int64_t nb = std::min<std::int64_t>((dh - c0 + 15) / 16, 8);
        const __mmask16 last = tail_mask(dh - c0 - 16 * (nb - 1));
        VALUES_COLS<E>[nb - 1](p, S, v, dh, c0, last, o);
    }
}

// Одна голова: оценки q·kₜ·scale + m, softmax, сумма значений с весами.
// Строка, где всё замаскировано, даёт нули.
template <class E>
LAD_STEP void head_step(const float* q, const E* k, const E* v, std::int64_t S, std::int64_t dh, float scale,
                        const float* m, float* s, float* o) {
    __m512 mx = _mm512_set1_ps(-INFINITY);
    for (std::int64_t t = 0; t < S; t += 16) {
        const std::int64_t n = std::min<std::int64_t>(16, S - t);
        alignas(64) float row[16];
        for (std::int64_t j = 0; j < n; ++j) {
            const E* kt = k + (t + j) * dh;
            __m512 a0 = _mm512_setzero_ps(), a1 = _mm512_setzero_ps();
            std::int64_t c = 0;
            for (; c + 32 <= dh; c += 32) {
                a0 = _mm512_fmadd_ps(_mm512_loadu_ps(q + c), load16(kt + c, 0xffff), a0);
                a1 = _mm512_fmadd_ps(_mm512_loadu_ps(q + c + 16), load16(kt + c + 16, 0xffff), a1);
            }
            for (; c < dh; c += 16) {
                const __mmask16 km = tail_mask(dh - c);
                a0 = _mm512_fmadd_ps(_mm512_maskz_loadu_ps(km, q + c), load16(kt + c, km), a0);
            }
            row[j] = _mm512_reduce_add_ps(_mm512_add_ps(a0, a1));
        }
        const __mmask16 km = tail_mask(n);
        __m512 x = _mm512_mul_ps(_mm512_maskz_load_ps(km, row), _mm512_set1_ps(scale));
        if (m) x = _mm512_add_ps(x, _mm512_maskz_loadu_ps(km, m + t));
        _mm512_mask_storeu_ps(s + t, km, x);
        mx = _mm512_mask_max_ps(mx, km, mx, x);
    }
    const float top = _mm512_reduce_max_ps(mx);
    if (top == -INFINITY) {
        std::fill(o, o + dh, 0.0f);
        return;
    }
    const __m512 inv = _mm512_set1_ps(1.0f / exp_sum_avx512(s, S, top));  // сумма ≥ 1: слагаемое максимума
    for (std::int64_t t = 0; t < S; t += 16) {
        const __mmask16 km = tail_mask(S - t);
        _mm512_mask_storeu_ps(s + t, km, _mm512_mul_ps(_mm512_maskz_loadu_ps(km, s + t), inv));
    }
    values(s, S, v, dh, o);
}

}  // namespace

bool step_rows(const torch::Tensor& t) {
    return t.dim() == 4 && (t.size(3) <= 1 || t.stride(3) == 1) &&
           (t.size(2) <= 1 || t.stride(2) == t.size(3));
}

bool have_step_kernels() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl");
    }();
    return yes;
}

torch::Tensor linear_step_f32(const torch::Tensor& x, const torch::Tensor& w, const torch::Tensor& b,
                              bool gelu) {
    const std::int64_t M = x.size(0), in = x.size(1), out = w.size(0);
    TORCH_CHECK(M >= 1 && M <= STEP_ROWS && have_step_kernels(), "linear_step_f32: не те строки");
    auto y = torch::empty({M, out}, x.options());
    const float* X = x.data_ptr<float>();
    const float* W = w.data_ptr<float>();
    const float* B = b.defined() ? b.data_ptr<float>() : nullptr;
    float* Y = y.data_ptr<float>();
    const RowsRange f = gelu ? ROWS_RANGE<true>[M - 1] : ROWS_RANGE<false>[M - 1];
    // Кусок кратен 24 (всем числам строк весов за раз) и не меньше ~64 КБ весов;
    // кусков — около четырёх на поток.
    const std::int64_t threads = std::max(1, at::get_num_threads());
    const std::int64_t min_rows = std::max<std::int64_t>(24, (64 * 1024 / 4) / std::max<std::int64_t>(in, 1));
    std::int64_t chunk = std::max((out + 4 * threads - 1) / (4 * threads), min_rows);
    chunk = (chunk + 23) / 24 * 24;
    share(out, chunk, [&](auto& grab) {
        for (std::int64_t lo, hi; grab(lo, hi);) f(X, in, W, B, Y, out, lo, hi);
    });
    return y;
}

void attention_step(const torch::Tensor& q, const torch::Tensor& k, const torch::Tensor& v,
                    const torch::Tensor& mask, double scale, torch::Tensor& o) {
    const std::int64_t N = q.size(0), H = q.size(1), dh = q.size(3), S = k.size(2);
    auto qc = q.contiguous();
    torch::Tensor mc = mask.defined() ? mask.expand({N, H, 1, S}).contiguous() : torch::Tensor();
    const float* Q = qc.data_ptr<float>();
    const float* MK = mc.defined() ? mc.data_ptr<float>() : nullptr;
    float* O = o.data_ptr<float>();  // [N, 1, H, dh]: голова i — с i·dh
    const bool bf16 = k.scalar_type() == torch::kBFloat16;
    const void* K = k.data_ptr();
    const void* V = v.data_ptr();
    share(N * H, 1, [&](auto& grab) {
        thread_local std::vector<float> s;
        if (std::int64_t(s.size()) < S) s.resize(S);
        for (std::int64_t i, hi; grab(i, hi);) {
            const std::int64_t n = i / H, h = i % H;
            const std::int64_t ka = n * k.stride(0) + h * k.stride(1), va = n * v.stride(0) + h * v.stride(1);
            const float* m = MK ? MK + i * S : nullptr;
            if (bf16)
                head_step(Q + i * dh, static_cast<const std::uint16_t*>(K) + ka,
                          static_cast<const std::uint16_t*>(V) + va, S, dh, float(scale), m, s.data(),
                          O + i * dh);
            else
                head_step(Q + i * dh, static_cast<const float*>(K) + ka, static_cast<const float*>(V) + va, S,
                          dh, float(scale), m, s.data(), O + i * dh);
        }
    });
}

}  // namespace lad::ml::kernels
