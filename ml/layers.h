// Слои нейросетевого исполнителя на LibTorch: веса из model.bin, линейный слой
// (float32 или int8 с масштабом по строкам), нормировка слоя, многоголовое
// внимание с кэшем ключей и значений, полносвязный блок. Общие для моделей
// распознавания и перевода. Этот заголовок тянет LibTorch: подключать только
// внутри ml/.
#pragma once

#include <torch/torch.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "ml/kernels.h"
#include "ml/model_bin.h"

namespace lad::ml {

// Тип вычислений на процессоре: float32 или int8 (float16 в файле расширяется).
enum class ComputeType { FLOAT32, INT8 };
// "int8", "int8_float32", "int8_float16", "int8_bfloat16" → INT8; "float32",
// "float16", "bfloat16", "default", "auto" → FLOAT32 (на процессоре float16 нет);
// другое — std::runtime_error.
ComputeType parse_compute_type(std::string_view s);
const char* compute_type_name(ComputeType t);

// Доступ к весам одной модели: файл, выбранный тип вычислений.
class Weights {
  public:
    // mapped — bin отображён из файла только для чтения (ModelBin::open): тогда
    // release может отдавать его страницы системе.
    Weights(std::shared_ptr<const ModelBin> bin, ComputeType ct, bool mapped = false)
        : bin_(std::move(bin)), ct_(ct), mapped_(mapped) {}

    const ModelBin& bin() const { return *bin_; }
    ComputeType compute_type() const { return ct_; }
    bool has(std::string_view name) const { return bin_->has(name); }

    // Тензор в исходном типе (float32 — без копии, прямо из отображения файла;
    // float16/bfloat16 — расширяется до float32).
    torch::Tensor raw(std::string_view name) const;
    // Всегда float32 (целые и int8 без масштаба просто переводятся в число).
    torch::Tensor get(std::string_view name) const;
    // Проверка формы: ModelBinError с именем и формами, если не совпала.
    torch::Tensor get(std::string_view name, std::initializer_list<std::int64_t> shape) const;
    // Тензор переложен в свою память (квантован, упакован): страницы файла под
    // ним больше не держим в памяти процесса. Данные не теряются — при новом
    // чтении отображение снова берёт их из файла. Без отображения — ничего.
    void release(std::string_view name) const;
    // То же для байтов [p, p + n) внутри отображения (целые страницы).
    void release_bytes(const void* p, std::size_t n) const;

  private:
    std::shared_ptr<const ModelBin> bin_;
    ComputeType ct_;
    bool mapped_ = false;
};

// Линейный слой y = x·Wᵀ + b. Имена: prefix/weight, prefix/weight_scale
// (если веса в файле int8), prefix/bias (необязателен),
// prefix/keep_in_float32 (оставить float32 при int8).
// Rows::MANY — слою приходят только большие пачки строк (кодировщик): int8-веса
// хранятся лишь упакованными, без второй копии для своего ядра малых пачек.
// Rows::ANY — копия для своего ядра есть, а упаковка делается при первой
// большой пачке (шагам декодера она не нужна вовсе). Так — только без AVX-512
// VNNI: с ним у слоя одна упаковка своего ядра на любое число строк.
class Linear {
  public:
    enum class Rows { ANY, MANY };
    Linear() = default;
    Linear(const Weights& w, const std::string& prefix, Rows rows = Rows::ANY);
    // Из готовых тензоров (веса [out, in] float32); quantize — перевести в int8.
    // from — веса лежат в отображении его файла: прочитанные страницы отдаются.
    Linear(torch::Tensor weight, torch::Tensor bias, bool quantize, const Weights* from = nullptr);

    torch::Tensor forward(const torch::Tensor& x) const;
    torch::Tensor operator()(const torch::Tensor& x) const { return forward(x); }
    // GELU(x·Wᵀ + b): у ядра int8 — в том же проходе, иначе отдельно на месте.
    torch::Tensor forward_gelu(const torch::Tensor& x) const;

    std::int64_t in_features() const { return in_; }
    std::int64_t out_features() const { return out_; }
    bool quantized() const { return quantized_; }
    bool empty() const { return out_ == 0; }
    // Веса float32 [out, in] (для int8 — восстановленные из int8; у слоя, чьи
    // веса есть только упакованными, — ошибка).
    torch::Tensor dense_weight() const;
    // Строки весов ids (float32 [n, in]): вложения слов, связанные с выходным
    // слоем, читаются отсюда, и второй копии таблицы в float не нужно.
    torch::Tensor rows(const torch::Tensor& ids) const;

  private:
    void init(torch::Tensor weight_f, torch::Tensor qint8, torch::Tensor scale, torch::Tensor bias,
              bool quantize, Rows rows, const Weights* from = nullptr);
    const c10::IValue& packed() const;

    std::int64_t in_ = 0, out_ = 0;
    bool quantized_ = false;
    torch::Tensor weight_;  // float32 [out, in], если не квантован
    torch::Tensor bias_;    // float32 [out] или пусто
    struct Packed {
        std::once_flag once;
        c10::IValue value;  // упакованные int8-веса для quantized::linear_dynamic
    };
    std::shared_ptr<Packed> packed_;
    kernels::PackedI8 vnni_;  // int8 для своего ядра VNNI (если оно есть — только это)
    torch::Tensor qweight_;  // int8 [out, in], непрерывный; при Rows::MANY пусто
    torch::Tensor qinv_;     // множитель строки, float32: вес = int8 · qinv_
    // Меньше стольких строк (шаг декодера, короткая затравка) int8 считает своё
    // ядро: упакованное умножение хорошо на больших матрицах и медленно на строке.
    static constexpr std::int64_t INT8_ROWS_LIMIT = 8;
};

// Нормировка слоя: prefix/gamma, prefix/beta.
class LayerNorm {
  public:
    LayerNorm() = default;
    LayerNorm(const Weights& w, const std::string& prefix, double eps = 1e-5);
    torch::Tensor forward(const torch::Tensor& x) const;
    torch::Tensor operator()(const torch::Tensor& x) const { return forward(x); }
    // x += r (на месте), затем forward(x) — одним проходом по строке.
    torch::Tensor add_forward(torch::Tensor& x, const torch::Tensor& r) const;

  private:
    torch::Tensor gamma_, beta_;
    double eps_ = 1e-5;
};

// Кэш ключей и значений одного слоя внимания: [N, heads, T, head_dim].
// Пустые тензоры — кэш ещё пуст.
struct KVCache {
    torch::Tensor k, v;
    std::int64_t length() const { return k.defined() ? k.size(2) : 0; }
    // Переставить строки: новая строка i берёт старую origin[i] (поиск лучом).
    void reorder(const torch::Tensor& origin);
    void clear() {
        k = torch::Tensor();
        v = torch::Tensor();
    }
};

// Многоголовое внимание в раскладке файла:
//  самовнимание — prefix/linear_0 (слитые Q,K,V: [3·d, d]), prefix/linear_1 (выход);
//  внимание к памяти — prefix/linear_0 (Q), prefix/linear_1 (слитые K,V: [2·d, d]),
//  prefix/linear_2 (выход).
// Нормировка prefix/layer_norm в слой не входит: её применяет владелец.
class MultiHeadAttention {
  public:
    MultiHeadAttention() = default;
    MultiHeadAttention(const Weights& w, const std::string& prefix, std::int64_t num_heads,
                       bool self_attention, Linear::Rows rows = Linear::Rows::ANY);

    // Самовнимание над x [N, T, d]. cache — накопленные ключи/значения (может
    // быть nullptr): новые дописываются в него. causal — запрет смотреть вперёд
    // (с учётом длины кэша). mask — добавочная маска, приводимая к
    // [N, heads, T, S] (например, -inf на местах заполнения), или пусто.
    torch::Tensor self_forward(const torch::Tensor& x, KVCache* cache, bool causal,
                               const torch::Tensor& mask = {}) const;

    // Ключи и значения памяти (выхода кодировщика) [N, S, d] — считаются один раз.
    KVCache memory_kv(const torch::Tensor& memory) const;
    // Внимание x [N, T, d] к заранее посчитанным ключам/значениям памяти.
    torch::Tensor cross_forward(const torch::Tensor& x, const KVCache& memory,
                                const torch::Tensor& mask = {}) const;

    std::int64_t num_heads() const { return heads_; }
    std::int64_t model_dim() const { return dim_; }

  private:
    torch::Tensor split_heads(const torch::Tensor& x) const;  // [N,T,d] → [N,H,T,dh]
    torch::Tensor attend(const torch::Tensor& q, const torch::Tensor& k, const torch::Tensor& v,
                         const torch::Tensor& mask) const;

    bool self_ = true;
    std::int64_t heads_ = 1, dim_ = 0;
    Linear in_, kv_, out_;  // самовнимание: in_ = QKV; память: in_ = Q, kv_ = KV
};

enum class Activation { RELU, GELU, GELU_TANH, SILU };
// Номер функции активации в model.bin: 0 ReLU, 1 GELU (через tanh), 2 SiLU,
// 3 GELU; прочие — ModelBinError.
Activation activation_from_code(long long code);

// Полносвязный блок: prefix/linear_0 → активация → prefix/linear_1.
// Нормировка prefix/layer_norm — у владельца.
class FeedForward {
  public:
    FeedForward() = default;
    FeedForward(const Weights& w, const std::string& prefix, Activation act,
                Linear::Rows rows = Linear::Rows::ANY);
    torch::Tensor forward(const torch::Tensor& x) const;

  private:
    Linear l0_, l1_;
    Activation act_ = Activation::RELU;
};

// Синусоидальная таблица положений [length, dim] (половина sin, половина cos).
torch::Tensor sinusoidal_positions(std::int64_t length, std::int64_t dim);

}  // namespace lad::ml
