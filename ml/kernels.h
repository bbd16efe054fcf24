// Вычислительные ядра исполнителя: умножения, разложенные по потокам LibTorch.
// OpenBLAS работает в одном потоке, а параллельность даём сами через
// at::parallel_for: один пул потоков на процесс, без второго пула, который
// крутится вхолостую рядом с первым и отнимает ядра. Только для ml/.
#pragma once

#include <torch/torch.h>

#include <utility>

namespace lad::ml::kernels {

// y = x·Wᵀ (+ b) в float32. x [M, in] непрерывный, W [out, in] непрерывный,
// b [out] или пусто. Много строк — делим строки x между потоками, мало —
// делим строки W (шаг декодера).
torch::Tensor linear_f32(const torch::Tensor& x, const torch::Tensor& w, const torch::Tensor& b);

// Веса int8 для малого числа строк: w [out, in] int8 непрерывный,
// inv_scale [out] — множитель строки (вес = int8 · inv_scale).
// Строки x квантуются на лету (симметрично, по строке), скалярные
// произведения — в целых 32 бита.
torch::Tensor linear_i8_rows(const torch::Tensor& x, const torch::Tensor& w, const torch::Tensor& inv_scale,
                             const torch::Tensor& b);

// Веса float32 [out, in] в int8 по строкам: q = round(w · scale), scale =
// 127 / max|строки|. Без временных копий размером с матрицу (у выходного слоя
// перевода это гигабайт).
std::pair<torch::Tensor, torch::Tensor> quantize_rows(const torch::Tensor& w);

// В чём считать произведения больших голов внимания: FLOAT32 — как формула
// (эталонный путь); BFLOAT16 — q, k, v и веса softmax округляются до bfloat16,
// суммы во float32 (путь int8: на процессорах с AVX-512 BF16 вдвое больше
// умножений за такт). Без AVX-512 BF16 или при dh, не кратном 16, BFLOAT16
// считается как FLOAT32.
enum class AttentionMath { FLOAT32, BFLOAT16 };

// Внимание softmax(q·kᵀ·scale + mask)·v для q [N, H, T, dh], k и v [N, H, S, dh]
// (любые шаги); mask приводится к [N, H, T, S] или пусто. Результат
// [N, T, H·dh]. Большие головы считаются параллельно по (N, H).
torch::Tensor attention(const torch::Tensor& q, const torch::Tensor& k, const torch::Tensor& v,
                        const torch::Tensor& mask, double scale, AttentionMath math = AttentionMath::FLOAT32);

// Есть ли у процессора AVX-512 BF16 (тогда AttentionMath::BFLOAT16 идёт своим ядром).
bool have_bf16();

}  // namespace lad::ml::kernels
