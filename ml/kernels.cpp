#include "ml/kernels.h"

#include "ml/kernels_internal.h"
#include "ml/kernels_step.h"

#include <ATen/Parallel.h>
#include <ATen/record_function.h>
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace lad::ml::kernels {

namespace {

// acc += a ⋅ b одной командой накопления (vpdpbusd, vdpbf16ps). Через asm:
// встроенные функции GCC 12 копируют сумму в новый регистр на каждом шаге.
#define LAD_ASM_ACC(op, acc, a, b) asm(op " %2, %1, %0" : "+v"(acc) : "v"(a), "v"(b))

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

// ---- int8 × int8 через VNNI (vpdpbusd: u8 × s8 → s32) ----
// Вход x квантуется по строке в int8 и сдвигается на +128 в u8; сдвиг
// вычитается поправкой 128·Σw строки весов, посчитанной при упаковке.

// GELU x·Φ(x) = x/2·(1 + erf(x/√2)); erf — по Абрамовицу и Стиган 7.1.26
// (ошибка до 1,5·10⁻⁷), на нечётной половине через |x|.
__attribute__((target("avx512f"))) __m512 gelu_avx512(__m512 x) {
    const __m512 z = _mm512_mul_ps(x, _mm512_set1_ps(0.70710678f));
    const __m512 a = _mm512_abs_ps(z);
    const __m512 t = _mm512_div_ps(_mm512_set1_ps(1.0f),
                                   _mm512_fmadd_ps(a, _mm512_set1_ps(0.3275911f), _mm512_set1_ps(1.0f)));
    __m512 p = _mm512_set1_ps(1.061405429f);
    p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(-1.453152027f));
    p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(1.421413741f));
    p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(-0.284496736f));
    p = _mm512_fmadd_ps(p, t, _mm512_set1_ps(0.254829592f));
    p = _mm512_mul_ps(p, t);
    const __m512 e = exp_avx512(_mm512_sub_ps(_mm512_setzero_ps(), _mm512_mul_ps(a, a)));
    __m512 erf = _mm512_fnmadd_ps(p, e, _mm512_set1_ps(1.0f));  // erf(|z|)
    erf = _mm512_castsi512_ps(
        _mm512_or_si512(_mm512_castps_si512(erf),
                        _mm512_and_si512(_mm512_castps_si512(z), _mm512_set1_epi32(int(0x80000000u)))));
    return _mm512_mul_ps(_mm512_mul_ps(x, _mm512_set1_ps(0.5f)), _mm512_add_ps(erf, _mm512_set1_ps(1.0f)));
}

// Общий цикл плиток: acc[r][c] += слово32(a + r·a_row + 4k) ⋅ вектор(b + c·b_col + k·b_k)
// по k < n одной командой накопления (vpdpbusd — int8, vdpbf16ps — bfloat16);
// шаги в байтах. Регистры: R·C сумм + C векторов + одно слово.
template <int R, int C, bool BF16, class V>
__attribute__((target("avx512f,avx512bw"), always_inline)) inline void tile_sum(
    V (&acc)[R][C], const void* a, std::int64_t a_row, const void* b, std::int64_t b_col, std::int64_t b_k,
    std::int64_t n) {
    const auto* A = static_cast<const std::uint8_t*>(a);
    const auto* B = static_cast<const std::uint8_t*>(b);
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) acc[r][c] = V(_mm512_setzero_si512());
    for (std::int64_t k = 0; k < n; ++k) {
        __m512i bv[C];
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) bv[c] = _mm512_loadu_si512(B + c * b_col + k * b_k);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            std::int32_t word;
            std::memcpy(&word, A + r * a_row + 4 * k, 4);
            const __m512i av = _mm512_set1_epi32(word);
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c) {
                if constexpr (BF16)
                    LAD_ASM_ACC("vdpbf16ps", acc[r][c], av, bv[c]);
                else
                    LAD_ASM_ACC("vpdpbusd", acc[r][c], av, bv[c]);
            }
        }
    }
}

constexpr std::int64_t I8_ROWS = 6;  // строк x в плитке; выходов — до 4 × 16

template <int R, int C>
__attribute__((target("avx512f,avx512bw,avx512vnni"))) void i8_tile(
    const std::uint8_t* x, std::int64_t xstride, const std::int8_t* w, std::int64_t wblock, std::int64_t in4,
    const std::int32_t* comp, const float* xinv, const float* ws, const float* b, float* y,
    std::int64_t ystride, std::int64_t outs, bool gelu) {
    __m512i acc[R][C];
    tile_sum<R, C, false>(acc, x, xstride, w, wblock, 64, in4);
    // y = float(Σ) · (1/k_x) · w_scale + b — те же действия, что у linear_i8_rows.
#pragma GCC unroll 4
    for (int c = 0; c < C; ++c) {
        const __mmask16 mk = tail_mask(outs - 16 * c);
        const __m512i cv = _mm512_maskz_loadu_epi32(mk, comp + 16 * c);
        const __m512 wsv = _mm512_maskz_loadu_ps(mk, ws + 16 * c);
        const __m512 bv = b ? _mm512_maskz_loadu_ps(mk, b + 16 * c) : _mm512_setzero_ps();
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            __m512 f = _mm512_cvtepi32_ps(_mm512_sub_epi32(acc[r][c], cv));
            // Явное округление: сложение не сливается с умножением в FMA.
            constexpr int RN = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
            f = _mm512_mul_round_ps(_mm512_mul_ps(f, _mm512_set1_ps(xinv[r])), wsv, RN);
            f = _mm512_add_round_ps(f, bv, RN);
            _mm512_mask_storeu_ps(y + r * ystride + 16 * c, mk, gelu ? gelu_avx512(f) : f);
        }
    }
}

using I8Tile = void (*)(const std::uint8_t*, std::int64_t, const std::int8_t*, std::int64_t, std::int64_t,
                        const std::int32_t*, const float*, const float*, const float*, float*, std::int64_t,
                        std::int64_t, bool);

template <int R>
constexpr std::array<I8Tile, 4> i8_row_of_tiles() {
    return {i8_tile<R, 1>, i8_tile<R, 2>, i8_tile<R, 3>, i8_tile<R, 4>};
}

// [строк 1..6][регистров 1..4]
constexpr std::array<std::array<I8Tile, 4>, I8_ROWS> I8_TILES = {i8_row_of_tiles<1>(), i8_row_of_tiles<2>(),
                                                                 i8_row_of_tiles<3>(), i8_row_of_tiles<4>(),
                                                                 i8_row_of_tiles<5>(), i8_row_of_tiles<6>()};

// Строка x в u8 (+128) с масштабом по строке; возвращает 1/k. Числа те же,
// что у quantize_row: k = 127 / max|x|, q = к ближайшему(x·k) в [−127, 127].
__attribute__((target("avx512f,avx512bw"))) float quantize_row_u8(const float* row, std::int64_t in,
                                                                  std::uint8_t* dst) {
    auto tail = [&](std::int64_t i) { return tail_mask(in - i); };
    __m512 mx = _mm512_setzero_ps();
    for (std::int64_t i = 0; i < in; i += 16)
        mx = _mm512_max_ps(mx, _mm512_abs_ps(_mm512_maskz_loadu_ps(tail(i), row + i)));
    const float k = 127.0f / std::max(_mm512_reduce_max_ps(mx), 1e-12f);
    const __m512 kv = _mm512_set1_ps(k);
    for (std::int64_t i = 0; i < in; i += 16) {
        const __mmask16 m = tail(i);
        __m512i q = _mm512_cvtps_epi32(_mm512_mul_ps(_mm512_maskz_loadu_ps(m, row + i), kv));
        q = _mm512_min_epi32(_mm512_max_epi32(q, _mm512_set1_epi32(-127)), _mm512_set1_epi32(127));
        q = _mm512_add_epi32(q, _mm512_set1_epi32(128));
        _mm512_mask_cvtepi32_storeu_epi8(dst + i, m, q);
    }
    return 1.0f / k;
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

// ---- внимание в bfloat16 (AVX-512 BF16) ----
// Пары bfloat16 в 32-битном слове: младшая половина — элемент с чётным
// номером. vdpbf16ps прибавляет к каждому float32 сумму двух произведений пар.

// Строк запроса в плитке ядра и ключей в плитке оценок (4 регистра по 16).
constexpr std::int64_t BF16_ROWS = 6, BF16_KEYS = 64;
// Строк запроса в блоке одной задачи: оценки 48 × 1536 float — 288 КБ, вместе
// с ключами и значениями головы — в L2.
constexpr std::int64_t BF16_BLOCK = 8 * BF16_ROWS;

// Оценки 6 строк × 64 ключа: s[r][j] = c·Σ_p q[r][p]·kp[p][j] по парам p
// (c — масштаб внимания, умноженный на log₂e: дальше степени двойки).
// mx[r] — 16 максимумов строки r по ключам j < keys (столбцы плитки дальше
// keys — хвост до кратного 64, в максимум не идут).
__attribute__((target("avx512f,avx512bw,avx512bf16"))) void bf16_scores(
    const std::uint32_t* q, std::int64_t pairs, const std::uint32_t* kp, std::int64_t kstride, float* s,
    std::int64_t sstride, float c, std::int64_t keys, float* mx) {
    __m512 acc[BF16_ROWS][4];
    tile_sum<BF16_ROWS, 4, true>(acc, q, 4 * pairs, kp, 64, 4 * kstride, pairs);
    const __m512 cv = _mm512_set1_ps(c);
    __m512 top[BF16_ROWS];
#pragma GCC unroll 8
    for (int r = 0; r < BF16_ROWS; ++r) top[r] = _mm512_loadu_ps(mx + 16 * r);
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        const __mmask16 mk = tail_mask(keys - 16 * j);
#pragma GCC unroll 8
        for (int r = 0; r < BF16_ROWS; ++r) {
            const __m512 x = _mm512_mul_ps(acc[r][j], cv);
            _mm512_storeu_ps(s + r * sstride + 16 * j, x);
            top[r] = _mm512_mask_max_ps(top[r], mk, top[r], x);
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < BF16_ROWS; ++r) _mm512_storeu_ps(mx + 16 * r, top[r]);
}

// o[r][d] = inv[r]·Σ_t p[r][t]·v[t][d] для строк r < rows и C·16 столбцов: p —
// веса строк парами (pstride слов на строку), vp — значения парами [tpairs][ширина].
template <int C>
__attribute__((target("avx512f,avx512bw,avx512bf16"))) void bf16_values(
    const std::uint32_t* p, std::int64_t pstride, std::int64_t tpairs, const std::uint32_t* vp,
    std::int64_t vstride, const float* inv, float* o, std::int64_t ostride, std::int64_t rows) {
    __m512 acc[BF16_ROWS][C];
    tile_sum<BF16_ROWS, C, true>(acc, p, 4 * pstride, vp, 64, 4 * vstride, tpairs);
#pragma GCC unroll 8
    for (int r = 0; r < BF16_ROWS; ++r)  // постоянные границы: суммы остаются в регистрах
        if (r < rows) {
            const __m512 iv = _mm512_set1_ps(inv[r]);
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c)
                _mm512_storeu_ps(o + r * ostride + 16 * c, _mm512_mul_ps(acc[r][c], iv));
        }
}

using Bf16Values = void (*)(const std::uint32_t*, std::int64_t, std::int64_t, const std::uint32_t*,
                            std::int64_t, const float*, float*, std::int64_t, std::int64_t);
// [регистров 1..4]
constexpr Bf16Values BF16_VALUES[4] = {bf16_values<1>, bf16_values<2>, bf16_values<3>, bf16_values<4>};

// 2ˣ для x ≤ 0 (ниже −126 — как −126, почти ноль): 2ⁿ·2ᶠ, |f| ≤ 1/2, многочлен
// 4-й степени (ошибка до 5·10⁻⁵ — в десятки раз меньше округления веса до bfloat16).
__attribute__((target("avx512f"))) inline __m512 exp2_bf16(__m512 x) {
    x = _mm512_max_ps(x, _mm512_set1_ps(-126.0f));
    const __m512 n = _mm512_roundscale_ps(x, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const __m512 f = _mm512_sub_ps(x, n);
    __m512 y = _mm512_set1_ps(9.61812911e-3f);
    y = _mm512_fmadd_ps(y, f, _mm512_set1_ps(5.55041087e-2f));
    y = _mm512_fmadd_ps(y, f, _mm512_set1_ps(2.40226507e-1f));
    y = _mm512_fmadd_ps(y, f, _mm512_set1_ps(6.93147181e-1f));
    y = _mm512_fmadd_ps(y, f, _mm512_set1_ps(1.0f));
    return _mm512_scalef_ps(y, n);
}

// Строка оценок s[0..S) (уже в степенях двойки) → веса 2^(s + m·log₂e − top)
// парами bfloat16 на месте (слово t — веса 2t и 2t+1; вес с номером S при
// нечётном S — ноль); возвращает 1/Σ весов — делитель, который ядро значений
// применяет к сумме. mx16 — максимумы строки от ядра оценок (с маской m
// максимум считается здесь заново).
// Строка, где всё замаскировано, даёт нули.
__attribute__((target("avx512f,avx512bw,avx512bf16"))) float bf16_softmax_row(float* s, std::int64_t S,
                                                                              const float* m,
                                                                              const float* mx16) {
    auto tail = [&](std::int64_t t) { return tail_mask(S - t); };
    float top = _mm512_reduce_max_ps(_mm512_loadu_ps(mx16));
    if (m) {
        __m512 mx = _mm512_set1_ps(-INFINITY);
        const __m512 l2e = _mm512_set1_ps(1.44269504f);
        for (std::int64_t t = 0; t < S; t += 16) {
            const __mmask16 k = tail(t);
            const __m512 x =
                _mm512_fmadd_ps(_mm512_maskz_loadu_ps(k, m + t), l2e, _mm512_maskz_loadu_ps(k, s + t));
            _mm512_mask_storeu_ps(s + t, k, x);
            mx = _mm512_mask_max_ps(mx, k, mx, x);
        }
        top = _mm512_reduce_max_ps(mx);
    }
    auto* out = reinterpret_cast<std::uint16_t*>(s);
    if (top == -INFINITY) {
        for (std::int64_t t = 0; t < S; t += 32) _mm512_storeu_si512(out + t, _mm512_setzero_si512());
        return 0.0f;
    }
    const __m512 tv = _mm512_set1_ps(top);
    __m512 sum = _mm512_setzero_ps();
    // На месте: 32 float читаются раньше, чем на их место пишутся 32 bfloat16.
    for (std::int64_t t = 0; t < S; t += 32) {
        const __m512 lo = _mm512_maskz_mov_ps(tail(t), exp2_bf16(_mm512_sub_ps(_mm512_loadu_ps(s + t), tv)));
        const __m512 hi =
            _mm512_maskz_mov_ps(tail(t + 16), exp2_bf16(_mm512_sub_ps(_mm512_loadu_ps(s + t + 16), tv)));
        sum = _mm512_add_ps(sum, _mm512_add_ps(lo, hi));
        _mm512_storeu_si512(out + t, (__m512i)_mm512_cvtne2ps_pbh(hi, lo));
    }
    const float total = _mm512_reduce_add_ps(sum);
    return total > 0 ? 1.0f / total : 0.0f;
}

// Строка float32 из dh чисел (dh кратно 16, шаг 1) — в dh/2 слов пар bfloat16.
__attribute__((target("avx512f,avx512bw,avx512bf16"))) void bf16_row(const float* x, std::int64_t dh,
                                                                     std::uint32_t* out) {
    std::int64_t i = 0;
    for (; i + 32 <= dh; i += 32)
        _mm512_storeu_si512(
            out + i / 2, (__m512i)_mm512_cvtne2ps_pbh(_mm512_loadu_ps(x + i + 16), _mm512_loadu_ps(x + i)));
    if (i < dh)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i / 2),
                            (__m256i)_mm512_cvtneps_pbh(_mm512_loadu_ps(x + i)));
}

// Две строки значений a и b (dh чисел) — в dh слов: слово d — пара (a[d], b[d]).
__attribute__((target("avx512f,avx512bw,avx512bf16"))) void bf16_interleave(const float* a, const float* b,
                                                                            std::int64_t dh,
                                                                            std::uint32_t* out) {
    for (std::int64_t d = 0; d < dh; d += 16) {
        const __m512i lo = _mm512_cvtepu16_epi32((__m256i)_mm512_cvtneps_pbh(_mm512_loadu_ps(a + d)));
        const __m512i hi = b ? _mm512_cvtepu16_epi32((__m256i)_mm512_cvtneps_pbh(_mm512_loadu_ps(b + d)))
                             : _mm512_setzero_si512();
        _mm512_storeu_si512(out + d, _mm512_or_si512(lo, _mm512_slli_epi32(hi, 16)));
    }
}

// 16 строк ключей (src[r] при r < rows, дальше — нули; dh чисел, dh кратно 16)
// — в столбцы панели пар: слово K[p·ld + r] — пара p строки r. Запись — целыми
// строками кэша по 16 слов.
constexpr std::int64_t BF16_KEY_ROWS = 16;
__attribute__((target("avx512f,avx512bw,avx512bf16"))) void bf16_keys(const float* const* src,
                                                                      std::int64_t rows, std::int64_t dh,
                                                                      std::uint32_t* K, std::int64_t ld) {
    alignas(64) std::uint32_t w[BF16_KEY_ROWS][32], tile[32][BF16_KEY_ROWS];
    for (std::int64_t p0 = 0; p0 < dh / 2; p0 += 32) {  // по 32 пары (64 числа) за раз
        const std::int64_t np = std::min<std::int64_t>(32, dh / 2 - p0);
        for (std::int64_t r = 0; r < BF16_KEY_ROWS; ++r) {
            if (r < rows)
                bf16_row(src[r] + 2 * p0, 2 * np, w[r]);
            else
                std::fill(w[r], w[r] + np, 0u);
        }
        for (std::int64_t p = 0; p < np; ++p)
            for (std::int64_t r = 0; r < BF16_KEY_ROWS; ++r) tile[p][r] = w[r][p];
        for (std::int64_t p = 0; p < np; ++p)
            _mm512_storeu_si512(K + (p0 + p) * ld, _mm512_load_si512(tile[p]));
    }
}

// Большие головы в bfloat16: запросы, ключи и значения один раз
// перекладываются парами (запросы — [T][dh/2] на голову, ключи — [dh/2][Sp],
// значения — [S/2][dh]), затем задача — (предложение, голова, блок из 48 строк
// запроса), как у float32.
void attention_bf16(const torch::Tensor& q_in, const torch::Tensor& k_in, const torch::Tensor& v_in,
                    const torch::Tensor& mask, double scale, torch::Tensor& o) {
    // Строки голов должны идти подряд (так у разбиения на головы); иначе — копия.
    auto rowwise = [](const torch::Tensor& t) { return t.stride(3) == 1 ? t : t.contiguous(); };
    const torch::Tensor q = rowwise(q_in), k = rowwise(k_in), v = rowwise(v_in);
    const std::int64_t N = q.size(0), H = q.size(1), T = q.size(2), dh = q.size(3), S = k.size(2);
    const std::int64_t pairs = dh / 2, Sp = (S + BF16_KEYS - 1) / BF16_KEYS * BF16_KEYS, tpairs = (S + 1) / 2;
    // Запросы: после последней головы — плитка нулевых строк (её читает
    // последняя неполная плитка строк).
    std::unique_ptr<std::uint32_t[]> qp(new std::uint32_t[std::size_t((N * H * T + BF16_ROWS) * pairs)]);
    std::fill(qp.get() + N * H * T * pairs, qp.get() + (N * H * T + BF16_ROWS) * pairs, 0u);
    std::vector<std::uint32_t> kp(std::size_t(N * H * pairs * Sp), 0u), vp(std::size_t(N * H * tpairs * dh));
    auto row = [](const torch::Tensor& t, std::int64_t n, std::int64_t h, std::int64_t j) {
        return t.data_ptr<float>() + n * t.stride(0) + h * t.stride(1) + j * t.stride(2);
    };
    // Задача — 16 строк позиций всех голов предложения: у разбиения на головы
    // строки голов одной позиции лежат рядом, и чтение идёт подряд, а не
    // прыжками по 3–9 КБ на строку (такое чтение упирается в задержку памяти).
    constexpr std::int64_t R = BF16_KEY_ROWS;
    const std::int64_t spans = (std::max(T, S) + R - 1) / R;
    share(N * spans, 1, [&](auto& grab) {
        for (std::int64_t lo, hi; grab(lo, hi);)
            for (std::int64_t i = lo; i < hi; ++i) {
                const std::int64_t n = i / spans, j0 = (i % spans) * R;
                for (std::int64_t h = 0; h < H; ++h) {
                    const std::int64_t nh = n * H + h;
                    for (std::int64_t j = j0; j < std::min(T, j0 + R); ++j)
                        bf16_row(row(q, n, h, j), dh, qp.get() + (nh * T + j) * pairs);
                    if (j0 >= S) continue;
                    const float* src[BF16_KEY_ROWS];
                    const std::int64_t rows = std::min(S - j0, R);
                    for (std::int64_t r = 0; r < rows; ++r) src[r] = row(k, n, h, j0 + r);
                    bf16_keys(src, rows, dh, kp.data() + nh * pairs * Sp + j0, Sp);
                    std::uint32_t* V = vp.data() + nh * tpairs * dh;
                    for (std::int64_t t = j0 / 2; t < std::min(tpairs, (j0 + R) / 2); ++t)
                        bf16_interleave(row(v, n, h, 2 * t),
                                        2 * t + 1 < S ? row(v, n, h, 2 * t + 1) : nullptr, dh, V + t * dh);
                }
            }
    });
    torch::Tensor m = mask.defined() ? mask.to(torch::kFloat32).expand({N, H, T, S}) : torch::Tensor();
    const std::int64_t blocks = (T + BF16_BLOCK - 1) / BF16_BLOCK;
    float* O = o.data_ptr<float>();  // [N, T, H, dh]
    share(N * H * blocks, 1, [&](auto& grab) {
        std::vector<float> sb(std::size_t(BF16_BLOCK * Sp), 0.0f);
        std::vector<float> mx(std::size_t(BF16_BLOCK * 16)), inv(static_cast<std::size_t>(BF16_BLOCK));
        const float c = float(scale) * 1.44269504f;  // оценки сразу в степенях двойки
        for (std::int64_t lo, hi; grab(lo, hi);)
            for (std::int64_t i = lo; i < hi; ++i) {
                const std::int64_t nh = i / blocks, n = nh / H, h = nh % H;
                const std::int64_t t0 = (i % blocks) * BF16_BLOCK, rows = std::min(BF16_BLOCK, T - t0);
                const std::uint32_t* Q = qp.get() + (nh * T + t0) * pairs;
                const std::uint32_t* K = kp.data() + nh * pairs * Sp;
                const std::uint32_t* V = vp.data() + nh * tpairs * dh;
                const std::int64_t tiles = (rows + BF16_ROWS - 1) / BF16_ROWS;
                std::fill(mx.begin(), mx.end(), -INFINITY);
                for (std::int64_t rt = 0; rt < tiles; ++rt)
                    for (std::int64_t j = 0; j < Sp; j += BF16_KEYS)
                        bf16_scores(Q + rt * BF16_ROWS * pairs, pairs, K + j, Sp,
                                    sb.data() + rt * BF16_ROWS * Sp + j, Sp, c, S - j,
                                    mx.data() + rt * BF16_ROWS * 16);
                torch::Tensor mb;
                if (m.defined()) {
                    mb = m[n][h].narrow(0, t0, rows);
                    if (mb.stride(1) != 1) mb = mb.contiguous();
                }
                for (std::int64_t r = 0; r < rows; ++r)
                    inv[r] = bf16_softmax_row(
                        sb.data() + r * Sp, S,
                        mb.defined() ? mb.data_ptr<float>() + r * mb.stride(0) : nullptr, mx.data() + 16 * r);
                // Веса строк — парами bfloat16 в начале строки буфера: Sp слов float на строку.
                const auto* P = reinterpret_cast<const std::uint32_t*>(sb.data());
                for (std::int64_t rt = 0; rt < tiles; ++rt) {
                    const std::int64_t r0 = rt * BF16_ROWS;
                    float* orow = O + ((n * T + t0 + r0) * H + h) * dh;
                    for (std::int64_t d = 0; d < dh; d += 64) {
                        const auto* pr = P + r0 * Sp;
                        const auto* vr = V + d;
                        const std::int64_t left = rows - r0;
                        BF16_VALUES[std::min<std::int64_t>(dh - d, 64) / 16 - 1](
                            pr, Sp, tpairs, vr, dh, inv.data() + r0, orow + d, H * dh, left);
                    }
                }
            }
    });
}

}  // namespace

torch::Tensor linear_f32(const torch::Tensor& x, const torch::Tensor& w, const torch::Tensor& b) {
    RECORD_FUNCTION("lad::linear_f32", c10::ArrayRef<c10::IValue>{});  // видно профилировщику LibTorch
    const std::int64_t M = x.size(0), out = w.size(0);
    if (M <= STEP_ROWS && x.is_contiguous() && w.is_contiguous() && (!b.defined() || b.is_contiguous()) &&
        have_step_kernels())
        return linear_step_f32(x, w, b);  // шаг декодера: своё ядро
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

bool have_vnni() {
    static const bool yes = [] {
        __builtin_cpu_init();
        // LAD_BEZ_VNNI=1 — запасной путь (упакованное умножение oneDNN) для сравнения замером.
        if (std::getenv("LAD_BEZ_VNNI")) return false;
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vnni");
    }();
    return yes;
}

namespace {

PackedI8 packed_shape(std::int64_t out, std::int64_t in) {
    PackedI8 p;
    p.out = out;
    p.in = in;
    p.in4 = (in + 3) / 4;
    const std::int64_t blocks = (out + 15) / 16;
    p.data = torch::zeros({blocks * p.in4 * 64}, torch::kInt8);
    p.comp = torch::zeros({blocks * 16}, torch::kInt32);
    return p;
}

// Строка o весов int8 — на своё место в упаковке, с поправкой 128·Σ.
void pack_row(PackedI8& p, std::int64_t o, const std::int8_t* row) {
    std::int8_t* blk = p.data.data_ptr<std::int8_t>() + (o / 16) * p.in4 * 64 + (o % 16) * 4;
    std::int32_t sum = 0;
    for (std::int64_t i = 0; i < p.in; ++i) {
        blk[(i / 4) * 64 + i % 4] = row[i];
        sum += row[i];
    }
    p.comp.data_ptr<std::int32_t>()[o] = 128 * sum;
}

}  // namespace

PackedI8 pack_i8(const torch::Tensor& q) {
    auto qc = q.contiguous();
    PackedI8 p = packed_shape(qc.size(0), qc.size(1));
    const std::int8_t* src = qc.data_ptr<std::int8_t>();
    split(p.out, 256, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t o = lo; o < hi; ++o) pack_row(p, o, src + o * p.in);
    });
    return p;
}

std::pair<PackedI8, torch::Tensor> quantize_pack(
    const torch::Tensor& w, const std::function<void(const float*, std::int64_t)>& read) {
    auto wc = w.contiguous();
    const std::int64_t out = wc.size(0), in = wc.size(1);
    PackedI8 p = packed_shape(out, in);
    auto scale = torch::empty({out}, torch::kFloat32);
    const float* src = wc.data_ptr<float>();
    float* sc = scale.data_ptr<float>();
    // Кусками по 1024 строки: прочитанные строки сразу отдаются (read), и
    // float-таблица целиком не задерживается в памяти рядом с упакованной.
    constexpr std::int64_t CHUNK = 1024;
    for (std::int64_t lo = 0; lo < out; lo += CHUNK) {
        const std::int64_t hi = std::min(out, lo + CHUNK);
        split(hi - lo, 64, [&](std::int64_t a, std::int64_t b) {
            std::vector<std::int8_t> row(static_cast<std::size_t>(in));
            for (std::int64_t o = lo + a; o < lo + b; ++o) {
                sc[o] = quantize_row(src + o * in, in, row.data(), 1e-8f);
                pack_row(p, o, row.data());
            }
        });
        if (read) read(src + lo * in, (hi - lo) * in);
    }
    return {p, scale};
}

torch::Tensor unpack_i8_rows(const PackedI8& p, const torch::Tensor& ids) {
    auto idc = ids.to(torch::kLong).contiguous();
    const std::int64_t n = idc.numel();
    auto out = torch::empty({n, p.in}, torch::kInt8);
    const std::int64_t* id = idc.data_ptr<std::int64_t>();
    const std::int8_t* src = p.data.data_ptr<std::int8_t>();
    std::int8_t* dst = out.data_ptr<std::int8_t>();
    for (std::int64_t r = 0; r < n; ++r) {
        const std::int64_t o = id[r];
        TORCH_CHECK(o >= 0 && o < p.out, "строка ", o, " вне весов");
        const std::int8_t* blk = src + (o / 16) * p.in4 * 64 + (o % 16) * 4;
        for (std::int64_t i = 0; i < p.in; ++i) dst[r * p.in + i] = blk[(i / 4) * 64 + i % 4];
    }
    return out;
}

torch::Tensor linear_i8_packed(const torch::Tensor& x, const PackedI8& w, const torch::Tensor& inv_scale,
                               const torch::Tensor& b, bool gelu) {
    RECORD_FUNCTION("lad::linear_i8_packed", c10::ArrayRef<c10::IValue>{});  // видно профилировщику LibTorch
    TORCH_CHECK(have_vnni(), "linear_i8_packed: нет AVX-512 VNNI");
    const std::int64_t M = x.size(0), in = w.in, out = w.out, in4 = w.in4, xstride = in4 * 4;
    // Строки x могут идти с любым шагом (развёртка свёртки — строки внахлёст).
    auto xf = x.stride(1) == 1 && x.stride(0) >= 1 ? x : x.contiguous();
    const std::int64_t xld = xf.stride(0);
    // u8-строки x; байты до кратного 4 не заполняются: у весов там нули.
    std::unique_ptr<std::uint8_t[]> xbuf(new std::uint8_t[std::size_t(M * xstride)]);
    std::uint8_t* xu = xbuf.get();
    std::vector<float> xinv(static_cast<std::size_t>(M));
    const float* src = xf.data_ptr<float>();
    split(M, 16, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t r = lo; r < hi; ++r) xinv[r] = quantize_row_u8(src + r * xld, in, xu + r * xstride);
    });
    auto y = torch::empty({M, out}, x.options());
    const std::int8_t* W = w.data.data_ptr<std::int8_t>();
    const std::int32_t* comp = w.comp.data_ptr<std::int32_t>();
    const float* WS = inv_scale.data_ptr<float>();
    const float* B = b.defined() ? b.data_ptr<float>() : nullptr;
    float* Y = y.data_ptr<float>();
    const std::int64_t wblock = in4 * 64, groups = (out + 63) / 64, tiles = (M + I8_ROWS - 1) / I8_ROWS;
    // Плитка (строки r0.., выходы 64·g..): все её веса идут подряд по блокам.
    auto run = [&](std::int64_t t, std::int64_t g) {
        const std::int64_t r0 = t * I8_ROWS, rows = std::min(I8_ROWS, M - r0);
        const std::int64_t o0 = g * 64, outs = std::min<std::int64_t>(64, out - o0);
        I8_TILES[rows - 1][(outs + 15) / 16 - 1](xu + r0 * xstride, xstride, W + (o0 / 16) * wblock, wblock,
                                                 in4, comp + o0, xinv.data() + r0, WS + o0,
                                                 B ? B + o0 : nullptr, Y + r0 * out + o0, out, outs, gelu);
    };
    const std::int64_t threads = std::max(1, at::get_num_threads());
    if (tiles >= 4 * threads) {
        // Много строк (кодировщик): куски по 8 плиток строк потоки разбирают
        // по очереди; веса группы выходов остаются в L2, пока по ней проходят
        // все строки куска.
        share(
            tiles, 8,
            [&](auto& grab) {
                for (std::int64_t lo, hi; grab(lo, hi);)
                    for (std::int64_t g = 0; g < groups; ++g)
                        for (std::int64_t t = lo; t < hi; ++t) run(t, g);
            },
            true);
    } else {
        // Мало строк (шаг декодера): группы выходов по 64 (48 КБ весов при 768
        // входах) потоки разбирают по очереди — медленное ядро не держит
        // остальных; веса каждой группы читаются один раз.
        share(groups, std::max<std::int64_t>(1, groups / (4 * threads)), [&](auto& grab) {
            for (std::int64_t lo, hi; grab(lo, hi);)
                for (std::int64_t g = lo; g < hi; ++g)
                    for (std::int64_t t = 0; t < tiles; ++t) run(t, g);
        });
    }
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

bool have_bf16() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512bf16");
    }();
    return yes;
}

torch::Tensor attention(const torch::Tensor& q, const torch::Tensor& k, const torch::Tensor& v,
                        const torch::Tensor& mask, double scale, AttentionMath math) {
    RECORD_FUNCTION("lad::attention", c10::ArrayRef<c10::IValue>{});  // видно профилировщику LibTorch
    const std::int64_t N = q.size(0), H = q.size(1), T = q.size(2), dh = q.size(3), S = k.size(2);
    auto o = torch::empty({N, T, H, dh}, q.options());
    const bool kv_bf16 = k.scalar_type() == torch::kBFloat16 && v.scalar_type() == torch::kBFloat16;
    const bool kv_f32 = k.scalar_type() == torch::kFloat32 && v.scalar_type() == torch::kFloat32;
    if (T == 1 && step_rows(k) && step_rows(v) && (kv_f32 || kv_bf16) && q.scalar_type() == torch::kFloat32 &&
        have_step_kernels()) {
        // Шаг декодера (ключи и значения во float32 или, память декодера int8, в bfloat16).
        attention_step(q, k, v, mask, scale, o);
        return o.view({N, T, H * dh});
    }
    // Без своего ядра шага bfloat16 считается по копии во float32.
    if (kv_bf16) return attention(q, k.to(torch::kFloat32), v.to(torch::kFloat32), mask, scale, math);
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
                const std::int64_t at = i * S * dh;
                float mx = -INFINITY;
                for (std::int64_t t = 0; t < S; ++t) {
                    float v0 = dotf(qi, K + at + t * dh, dh) * float(scale);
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
                    const float* vt = V + at + t * dh;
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
    if (math == AttentionMath::BFLOAT16 && dh % 16 == 0 && have_bf16() &&
        q.scalar_type() == torch::kFloat32) {
        attention_bf16(q, k, v, mask, scale, o);
        return o.view({N, T, H * dh});
    }
    // Своё ядро AVX-512 (kernels_attention.cpp); ниже — запасной путь через LibTorch.
    if (attention_f32_avx512(q, k, v, mask, scale, o)) return o.view({N, T, H * dh});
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
