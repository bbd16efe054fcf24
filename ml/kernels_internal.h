// Общее для файлов ядер внутри ml/ (не для остального исполнителя): мелкие
// векторные функции и ядра, вынесенные в свои файлы.
#pragma once

#include <ATen/Parallel.h>
#include <torch/torch.h>

#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace lad::ml::kernels {

// Делит [0, n) на куски по chunk, которые потоки разбирают по очереди: кто
// быстрее (ядро не занято чужим), тот берёт больше. f(grab) — работа одного
// потока (его буферы живут, пока он берёт куски); grab(lo, hi) даёт следующий
// кусок, false — кусков нет. taper — к концу куски мельчают (не больше
// остатка на два круга потоков): последний кусок не держит остальных.
template <class F>
inline void share(std::int64_t n, std::int64_t chunk, F&& f, bool taper = false) {
    const std::int64_t threads = std::max(1, at::get_num_threads());
    std::atomic<std::int64_t> next{0};
    auto grab = [&](std::int64_t& lo, std::int64_t& hi) {
        if (!taper) {
            lo = next.fetch_add(chunk, std::memory_order_relaxed);
            if (lo >= n) return false;
            hi = std::min(n, lo + chunk);
            return true;
        }
        std::int64_t cur = next.load(std::memory_order_relaxed);
        for (;;) {
            if (cur >= n) return false;
            const std::int64_t take = std::clamp<std::int64_t>((n - cur) / (2 * threads), 1, chunk);
            if (next.compare_exchange_weak(cur, cur + take, std::memory_order_relaxed)) {
                lo = cur;
                hi = cur + take;
                return true;
            }
        }
    };
    if (threads <= 1 || n <= chunk || at::in_parallel_region()) {
        f(grab);
        return;
    }
    at::parallel_for(0, threads, 1, [&](std::int64_t a, std::int64_t b) {
        for (std::int64_t p = a; p < b; ++p) f(grab);
    });
}

// eˣ для x ≤ 0 (ниже −87 — ноль): 2ⁿ·e^r, |r| ≤ ln2/2, многочлен 7-й степени.
__attribute__((target("avx512f"))) inline __m512 exp_avx512(__m512 x) {
    const __mmask16 live = _mm512_cmp_ps_mask(x, _mm512_set1_ps(-87.0f), _CMP_GE_OQ);
    x = _mm512_max_ps(x, _mm512_set1_ps(-87.0f));
    const __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(x, _mm512_set1_ps(1.44269504f)),
                                          _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m512 r = _mm512_fnmadd_ps(n, _mm512_set1_ps(0.693145752f), x);
    r = _mm512_fnmadd_ps(n, _mm512_set1_ps(1.42860677e-06f), r);
    __m512 y = _mm512_set1_ps(1.0f / 5040);
    y = _mm512_fmadd_ps(y, r, _mm512_set1_ps(1.0f / 720));
    y = _mm512_fmadd_ps(y, r, _mm512_set1_ps(1.0f / 120));
    y = _mm512_fmadd_ps(y, r, _mm512_set1_ps(1.0f / 24));
    y = _mm512_fmadd_ps(y, r, _mm512_set1_ps(1.0f / 6));
    y = _mm512_fmadd_ps(y, r, _mm512_set1_ps(0.5f));
    y = _mm512_fmadd_ps(y, r, _mm512_set1_ps(1.0f));
    y = _mm512_fmadd_ps(y, r, _mm512_set1_ps(1.0f));
    return _mm512_maskz_mov_ps(live, _mm512_scalef_ps(y, n));
}

// Есть ли у процессора AVX-512F (ядра во float32 на 16 полос).
inline bool have_avx512f() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0;
    }();
    return yes;
}

// Маска первых min(left, 16) полос — хвост строки короче вектора (left ≤ 0 — пусто).
inline __mmask16 tail_mask(std::int64_t left) {
    return left >= 16 ? __mmask16(0xffff) : left <= 0 ? __mmask16(0) : __mmask16((1u << left) - 1);
}

// s[0..S) → e^(s − top) на месте (top — максимум строки, не −∞); возвращает Σ.
__attribute__((target("avx512f"))) inline float exp_sum_avx512(float* s, std::int64_t S, float top) {
    const __m512 tv = _mm512_set1_ps(top);
    __m512 sum = _mm512_setzero_ps();
    for (std::int64_t t = 0; t < S; t += 16) {
        const __mmask16 k = tail_mask(S - t);
        const __m512 e =
            _mm512_maskz_mov_ps(k, exp_avx512(_mm512_sub_ps(_mm512_maskz_loadu_ps(k, s + t), tv)));
        _mm512_mask_storeu_ps(s + t, k, e);
        sum = _mm512_add_ps(sum, e);
    }
    return _mm512_reduce_add_ps(sum);
}

// Большие головы во float32 одним проходом на AVX-512 (оценки, softmax и
// произведение на значения — по блоку строк запроса в кэше потока). Пишет
// o [N, T, H, dh] и возвращает true; false — форма или процессор не те
// (нет AVX-512F, dh не кратно 16, строки голов не подряд, меньше 48 строк
// запроса), o не тронут.
bool attention_f32_avx512(const torch::Tensor& q, const torch::Tensor& k, const torch::Tensor& v,
                          const torch::Tensor& mask, double scale, torch::Tensor& o);

}  // namespace lad::ml::kernels
