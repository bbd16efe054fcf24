// Внимание больших голов (кодировщик) во float32 своим ядром на AVX-512.
//
// Задача — (предложение, голова, блок из BLOCK строк запроса). Поток один раз
// на голову перекладывает ключи в kᵀ кусками по 64 ключа ([S/64][dh][64]) и
// значения подряд ([S][dh]): обе копии по ≈ 384 КБ у «small» и остаются в L2.
// Оценки блока считаются плитками 6 строк × 64 ключа (q — по числу, ключи —
// четырьмя регистрами), сразу с масштабом и маской; затем softmax строки на
// месте (без деления) и плитки 6 строк × dh произведения на значения; деление
// на сумму весов строки — при записи ответа.
#include <ATen/Parallel.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "ml/kernels_internal.h"

namespace lad::ml::kernels {

namespace {

constexpr std::int64_t ROWS = 6;   // строк запроса в плитке
constexpr std::int64_t KEYS = 64;  // ключей в плитке оценок (4 регистра по 16)
constexpr std::int64_t BLOCK = 8 * ROWS;  // строк запроса в задаче

// Буфер float, выровненный по строке кэша.
struct Floats {
    struct Free {
        void operator()(float* p) const { std::free(p); }
    };
    std::unique_ptr<float[], Free> p;
    explicit Floats(std::int64_t n)
        : p(static_cast<float*>(std::aligned_alloc(64, std::size_t((n * 4 + 63) / 64 * 64)))) {
        TORCH_CHECK(p, "внимание: нет памяти под буфер");
        std::memset(p.get(), 0, std::size_t(n) * 4);
    }
    float* get() const { return p.get(); }
};

// Оценки 6 строк × 64 ключа: s[r][j] = (Σ_d q[r][d]·kt[d][j])·scale + m[r][j].
// q — строки по dh подряд, kt — [dh][64]; m[r] — строка маски с ключа j0 или
// nullptr, у ключей за S (keys — сколько их в плитке) маска не читается.
__attribute__((target("avx512f"))) void score_tile(const float* q, std::int64_t dh, const float* kt,
                                                   float scale, const float* const* m, std::int64_t keys,
                                                   float* s, std::int64_t sstride) {
    __m512 acc[ROWS][4];
#pragma GCC unroll 8
    for (int r = 0; r < ROWS; ++r)
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) acc[r][c] = _mm512_setzero_ps();
    for (std::int64_t d = 0; d < dh; ++d) {
        __m512 b[4];
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) b[c] = _mm512_load_ps(kt + d * KEYS + 16 * c);
#pragma GCC unroll 8
        for (int r = 0; r < ROWS; ++r) {
            const __m512 a = _mm512_set1_ps(q[r * dh + d]);
#pragma GCC unroll 4
            for (int c = 0; c < 4; ++c) acc[r][c] = _mm512_fmadd_ps(a, b[c], acc[r][c]);
        }
    }
    const __m512 sc = _mm512_set1_ps(scale);
#pragma GCC unroll 8
    for (int r = 0; r < ROWS; ++r)
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c) {
            __m512 x = _mm512_mul_ps(acc[r][c], sc);
            if (m[r]) x = _mm512_add_ps(x, _mm512_maskz_loadu_ps(tail_mask(keys - 16 * c), m[r] + 16 * c));
            _mm512_store_ps(s + r * sstride + 16 * c, x);
        }
}

// Строка оценок s[0..S) → eˣ⁻ᵐᵃˣ на месте; возвращает 1/Σ (0, если вся
// строка замаскирована: тогда и веса нули).
__attribute__((target("avx512f"))) float softmax_row(float* s, std::int64_t S) {
    __m512 mx = _mm512_set1_ps(-INFINITY);
    for (std::int64_t t = 0; t < S; t += 16)
        mx = _mm512_max_ps(mx, _mm512_mask_loadu_ps(_mm512_set1_ps(-INFINITY), tail_mask(S - t), s + t));
    const float top = _mm512_reduce_max_ps(mx);
    if (top == -INFINITY) {
        std::memset(s, 0, std::size_t(S) * 4);
        return 0.0f;
    }
    return 1.0f / exp_sum_avx512(s, S, top);
}

// o[r][·] = inv[r]·Σ_t p[r][t]·v[t][·] для строк r < rows и C·16 столбцов;
// v — строки по vstride чисел.
template <int C>
__attribute__((target("avx512f"))) void value_tile(const float* p, std::int64_t pstride, std::int64_t S,
                                                   const float* v, std::int64_t vstride, const float* inv,
                                                   float* o, std::int64_t ostride, std::int64_t rows) {
    __m512 acc[ROWS][C];
#pragma GCC unroll 8
    for (int r = 0; r < ROWS; ++r)
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) acc[r][c] = _mm512_setzero_ps();
    for (std::int64_t t = 0; t < S; ++t) {
        __m512 b[C];
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) b[c] = _mm512_load_ps(v + t * vstride + 16 * c);
#pragma GCC unroll 8
        for (int r = 0; r < ROWS; ++r) {
            const __m512 a = _mm512_set1_ps(p[r * pstride + t]);
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c) acc[r][c] = _mm512_fmadd_ps(a, b[c], acc[r][c]);
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < ROWS; ++r)  // постоянные границы: суммы остаются в регистрах
        if (r < rows)
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c)
                _mm512_storeu_ps(o + r * ostride + 16 * c, _mm512_mul_ps(acc[r][c], _mm512_set1_ps(inv[r])));
}

using ValueTile = void (*)(const float*, std::int64_t, std::int64_t, const float*, std::int64_t, const float*,
                           float*, std::int64_t, std::int64_t);
constexpr ValueTile VALUE_TILES[4] = {value_tile<1>, value_tile<2>, value_tile<3>, value_tile<4>};

}  // namespace

bool attention_f32_avx512(const torch::Tensor& q, const torch::Tensor& k, const torch::Tensor& v,
                          const torch::Tensor& mask, double scale, torch::Tensor& o) {
    const std::int64_t N = q.size(0), H = q.size(1), T = q.size(2), dh = q.size(3), S = k.size(2);
    const auto f32 = torch::kFloat32;
    if (!have_avx512f() || dh % 16 != 0 || q.scalar_type() != f32 || k.scalar_type() != f32 ||
        v.scalar_type() != f32 || q.stride(3) != 1 || k.stride(3) != 1 || v.stride(3) != 1 || S < 1)
        return false;
    // Меньше блока строк (декодер без кэша, затравка): перекладка ключей головы
    // дороже выигрыша на немногих строках.
    if (T < BLOCK) return false;
    torch::Tensor m;
    if (mask.defined()) {
        m = mask.to(f32).expand({N, H, T, S});
        if (m.stride(3) != 1) m = m.contiguous();
    }
    const std::int64_t Sp = (S + KEYS - 1) / KEYS * KEYS, blocks = (T + BLOCK - 1) / BLOCK;
    const float* Q = q.data_ptr<float>();
    const float* K = k.data_ptr<float>();
    const float* V = v.data_ptr<float>();
    const float* M = m.defined() ? m.data_ptr<float>() : nullptr;
    float* O = o.data_ptr<float>();  // [N, T, H, dh]
    const float sc = float(scale);
    at::parallel_for(0, N * H * blocks, 1, [&](std::int64_t lo, std::int64_t hi) {
        Floats kt(Sp * dh), kc(KEYS * dh), vp(S * dh), qb(BLOCK * dh), sb(BLOCK * Sp), inv(BLOCK);
        std::int64_t packed = -1;  // чья голова сейчас в kt и vp
        for (std::int64_t i = lo; i < hi; ++i) {
            const std::int64_t nh = i / blocks, n = nh / H, h = nh % H;
            const std::int64_t t0 = (i % blocks) * BLOCK, rows = std::min(BLOCK, T - t0);
            if (nh != packed) {
                const float* kh = K + n * k.stride(0) + h * k.stride(1);
                const float* vh = V + n * v.stride(0) + h * v.stride(1);
                for (std::int64_t j = 0; j < S; ++j)
                    std::memcpy(vp.get() + j * dh, vh + j * v.stride(2), std::size_t(dh) * 4);
                // Ключи — сначала подряд (чтение из памяти строками), затем
                // поворот куска из L1 в kᵀ.
                for (std::int64_t j0 = 0; j0 < S; j0 += KEYS) {
                    const std::int64_t keys = std::min(KEYS, S - j0);
                    for (std::int64_t j = 0; j < keys; ++j)
                        std::memcpy(kc.get() + j * dh, kh + (j0 + j) * k.stride(2), std::size_t(dh) * 4);
                    float* dst = kt.get() + j0 * dh;
                    for (std::int64_t d = 0; d < dh; ++d)
                        for (std::int64_t j = 0; j < keys; ++j) dst[d * KEYS + j] = kc.get()[j * dh + d];
                }
                packed = nh;
            }
            const float* qh = Q + n * q.stride(0) + h * q.stride(1);
            for (std::int64_t r = 0; r < rows; ++r)
                std::memcpy(qb.get() + r * dh, qh + (t0 + r) * q.stride(2), std::size_t(dh) * 4);
            const std::int64_t tiles = (rows + ROWS - 1) / ROWS;
            const float* mrow[BLOCK] = {};
            if (M)
                for (std::int64_t r = 0; r < rows; ++r)
                    mrow[r] = M + n * m.stride(0) + h * m.stride(1) + (t0 + r) * m.stride(2);
            // Кусок kᵀ (64 ключа, 16 КБ при dh 64) остаётся в L1, пока по нему идут все плитки блока.
            for (std::int64_t j = 0; j < Sp; j += KEYS)
                for (std::int64_t rt = 0; rt < tiles; ++rt) {
                    const float* mr[ROWS];
                    for (std::int64_t r = 0; r < ROWS; ++r)
                        mr[r] = mrow[rt * ROWS + r] ? mrow[rt * ROWS + r] + j : nullptr;
                    score_tile(qb.get() + rt * ROWS * dh, dh, kt.get() + j * dh, sc, mr, S - j,
                               sb.get() + rt * ROWS * Sp + j, Sp);
                }
            for (std::int64_t r = 0; r < rows; ++r) inv.get()[r] = softmax_row(sb.get() + r * Sp, S);
            for (std::int64_t rt = 0; rt < tiles; ++rt) {
                const std::int64_t r0 = rt * ROWS;
                float* orow = O + ((n * T + t0 + r0) * H + h) * dh;
                for (std::int64_t d = 0; d < dh; d += 64)
                    VALUE_TILES[std::min<std::int64_t>(dh - d, 64) / 16 - 1](sb.get() + r0 * Sp, Sp, S,
                                                                             vp.get() + d, dh, inv.get() + r0,
                                                                             orow + d, H * dh, rows - r0);
            }
        }
    });
    return true;
}

}  // namespace lad::ml::kernels
