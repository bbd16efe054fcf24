// Ядра кодировщика распознавания сверх общих умножений (kernels.h). Только для ml/.
#pragma once

#include <torch/torch.h>

namespace lad::ml::kernels {

// Остаток и нормировка слоя одним проходом по строке: x += r (r пусто — без
// сложения), затем y = (x − среднее) / √(дисперсия + eps) · gamma + beta по
// последнему измерению. x и r [..., d] непрерывные float32; строки делятся между потоками.
torch::Tensor add_layer_norm(torch::Tensor& x, const torch::Tensor& r, const torch::Tensor& gamma,
                             const torch::Tensor& beta, double eps);

}  // namespace lad::ml::kernels
