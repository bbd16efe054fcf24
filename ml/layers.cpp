#include "ml/layers.h"

#include "ml/kernels.h"
#include "ml/kernels_encoder.h"
#include "ml/kernels_step.h"

#include <ATen/core/dispatch/Dispatcher.h>

#include <cmath>
#include <mutex>
#include <stdexcept>
#include <tuple>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace lad::ml {

namespace {

std::string shape_text(c10::IntArrayRef s) {
    std::string r = "[";
    for (std::size_t i = 0; i < s.size(); ++i) r += (i ? ", " : "") + std::to_string(s[i]);
    return r + "]";
}

// Операторы int8 — через диспетчер: их заголовки не входят в поставку.
struct QuantOps {
    c10::OperatorHandle prepack, dynamic;
};

const QuantOps* quant_ops() {
    static std::once_flag once;
    static std::unique_ptr<QuantOps> ops;
    std::call_once(once, [] {
        try {
            auto& ctx = at::globalContext();
            const auto& engines = ctx.supportedQEngines();
            bool have = false;
            for (auto e : engines)
                if (e == at::QEngine::ONEDNN) have = true;
            if (have) {
                ctx.setQEngine(at::QEngine::ONEDNN);
            } else {
                for (auto e : engines)
                    if (e == at::QEngine::QNNPACK) {
                        ctx.setQEngine(e);
                        have = true;
                    }
            }
            if (!have) return;
            auto& d = c10::Dispatcher::singleton();
            ops = std::make_unique<QuantOps>(QuantOps{d.findSchemaOrThrow("quantized::linear_prepack", ""),
                                                      d.findSchemaOrThrow("quantized::linear_dynamic", "")});
        } catch (...) {
            ops.reset();
        }
    });
    return ops.get();
}

}  // namespace

ComputeType parse_compute_type(std::string_view s) {
    for (const char* k : {"int8", "int8_float32", "int8_float16", "int8_bfloat16"})
        if (s == k) return ComputeType::INT8;
    for (const char* k : {"float32", "float16", "bfloat16", "default", "auto"})
        if (s == k) return ComputeType::FLOAT32;
    throw std::runtime_error("вид вычислений «" + std::string(s) +
                             "» неизвестен (бывает int8, int8_float16, float32, float16, auto)");
}

const char* compute_type_name(ComputeType t) {
    return t == ComputeType::INT8 ? "int8" : "float32";
}

torch::Tensor Weights::raw(std::string_view name) const {
    const Variable& v = bin_->at(name);
    std::vector<std::int64_t> shape(v.shape.begin(), v.shape.end());
    auto* p = const_cast<std::uint8_t*>(v.data);  // только для чтения: тензор не меняют
    auto bin = bin_;
    auto keep = [bin](void*) {};  // файл живёт, пока жив тензор
    // Своя копия (невыровненные float32, расширение из 16 бит): страницы файла
    // под ней больше не нужны — иначе в памяти лежат обе.
    auto own = [&](torch::Tensor t) {
        release_bytes(v.data, v.nbytes);
        return t;
    };
    switch (v.dtype) {
        case DType::FLOAT32:
            if (reinterpret_cast<std::uintptr_t>(p) % 4 == 0)
                return torch::from_blob(p, shape, keep, torch::kFloat32);
            return own(torch::from_blob(p, {std::int64_t(v.nbytes)}, torch::kUInt8)
                           .clone()
                           .view(torch::kFloat32)
                           .view(shape));
        case DType::INT8:
            return torch::from_blob(p, shape, keep, torch::kInt8);
        case DType::INT16:
            return own(torch::from_blob(p, shape, torch::kInt16).clone());
        case DType::INT32:
            return own(torch::from_blob(p, shape, torch::kInt32).clone());
        case DType::FLOAT16:
            return own(torch::from_blob(p, shape, torch::kFloat16).to(torch::kFloat32));
        case DType::BFLOAT16:
            return own(torch::from_blob(p, shape, torch::kBFloat16).to(torch::kFloat32));
    }
    throw ModelBinError("неизвестный тип у " + v.name);
}

torch::Tensor Weights::get(std::string_view name) const {
    auto t = raw(name);
    if (t.scalar_type() == torch::kFloat32) return t;
    const std::string sname = std::string(name) + "_scale";
    const bool quantized = t.scalar_type() == torch::kInt8 || t.scalar_type() == torch::kInt16;
    // Старые файлы int16 без масштаба квантованы общим масштабом 1000.
    if (t.scalar_type() == torch::kInt16 && !has(sname) && t.dim() > 0) return t.to(torch::kFloat32) / 1000.0;
    if (quantized && has(sname)) {
        // int8 с масштабом по строкам (int16 — на весь слой): значение = целое / масштаб.
        auto scale = raw(sname).to(torch::kFloat32).reshape({-1});
        if (scale.numel() == 1) return t.to(torch::kFloat32) / scale;
        if (t.dim() < 1 || scale.numel() != t.size(0))
            throw ModelBinError("в model.bin у " + sname + " " + std::to_string(scale.numel()) +
                                " чисел, а строк " + std::to_string(t.dim() ? t.size(0) : 0));
        std::vector<std::int64_t> bshape(t.dim(), 1);
        bshape[0] = -1;
        return t.to(torch::kFloat32) / scale.view(bshape);
    }
    return t.to(torch::kFloat32);
}

torch::Tensor Weights::get(std::string_view name, std::initializer_list<std::int64_t> shape) const {
    auto t = get(name);
    if (t.sizes() != c10::IntArrayRef(shape))
        throw ModelBinError("в model.bin у " + std::string(name) + " форма " + shape_text(t.sizes()) +
                            ", нужна " + shape_text(c10::IntArrayRef(shape)));
    return t;
}

void Weights::release(std::string_view name) const {
    const Variable& v = bin_->at(name);
    release_bytes(v.data, v.nbytes);
}

void Weights::release_bytes(const void* p, std::size_t n) const {
#if defined(__linux__)
    if (!mapped_ || !bin_->contains(p, n)) return;
    // Только целые страницы: крайние делит с соседями.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page;
    const auto to = (reinterpret_cast<std::uintptr_t>(p) + n) / page * page;
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
#else
    (void)p;
    (void)n;
#endif
}

// ---------------------------------------------------------------- Linear

Linear::Linear(const Weights& w, const std::string& prefix, Rows rows) {
    const std::string wname = prefix + "/weight";
    torch::Tensor raw = w.raw(wname);
    if (raw.dim() != 2)
        throw ModelBinError("в model.bin у " + wname + " ранг " + std::to_string(raw.dim()) + ", нужен 2");
    torch::Tensor bias;
    if (w.has(prefix + "/bias")) {
        bias = w.get(prefix + "/bias");
        if (bias.dim() != 1 || bias.size(0) != raw.size(0))
            throw ModelBinError("в model.bin у " + prefix + "/bias форма " + shape_text(bias.sizes()) +
                                " не подходит к весам " + shape_text(raw.sizes()));
    }
    bool keep_f32 = w.bin().get_bool(prefix + "/keep_in_float32", false);
    bool quantize = w.compute_type() == ComputeType::INT8 && !keep_f32;
    if (raw.scalar_type() == torch::kInt8) {
        torch::Tensor scale =
            w.has(prefix + "/weight_scale") ? w.get(prefix + "/weight_scale") : torch::Tensor();
        if (!scale.defined()) throw ModelBinError("в model.bin у " + wname + " int8 без weight_scale");
        scale = scale.reshape({-1});
        if (scale.numel() == 1) scale = scale.expand({raw.size(0)}).contiguous();
        if (scale.numel() != raw.size(0))
            throw ModelBinError("в model.bin у " + prefix + "/weight_scale " + std::to_string(scale.numel()) +
                                " чисел, а строк весов " + std::to_string(raw.size(0)));
        init({}, raw, scale, bias, quantize, rows);
    } else if (raw.scalar_type() == torch::kInt16) {
        init(w.get(wname), {}, {}, bias, quantize, rows);
    } else {
        init(raw.scalar_type() == torch::kFloat32 ? raw : raw.to(torch::kFloat32), {}, {}, bias, quantize,
             rows, raw.scalar_type() == torch::kFloat32 ? &w : nullptr);
    }
    raw = torch::Tensor();
    // Квантованные веса живут в своей памяти: страницы файла под ними не нужны.
    if (quantized_) w.release(wname);
}

Linear::Linear(torch::Tensor weight, torch::Tensor bias, bool quantize, const Weights* from) {
    init(weight.to(torch::kFloat32).contiguous(), {}, {}, bias, quantize, Rows::ANY, from);
}

void Linear::init(torch::Tensor wf, torch::Tensor q, torch::Tensor scale, torch::Tensor bias, bool quantize,
                  Rows rows, const Weights* from) {
    out_ = wf.defined() ? wf.size(0) : q.size(0);
    in_ = wf.defined() ? wf.size(1) : q.size(1);
    bias_ = bias.defined() ? bias.to(torch::kFloat32).contiguous() : bias;
    const QuantOps* ops = quantize ? quant_ops() : nullptr;
    if (!ops) {
        // float32: int8 из файла раскрываем.
        weight_ = (wf.defined() ? wf : q.to(torch::kFloat32) / scale.unsqueeze(1)).contiguous();
        return;
    }
    quantized_ = true;
    if (kernels::have_vnni()) {
        // Своё ядро VNNI: одна упакованная копия на все числа строк.
        if (q.defined()) {
            vnni_ = kernels::pack_i8(q);
        } else {
            auto read = [from](const float* p, std::int64_t n) {
                if (from) from->release_bytes(p, std::size_t(n) * sizeof(float));
            };
            std::tie(vnni_, scale) = kernels::quantize_pack(wf, read);
        }
        qinv_ = (1.0 / scale).to(torch::kFloat32).contiguous();
        return;
    }
    if (!q.defined()) std::tie(q, scale) = kernels::quantize_rows(wf);
    qinv_ = (1.0 / scale).to(torch::kFloat32).contiguous();
    qweight_ = q.contiguous().clone();  // упаковке нужна своя память, не файла
    packed_ = std::make_shared<Packed>();
    if (rows == Rows::MANY) {
        packed();
        qweight_ = torch::Tensor();  // упаковка держит свою копию
    }
}

const c10::IValue& Linear::packed() const {
    std::call_once(packed_->once, [&] {
        auto qw = at::_make_per_channel_quantized_tensor(qweight_, qinv_.to(torch::kDouble),
                                                         torch::zeros({out_}, torch::kLong), 0);
        torch::jit::Stack st;
        st.emplace_back(qw);
        st.emplace_back(bias_.defined() ? c10::optional<at::Tensor>(bias_.contiguous()) : c10::nullopt);
        quant_ops()->prepack.callBoxed(&st);
        packed_->value = st.at(0);
    });
    return packed_->value;
}

torch::Tensor Linear::forward(const torch::Tensor& x) const {
    auto sizes = x.sizes().vec();
    sizes.back() = out_;
    auto x2 = x.reshape({-1, in_}).contiguous();
    if (!quantized_) return kernels::linear_f32(x2, weight_, bias_).view(sizes);
    if (vnni_.data.defined()) return kernels::linear_i8_packed(x2, vnni_, qinv_, bias_).view(sizes);
    if (x2.size(0) < INT8_ROWS_LIMIT && qweight_.defined())
        return kernels::linear_i8_rows(x2, qweight_, qinv_, bias_).view(sizes);
    torch::jit::Stack st{x2, packed(), false};
    quant_ops()->dynamic.callBoxed(&st);
    return st.at(0).toTensor().view(sizes);
}

torch::Tensor Linear::forward_gelu(const torch::Tensor& x) const {
    if (vnni_.data.defined()) {
        auto sizes = x.sizes().vec();
        sizes.back() = out_;
        return kernels::linear_i8_packed(x.reshape({-1, in_}), vnni_, qinv_, bias_, true).view(sizes);
    }
    if (!quantized_ && x.numel() <= kernels::STEP_ROWS * in_ && kernels::have_step_kernels()) {
        auto sizes = x.sizes().vec();
        sizes.back() = out_;
        return kernels::linear_step_f32(x.reshape({-1, in_}).contiguous(), weight_, bias_, true).view(sizes);
    }
    auto h = forward(x);
    at::gelu_(h);
    return h;
}

torch::Tensor Linear::dense_weight() const {
    if (!quantized_) return weight_;
    if (vnni_.data.defined()) return rows(torch::arange(out_, torch::kLong));
    if (!qweight_.defined()) throw std::logic_error("Linear::dense_weight: веса есть только упакованными");
    return qweight_.to(torch::kFloat32) * qinv_.unsqueeze(1);
}

torch::Tensor Linear::rows(const torch::Tensor& ids) const {
    if (!quantized_) return weight_.index_select(0, ids);
    if (vnni_.data.defined())
        return kernels::unpack_i8_rows(vnni_, ids).to(torch::kFloat32) *
               qinv_.index_select(0, ids).unsqueeze(1);
    if (!qweight_.defined()) throw std::logic_error("Linear::rows: веса есть только упакованными");
    return qweight_.index_select(0, ids).to(torch::kFloat32) * qinv_.index_select(0, ids).unsqueeze(1);
}

// ---------------------------------------------------------------- LayerNorm

LayerNorm::LayerNorm(const Weights& w, const std::string& prefix, double eps) : eps_(eps) {
    gamma_ = w.get(prefix + "/gamma");
    beta_ = w.get(prefix + "/beta");
    if (gamma_.dim() != 1 || beta_.sizes() != gamma_.sizes())
        throw ModelBinError("в model.bin у " + prefix + " формы gamma " + shape_text(gamma_.sizes()) +
                            " и beta " + shape_text(beta_.sizes()) + " не согласованы");
}

torch::Tensor LayerNorm::forward(const torch::Tensor& x) const {
    return torch::layer_norm(x, {gamma_.size(0)}, gamma_, beta_, eps_);
}

torch::Tensor LayerNorm::add_forward(torch::Tensor& x, const torch::Tensor& r) const {
    return kernels::add_layer_norm(x, r, gamma_, beta_, eps_);
}

// ---------------------------------------------------------------- KVCache

void KVCache::reorder(const torch::Tensor& origin) {
    if (!k.defined()) return;
    k = k.index_select(0, origin);
    v = v.index_select(0, origin);
}

// ---------------------------------------------------------------- внимание

MultiHeadAttention::MultiHeadAttention(const Weights& w, const std::string& prefix, std::int64_t num_heads,
                                       bool self_attention, Linear::Rows rows)
    : self_(self_attention), heads_(num_heads) {
    if (self_attention) {
        in_ = Linear(w, prefix + "/linear_0", rows);
        out_ = Linear(w, prefix + "/linear_1", rows);
        dim_ = out_.out_features();
        if (in_.out_features() != 3 * dim_ || in_.in_features() != dim_ || out_.in_features() != dim_)
            throw ModelBinError("в model.bin у " + prefix + " размеры слитых Q,K,V не согласованы");
    } else {
        in_ = Linear(w, prefix + "/linear_0", rows);
        kv_ = Linear(w, prefix + "/linear_1", rows);
        out_ = Linear(w, prefix + "/linear_2", rows);
        dim_ = out_.out_features();
        if (in_.out_features() != dim_ || kv_.out_features() != 2 * dim_ || out_.in_features() != dim_)
            throw ModelBinError("в model.bin у " + prefix + " размеры Q и слитых K,V не согласованы");
    }
    if (heads_ <= 0 || dim_ % heads_ != 0)
        throw ModelBinError("в model.bin у " + prefix + " ширина " + std::to_string(dim_) +
                            " не делится на " + std::to_string(heads_) + " голов");
}

torch::Tensor MultiHeadAttention::split_heads(const torch::Tensor& x) const {
    return x.view({x.size(0), x.size(1), heads_, dim_ / heads_}).transpose(1, 2);
}

torch::Tensor MultiHeadAttention::attend(const torch::Tensor& q, const torch::Tensor& k,
                                         const torch::Tensor& v, const torch::Tensor& mask) const {
    // int8: большие головы — в bfloat16 (погрешность меньше, чем у int8-весов).
    return kernels::attention(
        q, k, v, mask, 1.0 / std::sqrt(double(dim_ / heads_)),
        in_.quantized() ? kernels::AttentionMath::BFLOAT16 : kernels::AttentionMath::FLOAT32);
}

torch::Tensor MultiHeadAttention::self_forward(const torch::Tensor& x, KVCache* cache, bool causal,
                                               const torch::Tensor& mask) const {
    auto qkv = in_(x).chunk(3, -1);
    auto q = split_heads(qkv[0]);
    auto k = split_heads(qkv[1]);
    auto v = split_heads(qkv[2]);
    std::int64_t past = 0;
    if (cache) {
        past = cache->length();
        if (past > 0) {
            k = torch::cat({cache->k, k}, 2);
            v = torch::cat({cache->v, v}, 2);
        }
        cache->k = k;
        cache->v = v;
    }
    torch::Tensor m = mask;
    const std::int64_t T = x.size(1);
    if (causal && T > 1) {
        const std::int64_t S = past + T;
        auto qi = torch::arange(T, torch::kLong).unsqueeze(1) + past;
        auto kj = torch::arange(S, torch::kLong).unsqueeze(0);
        auto cm = torch::zeros({T, S}).masked_fill(kj > qi, -INFINITY);
        m = m.defined() ? m + cm : cm;
    }
    return out_(attend(q, k, v, m));
}

KVCache MultiHeadAttention::memory_kv(const torch::Tensor& memory) const {
    auto kv = kv_(memory).chunk(2, -1);
    // int8: ключи и значения памяти — в bfloat16: вдвое меньше чтения на каждом
    // шаге декодера (их столько же байт, сколько всех его весов int8).
    if (kv_.quantized())
        return KVCache{split_heads(kv[0]).to(torch::kBFloat16).contiguous(),
                       split_heads(kv[1]).to(torch::kBFloat16).contiguous()};
    return KVCache{split_heads(kv[0]).contiguous(), split_heads(kv[1]).contiguous()};
}

torch::Tensor MultiHeadAttention::cross_forward(const torch::Tensor& x, const KVCache& memory,
                                                const torch::Tensor& mask) const {
    auto q = split_heads(in_(x));
    return out_(attend(q, memory.k, memory.v, mask));
}

// ---------------------------------------------------------------- FFN

Activation activation_from_code(long long code) {
    switch (code) {
        case 0:
            return Activation::RELU;
        case 1:
            return Activation::GELU_TANH;
        case 2:
            return Activation::SILU;
        case 3:
            return Activation::GELU;
    }
    throw ModelBinError("в model.bin неизвестная функция активации " + std::to_string(code));
}

FeedForward::FeedForward(const Weights& w, const std::string& prefix, Activation act, Linear::Rows rows)
    : l0_(w, prefix + "/linear_0", rows), l1_(w, prefix + "/linear_1", rows), act_(act) {
    if (l1_.in_features() != l0_.out_features() || l1_.out_features() != l0_.in_features())
        throw ModelBinError("в model.bin у " + prefix + " размеры слоёв не согласованы");
}

torch::Tensor FeedForward::forward(const torch::Tensor& x) const {
    if (act_ == Activation::GELU) return l1_(l0_.forward_gelu(x));
    auto h = l0_(x);  // свой новый тензор: активация — на месте, без второго
    switch (act_) {
        case Activation::RELU:
            h.relu_();
            break;
        case Activation::GELU:
            at::gelu_(h);
            break;
        case Activation::GELU_TANH:
            at::gelu_(h, "tanh");
            break;
        case Activation::SILU:
            at::silu_(h);
            break;
    }
    return l1_(h);
}

torch::Tensor sinusoidal_positions(std::int64_t length, std::int64_t dim) {
    const std::int64_t half = dim / 2;
    const double step = std::log(10000.0) / double(std::max<std::int64_t>(half - 1, 1));
    auto inv = torch::exp(torch::arange(half, torch::kFloat64) * -step);
    auto t = torch::arange(length, torch::kFloat64).unsqueeze(1) * inv.unsqueeze(0);
    return torch::cat({torch::sin(t), torch::cos(t)}, 1).to(torch::kFloat32);
}

}  // namespace lad::ml
