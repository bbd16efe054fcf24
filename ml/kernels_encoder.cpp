#include "ml/kernels_encoder.h"

#include "ml/kernels_internal.h"

#include <ATen/Parallel.h>
#include <ATen/record_function.h>
#include <immintrin.h>

#include <cmath>
#include <cstdint>

namespace lad::ml::kernels {

namespace {

// Одна строка: x += r, y = нормировка x. Среднее и дисперсия — двумя проходами
// по строке, пока она в L1.
__attribute__((target("avx512f"))) void add_ln_row(float* x, const float* r, const float* g, const float* b,
                                                   float* y, std::int64_t d, float eps) {
    auto tail = [&](std::int64_t i) { return tail_mask(d - i); };
    __m512 s = _mm512_setzero_ps();
    for (std::int64_t i = 0; i < d; i += 16) {
        const __mmask16 k = tail(i);
        __m512 v = _mm512_maskz_loadu_ps(k, x + i);
        if (r) {
            v = _mm512_add_ps(v, _mm512_maskz_loadu_ps(k, r + i));
            _mm512_mask_storeu_ps(x + i, k, v);
        }
        s = _mm512_add_ps(s, v);
    }
    const float mean = _mm512_reduce_add_ps(s) / float(d);
    const __m512 mv = _mm512_set1_ps(mean);
    __m512 q = _mm512_setzero_ps();
    for (std::int64_t i = 0; i < d; i += 16) {
        const __mmask16 k = tail(i);
        const __m512 c = _mm512_maskz_sub_ps(k, _mm512_maskz_loadu_ps(k, x + i), mv);
        q = _mm512_fmadd_ps(c, c, q);
    }
    const __m512 rs = _mm512_set1_ps(1.0f / std::sqrt(_mm512_reduce_add_ps(q) / float(d) + eps));
    for (std::int64_t i = 0; i < d; i += 16) {
        const __mmask16 k = tail(i);
        const __m512 c = _mm512_mul_ps(_mm512_sub_ps(_mm512_maskz_loadu_ps(k, x + i), mv), rs);
        _mm512_mask_storeu_ps(
            y + i, k, _mm512_fmadd_ps(c, _mm512_maskz_loadu_ps(k, g + i), _mm512_maskz_loadu_ps(k, b + i)));
    }
}

}  // namespace

torch::Tensor add_layer_norm(torch::Tensor& x, const torch::Tensor& r, const torch::Tensor& gamma,
                             const torch::Tensor& beta, double eps) {
    RECORD_FUNCTION("lad::add_layer_norm", c10::ArrayRef<c10::IValue>{});  // видно профилировщику LibTorch
    const std::int64_t d = x.size(-1);
    const bool fast = have_avx512f() && x.is_contiguous() && x.scalar_type() == torch::kFloat32 &&
                      (!r.defined() ||
                       (r.is_contiguous() && r.sizes() == x.sizes() && r.scalar_type() == torch::kFloat32)) &&
                      gamma.is_contiguous() && beta.is_contiguous() && gamma.numel() == d &&
                      beta.numel() == d;
    if (!fast) {
        if (r.defined()) x.add_(r);
        return torch::layer_norm(x, {d}, gamma, beta, eps);
    }
    auto y = torch::empty_like(x);
    const std::int64_t rows = x.numel() / d;
    float* X = x.data_ptr<float>();
    const float* R = r.defined() ? r.data_ptr<float>() : nullptr;
    const float* G = gamma.data_ptr<float>();
    const float* B = beta.data_ptr<float>();
    float* Y = y.data_ptr<float>();
    at::parallel_for(0, rows, 16, [&](std::int64_t lo, std::int64_t hi) {
        for (std::int64_t i = lo; i < hi; ++i)
            add_ln_row(X + i * d, R ? R + i * d : nullptr, G, B, Y + i * d, d, float(eps));
    });
    return y;
}

}  // namespace lad::ml::kernels
