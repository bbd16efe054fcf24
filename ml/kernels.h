// Вычислительные ядра исполнителя: умножения, разложенные по потокам LibTorch.
// OpenBLAS работает в одном потоке, а параллельность даём сами через
// at::parallel_for: один пул потоков на процесс, без второго пула, который
// крутится вхолостую рядом с первым и отнимает ядра. Только для ml/.
#pragma once

#include <torch/torch.h>

#include <functional>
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

// Веса int8 [out, in], переложенные для VNNI: блоки по 16 выходов, в блоке —
// [in/4][16][4] (четыре соседних входа выхода подряд), нули до кратных; comp —
// 128·Σ строки (поправка за сдвиг входа в u8). Одна копия служит и кодировщику,
// и шагам декодера.
struct PackedI8 {
    torch::Tensor data;  // int8 [блоков · in4 · 64]
    torch::Tensor comp;  // int32 [блоков · 16]
    std::int64_t out = 0, in = 0, in4 = 0;
};
// Есть ли у процессора AVX-512 VNNI (тогда int8 идёт через PackedI8).
bool have_vnni();
PackedI8 pack_i8(const torch::Tensor& q);
// Веса float32 [out, in] сразу в упаковку int8 (числа те же, что у
// quantize_rows + pack_i8) и масштаб строк; read(начало, чисел) — эти строки
// прочитаны и больше не нужны (например, отдать страницы файла).
std::pair<PackedI8, torch::Tensor> quantize_pack(
    const torch::Tensor& w, const std::function<void(const float*, std::int64_t)>& read = {});
// Строки ids упакованных весов обратно в int8 [n, in].
torch::Tensor unpack_i8_rows(const PackedI8& p, const torch::Tensor& ids);
// То же, что linear_i8_rows (те же числа до бита), по упакованным весам и на
// любом числе строк: плитки 6 строк × 64 выхода на vpdpbusd. Только при have_vnni().
// gelu — сразу GELU (точный, через erf) в том же проходе по выходу. Строки x
// [M, in] — с шагом 1 внутри строки и любым шагом между строками (хоть внахлёст).
torch::Tensor linear_i8_packed(const torch::Tensor& x, const PackedI8& w, const torch::Tensor& inv_scale,
                               const torch::Tensor& b, bool gelu = false);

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
