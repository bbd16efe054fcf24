// Ядра шага декодера: одна-несколько строк за раз, всё упирается в чтение
// весов и памяти кодировщика. Только для ml/kernels.cpp и слоёв ml/.
#pragma once

#include <torch/torch.h>

#include <cstdint>

namespace lad::ml::kernels {

// Есть ли у процессора AVX-512 F/BW/VL (тогда ядра ниже работают).
bool have_step_kernels();

// Не больше стольких строк x считает linear_step_f32.
constexpr std::int64_t STEP_ROWS = 8;

// y [M, out] = x [M, in]·Wᵀ (+ b), M ≤ STEP_ROWS, всё float32 непрерывное:
// каждая строка W читается один раз на все строки x, выходы делятся между
// потоками кусками мельче, чем поровну (кто освободился, берёт следующий).
// gelu — сразу GELU (точный, через erf) на выходе.
torch::Tensor linear_step_f32(const torch::Tensor& x, const torch::Tensor& w, const torch::Tensor& b,
                              bool gelu = false);

// Строки k или v [N, H, S, dh] лежат подряд (dh чисел, затем следующая), а
// предложения и головы — с любым шагом (срез буфера по S, память, размноженная лучом).
bool step_rows(const torch::Tensor& t);

// Внимание одной строки запроса (T = 1): q [N, H, 1, dh], k и v [N, H, S, dh]
// со step_rows, float32 или bfloat16; mask приводится к [N, H, 1, S] или
// пусто. Результат — в o [N, 1, H, dh]. Головы — по потокам.
void attention_step(const torch::Tensor& q, const torch::Tensor& k, const torch::Tensor& v,
                    const torch::Tensor& mask, double scale, torch::Tensor& o);

}  // namespace lad::ml::kernels
