// Ядра умножений против прямого расчёта LibTorch: все ветки (мало и много
// строк, хвосты длины, не кратные векторам и четвёркам строк, маски внимания)
// и 1 и 4 потока.
#include <gtest/gtest.h>

#include <ATen/Parallel.h>

#include "ml/kernels.h"
#include "ml/kernels_encoder.h"
#include "ml/kernels_step.h"
#include "ml/threads.h"

namespace {

using namespace lad::ml;

double rel_err(const torch::Tensor& a, const torch::Tensor& b) {
    return ((a - b).abs().max() / b.abs().max().clamp_min(1e-12)).item<double>();
}

struct Shape {
    std::int64_t M, in, out;
};

const Shape SHAPES[] = {
    {1, 768, 2304}, {1, 33, 7},        {3, 100, 513},   {15, 64, 65}, {16, 48, 30}, {31, 1023, 257},
    {200, 96, 300}, {1500, 768, 2304}, {97, 3072, 771},  // шаг декодера: 2…8 строк, хвосты входа и выхода
    {2, 47, 29},    {4, 16, 77},       {5, 130, 31},    {6, 3, 50},   {7, 771, 53}, {8, 64, 49}};

TEST(Kernels, LinearMatchesDirectProductForEveryBranch) {
    torch::NoGradGuard ng;
    torch::manual_seed(3);
    for (int threads : {1, 4}) {
        set_threads(threads);
        for (const auto& s : SHAPES) {
            SCOPED_TRACE(testing::Message()
                         << "M=" << s.M << " in=" << s.in << " out=" << s.out << " потоков " << threads);
            auto x = torch::randn({s.M, s.in});
            auto w = torch::randn({s.out, s.in});
            auto b = torch::randn({s.out});
            auto ref = torch::nn::functional::linear(x, w, b);
            EXPECT_LT(rel_err(kernels::linear_f32(x, w, b), ref), 1e-5);
            EXPECT_LT(rel_err(kernels::linear_f32(x, w, {}), torch::nn::functional::linear(x, w)), 1e-5);
            if (s.M <= kernels::STEP_ROWS && kernels::have_step_kernels())  // GELU в том же проходе
                EXPECT_LT(rel_err(kernels::linear_step_f32(x, w, b, true), torch::gelu(ref)), 1e-5);

            // int8: веса по строкам, вход квантуется ядром; сравниваем с тем же
            // расчётом в float по квантованным весам — ошибка только от входа.
            auto scale = 127.0 / w.abs().amax(1);
            auto q = (w * scale.unsqueeze(1)).round().clamp(-127, 127).to(torch::kInt8);
            auto inv = (1.0 / scale).to(torch::kFloat32);
            auto wq = q.to(torch::kFloat32) * inv.unsqueeze(1);
            auto got = kernels::linear_i8_rows(x, q, inv, b);
            EXPECT_LT(rel_err(got, torch::nn::functional::linear(x, wq, b)), 0.02);
            // Точное целое: вход, уже лежащий на сетке int8, даёт ровно тот же ответ.
            auto xi = torch::randint(-127, 128, {s.M, s.in}).to(torch::kFloat32);
            xi.select(1, 0).fill_(127);  // масштаб строки ровно 1
            EXPECT_LT(rel_err(kernels::linear_i8_rows(xi, q, torch::ones({s.out}), {}),
                              torch::nn::functional::linear(xi, q.to(torch::kFloat32))),
                      1e-6);
            if (kernels::have_vnni()) {
                // Упакованное ядро VNNI: те же действия в том же порядке — до бита.
                auto p = kernels::pack_i8(q);
                EXPECT_TRUE(torch::equal(kernels::linear_i8_packed(x, p, inv, b), got));
                // GELU в том же проходе — как точный GELU LibTorch (erf).
                EXPECT_LT((kernels::linear_i8_packed(x, p, inv, b, true) - torch::gelu(got))
                              .abs()
                              .max()
                              .item<double>(),
                          1e-5 * (1 + got.abs().max().item<double>()));
                EXPECT_TRUE(torch::equal(kernels::linear_i8_packed(xi, p, torch::ones({s.out}), {}),
                                         kernels::linear_i8_rows(xi, q, torch::ones({s.out}), {})));
                // Строки с шагом, в том числе внахлёст (развёртка свёртки), — как их копия.
                auto over = torch::randn({3 * s.M + s.in}).as_strided({s.M, s.in}, {3, 1});
                EXPECT_TRUE(torch::equal(kernels::linear_i8_packed(over, p, inv, b, true),
                                         kernels::linear_i8_packed(over.contiguous(), p, inv, b, true)));
                auto ids = torch::tensor({s.out - 1, std::int64_t(0), s.out / 2});
                EXPECT_TRUE(torch::equal(kernels::unpack_i8_rows(p, ids), q.index_select(0, ids)));
            }
        }
    }
}

TEST(Kernels, AttentionMatchesSoftmaxFormulaWithMasks) {
    torch::NoGradGuard ng;
    torch::manual_seed(5);
    // Строка без единого ключа: у формулы NaN, у своих ядер нули — NaN считаем нулём.
    auto err = [](const torch::Tensor& a, const torch::Tensor& b) {
        return rel_err(torch::nan_to_num(a, 0.0), torch::nan_to_num(b, 0.0));
    };
    struct Case {
        std::int64_t N, H, T, S, dh;
        const char* mask;  // "", "causal", "padding", "rows" (часть строк запроса замаскирована целиком)
        bool room = false;  // k и v — срез буфера по S: головы с шагом больше S·dh
    };
    const Case cases[] = {{1, 12, 1, 1500, 64, ""},
                          {2, 4, 40, 40, 16, "causal"},
                          {3, 2, 9, 300, 32, "padding"},
                          {4, 16, 1, 7, 64, "padding"},
                          {1, 6, 300, 300, 64, ""},
                          // блоки строк запроса: последний неполный, с масками
                          {1, 3, 200, 1500, 64, ""},
                          {2, 2, 300, 1100, 40, "causal"},
                          {3, 2, 250, 1000, 24, "padding"},
                          // bfloat16: S и T не кратны плиткам, dh 16·k
                          {1, 2, 301, 777, 48, "causal"},
                          {2, 3, 97, 1501, 64, "padding"},
                          {1, 2, 130, 129, 80, ""},
                          // float32 своим ядром: T и S не кратны плиткам, dh 16·k, строки без ключей
                          {2, 3, 53, 203, 32, "rows"},
                          {1, 2, 61, 1000, 16, "causal"},
                          {1, 2, 100, 75, 80, "rows"},
                          // шаг декодера: S не кратно 16, dh — не ровно 64 столбца
                          {3, 2, 1, 1501, 80, "padding"},
                          {2, 3, 1, 17, 128, ""},
                          {1, 2, 1, 5, 48, ""},
                          {2, 3, 1, 33, 40, "padding"},
                          {1, 2, 1, 19, 200, ""},
                          {2, 3, 1, 29, 64, "padding", true},
                          {1, 4, 1, 40, 40, "", true}};
    for (int threads : {1, 4}) {
        set_threads(threads);
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.N << "×" << c.H << " T=" << c.T << " S=" << c.S << " " << c.mask);
            // Шаги как у разбиения на головы: [N, T, H, dh] → [N, H, T, dh].
            auto q = torch::randn({c.N, c.T, c.H, c.dh}).transpose(1, 2);
            const std::int64_t room = c.room ? 7 : 0;
            auto k = torch::randn({c.N, c.H, c.S + room, c.dh}).narrow(2, 0, c.S);
            auto v = torch::randn({c.N, c.H, c.S + room, c.dh}).narrow(2, 0, c.S);
            torch::Tensor mask;
            if (std::string(c.mask) == "causal")
                mask = torch::zeros({c.T, c.S})
                           .masked_fill(torch::ones({c.T, c.S}).triu(1).to(torch::kBool), -INFINITY);
            if (std::string(c.mask) == "padding") {
                mask = torch::zeros({c.N, 1, 1, c.S});
                for (std::int64_t n = 1; n < c.N; ++n) mask[n][0][0].narrow(0, c.S - n, n).fill_(-INFINITY);
            }
            if (std::string(c.mask) == "rows") {
                // Каждый третий ключ и каждая пятая строка запроса целиком.
                mask = torch::zeros({c.N, c.H, c.T, c.S});
                mask.slice(3, 0, c.S, 3).fill_(-INFINITY);
                mask.slice(2, 1, c.T, 5).fill_(-INFINITY);
            }
            const double scale = 1.0 / std::sqrt(double(c.dh));
            auto scores = torch::matmul(q, k.transpose(-2, -1)) * scale;
            if (mask.defined()) scores = scores + mask;
            auto ref = torch::matmul(torch::softmax(scores, -1), v).transpose(1, 2).reshape({c.N, c.T, -1});
            EXPECT_LT(err(kernels::attention(q, k, v, mask, scale), ref), 1e-5);
            // bfloat16: та же формула по округлённым до bfloat16 q, k, v — отличие
            // только от округления весов softmax и порядка сумм.
            auto bf = [](const torch::Tensor& t) { return t.to(torch::kBFloat16).to(torch::kFloat32); };
            auto sb = torch::matmul(bf(q), bf(k).transpose(-2, -1)) * scale;
            if (mask.defined()) sb = sb + mask;
            auto ref_bf =
                torch::matmul(torch::softmax(sb, -1), bf(v)).transpose(1, 2).reshape({c.N, c.T, -1});
            auto got = kernels::attention(q, k, v, mask, scale, kernels::AttentionMath::BFLOAT16);
            // Ключи и значения в bfloat16 (память декодера int8): точно по округлённым.
            auto ref_kv = torch::matmul(torch::softmax(torch::matmul(q, bf(k).transpose(-2, -1)) * scale +
                                                           (mask.defined() ? mask : torch::zeros({1})),
                                                       -1),
                                        bf(v))
                              .transpose(1, 2)
                              .reshape({c.N, c.T, -1});
            EXPECT_LT(err(kernels::attention(q, k.to(torch::kBFloat16), v.to(torch::kBFloat16), mask, scale),
                          ref_kv),
                      1e-5);
            if (kernels::have_bf16() && c.dh % 16 == 0) {
                EXPECT_LT(err(got, ref_bf), 1e-2);
                EXPECT_LT(err(got, ref), 2e-2);
            } else {
                EXPECT_LT(err(got, ref), 1e-5);  // без своего ядра — путь float32
            }
        }
    }
}

TEST(Kernels, ResidualLayerNormMatchesAddThenLayerNorm) {
    torch::NoGradGuard ng;
    torch::manual_seed(9);
    // Ширины не кратны 16, строк меньше и больше кусков потоков; без остатка — только нормировка.
    const std::int64_t shapes[][2] = {{1500, 768}, {7, 33}, {100, 16}, {1, 5}};
    for (int threads : {1, 4}) {
        set_threads(threads);
        for (const auto& s : shapes)
            for (bool residual : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << s[0] << "×" << s[1] << " остаток " << residual << " потоков " << threads);
                auto x = torch::randn({1, s[0], s[1]}) * 3 + 1;
                auto r = residual ? torch::randn({1, s[0], s[1]}) : torch::Tensor();
                auto g = torch::randn({s[1]}), b = torch::randn({s[1]});
                auto sum = residual ? x + r : x.clone();
                auto ref = torch::layer_norm(sum, {s[1]}, g, b, 1e-5);
                auto got = kernels::add_layer_norm(x, r, g, b, 1e-5);
                EXPECT_TRUE(torch::equal(x, sum));
                EXPECT_LT(rel_err(got, ref), 1e-5);
            }
    }
}

}  // namespace
