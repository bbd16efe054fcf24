#include "model_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "ml/model_bin.h"

namespace lad::testing {

namespace {

void put32(std::vector<std::uint8_t>& o, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(std::uint8_t(v >> (8 * i)));
}
void put16(std::vector<std::uint8_t>& o, std::uint16_t v) {
    o.push_back(std::uint8_t(v));
    o.push_back(std::uint8_t(v >> 8));
}
void put_str(std::vector<std::uint8_t>& o, const std::string& s) {
    put16(o, std::uint16_t(s.size() + 1));
    o.insert(o.end(), s.begin(), s.end());
    o.push_back(0);
}

std::uint16_t to_half(float f) {
    std::uint32_t x;
    std::memcpy(&x, &f, 4);
    std::uint32_t sign = (x >> 16) & 0x8000;
    int exp = int((x >> 23) & 0xff) - 127 + 15;
    std::uint32_t man = x & 0x7fffff;
    if (exp <= 0) return std::uint16_t(sign);
    if (exp >= 31) return std::uint16_t(sign | 0x7c00);
    return std::uint16_t(sign | (exp << 10) | ((man + 0x1000) >> 13));
}

float from_half(std::uint16_t h) {
    // Через числа без особых случаев: веса моделей конечны.
    const std::uint32_t sign = std::uint32_t(h & 0x8000) << 16;
    const int exp = (h >> 10) & 0x1f;
    const std::uint32_t man = h & 0x3ff;
    float f = exp == 0 ? std::ldexp(float(man), -24) : std::ldexp(float(man | 0x400), exp - 25);
    return sign ? -f : f;
}

// Быстрый генератор: равномерно в [-1, 1).
struct Rng {
    std::uint64_t s;
    float next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return float((s >> 11) * (1.0 / 9007199254740992.0) * 2.0 - 1.0);
    }
};

}  // namespace

void ModelBinWriter::add_f32(const std::string& name, std::vector<std::uint32_t> shape,
                             std::vector<float> data) {
    std::vector<std::uint8_t> b(data.size() * 4);
    std::memcpy(b.data(), data.data(), b.size());
    vars_[name] = {std::move(shape), 0, std::move(b)};
}

void ModelBinWriter::add_f16(const std::string& name, std::vector<std::uint32_t> shape,
                             const std::vector<float>& data) {
    std::vector<std::uint8_t> b;
    b.reserve(data.size() * 2);
    for (float f : data) put16(b, to_half(f));
    vars_[name] = {std::move(shape), 4, std::move(b)};
}

void ModelBinWriter::add_i8(const std::string& name, std::vector<std::uint32_t> shape,
                            std::vector<std::int8_t> data) {
    std::vector<std::uint8_t> b(data.begin(), data.end());
    vars_[name] = {std::move(shape), 1, std::move(b)};
}

void ModelBinWriter::add_scalar_i8(const std::string& name, std::int8_t v) {
    vars_[name] = {{}, 1, {std::uint8_t(v)}};
}

void ModelBinWriter::add_scalar_i16(const std::string& name, std::int16_t v) {
    vars_[name] = {{}, 2, {std::uint8_t(v), std::uint8_t(std::uint16_t(v) >> 8)}};
}

void ModelBinWriter::add_raw(const std::string& name, std::vector<std::uint32_t> shape, std::uint8_t dtype,
                             std::vector<std::uint8_t> bytes) {
    vars_[name] = {std::move(shape), dtype, std::move(bytes)};
}

void ModelBinWriter::alias(const std::string& a, const std::string& t) {
    aliases_.emplace_back(a, t);
}

std::vector<std::uint8_t> ModelBinWriter::bytes(const std::string& imya_vida, std::uint32_t version,
                                                std::uint32_t revision) const {
    std::vector<std::uint8_t> o;
    put32(o, version);
    if (version >= 2) {
        put_str(o, imya_vida);
        put32(o, revision);
    }
    put32(o, std::uint32_t(vars_.size()));
    for (const auto& [name, v] : vars_) {
        put_str(o, name);
        o.push_back(std::uint8_t(v.shape.size()));
        for (auto d : v.shape) put32(o, d);
        if (version >= 4) {
            o.push_back(v.dtype);
            put32(o, std::uint32_t(v.bytes.size()));
        } else {
            const std::uint8_t width = v.dtype == 0 ? 4 : v.dtype == 2 ? 2 : 1;
            o.push_back(width);
            put32(o, std::uint32_t(v.bytes.size() / width));
        }
        o.insert(o.end(), v.bytes.begin(), v.bytes.end());
    }
    if (version >= 3) {
        put32(o, std::uint32_t(aliases_.size()));
        for (const auto& [a, t] : aliases_) {
            put_str(o, a);
            put_str(o, t);
        }
    }
    return o;
}

void ModelBinWriter::quantize(const Kvantovanie& k) {
    auto floats = [](const Var& v) {
        std::vector<float> f(v.bytes.size() / (v.dtype == 0 ? 4 : 2));
        for (std::size_t i = 0; i < f.size(); ++i) {
            if (v.dtype == 0) {
                std::memcpy(&f[i], &v.bytes[4 * i], 4);
            } else {
                std::uint16_t h = std::uint16_t(v.bytes[2 * i] | (v.bytes[2 * i + 1] << 8));
                f[i] = from_half(h);
            }
        }
        return f;
    };
    auto put_floats = [&](const std::string& name, std::vector<std::uint32_t> shape, std::vector<float> f,
                          bool half) {
        if (half)
            add_f16(name, std::move(shape), f);
        else
            add_f32(name, std::move(shape), std::move(f));
    };
    std::vector<std::string> names, quantized;
    for (const auto& kv : vars_) names.push_back(kv.first);
    for (const auto& name : names) {
        Var v = std::move(vars_[name]);
        const bool is_float = v.dtype == 0 || v.dtype == 4;
        const bool weight = name.size() >= 6 && name.compare(name.size() - 6, 6, "weight") == 0;
        if (!is_float || v.shape.empty() || !weight || v.shape.size() != 2) {
            if (is_float && !v.shape.empty() && k.rest_f16 && v.dtype == 0)
                add_f16(name, v.shape, floats(v));
            else
                vars_[name] = std::move(v);
            continue;
        }
        auto f = floats(v);
        const std::uint32_t rows = v.shape[0], cols = v.shape[1];
        if (k.int16) {
            float amax = 0;
            for (float x : f) amax = std::max(amax, std::fabs(x));
            const float scale = amax > 0 ? 1024.0f / amax : 1.0f;
            std::vector<std::uint8_t> b;
            for (float x : f) {
                long q = std::clamp(std::lround(x * scale), -32768L, 32767L);
                b.push_back(std::uint8_t(q));
                b.push_back(std::uint8_t(std::uint16_t(q) >> 8));
            }
            vars_[name] = {v.shape, 2, std::move(b)};
            put_floats(name + "_scale", {}, {scale}, k.scale_f16);
        } else {
            std::vector<std::int8_t> q(f.size());
            std::vector<float> scale(rows);
            for (std::uint32_t r = 0; r < rows; ++r) {
                float amax = 0;
                for (std::uint32_t c = 0; c < cols; ++c)
                    amax = std::max(amax, std::fabs(f[std::size_t(r) * cols + c]));
                scale[r] = amax > 0 ? 127.0f / amax : 1.0f;
                for (std::uint32_t c = 0; c < cols; ++c)
                    q[std::size_t(r) * cols + c] =
                        std::int8_t(std::lround(f[std::size_t(r) * cols + c] * scale[r]));
            }
            add_i8(name, v.shape, std::move(q));
            put_floats(name + "_scale", {rows}, std::move(scale), k.scale_f16);
        }
        quantized.push_back(name);
    }
    if (k.svodka == Svodka::POSLE_KVANTOVANIYA) {
        const auto old = aliases_;
        for (const auto& [a, t] : old)
            if (std::find(quantized.begin(), quantized.end(), t) != quantized.end())
                alias(a + "_scale", t + "_scale");
    }
}

void ModelBinWriter::add_all_from(const std::filesystem::path& model_bin) {
    auto m = lad::ml::ModelBin::open(model_bin);
    for (const auto& name : m->names()) {
        const auto& v = m->at(name);
        add_raw(name, std::vector<std::uint32_t>(v.shape.begin(), v.shape.end()), std::uint8_t(v.dtype),
                std::vector<std::uint8_t>(v.data, v.data + v.nbytes));
    }
    for (const auto& [a, t] : m->aliases()) alias(a, t);
}

void quantize_folder(const std::filesystem::path& from, const std::filesystem::path& to,
                     const Kvantovanie& k) {
    std::filesystem::create_directories(to);
    for (const auto& e : std::filesystem::directory_iterator(from))
        if (e.is_regular_file() && e.path().filename() != "model.bin")
            std::filesystem::copy_file(e.path(), to / e.path().filename(),
                                       std::filesystem::copy_options::overwrite_existing);
    ModelBinWriter w;
    w.add_all_from(from / "model.bin");
    w.quantize(k);
    auto vid = lad::ml::ModelBin::open(from / "model.bin")->vid_modeli();
    w.write(to / "model.bin", vid);
}

void ModelBinWriter::write(const std::filesystem::path& path, const std::string& imya_vida) const {
    // Пишем по частям: большие модели не копируются в память второй раз.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    auto out = [&](const std::vector<std::uint8_t>& b) {
        f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    };
    std::vector<std::uint8_t> h;
    put32(h, 6);
    put_str(h, imya_vida);
    put32(h, 1);
    put32(h, std::uint32_t(vars_.size()));
    out(h);
    for (const auto& [name, v] : vars_) {
        h.clear();
        put_str(h, name);
        h.push_back(std::uint8_t(v.shape.size()));
        for (auto d : v.shape) put32(h, d);
        h.push_back(v.dtype);
        put32(h, std::uint32_t(v.bytes.size()));
        out(h);
        out(v.bytes);
    }
    h.clear();
    put32(h, std::uint32_t(aliases_.size()));
    for (const auto& [a, t] : aliases_) {
        put_str(h, a);
        put_str(h, t);
    }
    out(h);
    if (!f) throw std::runtime_error("не записывается " + path.string());
}

void write_random_whisper(const std::filesystem::path& dir, const WhisperShape& s, bool int8,
                          std::uint64_t seed, const std::filesystem::path& tokenizer_from,
                          const Kvantovanie& k) {
    std::filesystem::create_directories(dir);
    ModelBinWriter w;
    Rng rng{seed * 2654435761u + 88172645463325252ull};
    const std::uint32_t d = s.d_model, ff = 4 * s.d_model;
    auto uni = [&](std::size_t n, float scale) {
        std::vector<float> v(n);
        for (auto& x : v) x = rng.next() * scale;
        return v;
    };
    auto linear = [&](const std::string& p, std::uint32_t out, std::uint32_t in, bool bias) {
        float sc = 1.0f / std::sqrt(float(in)) * 1.7f;
        w.add_f32(p + "/weight", {out, in}, uni(std::size_t(out) * in, sc));
        if (bias) w.add_f32(p + "/bias", {out}, uni(out, 0.02f));
    };
    auto norm = [&](const std::string& p) {
        std::vector<float> g(d), b(d);
        for (std::uint32_t i = 0; i < d; ++i) {
            g[i] = 1.0f + 0.1f * rng.next();
            b[i] = 0.05f * rng.next();
        }
        w.add_f32(p + "/gamma", {d}, std::move(g));
        w.add_f32(p + "/beta", {d}, std::move(b));
    };
    w.add_f32("encoder/conv1/weight", {d, std::uint32_t(s.n_mels), 3},
              uni(std::size_t(d) * s.n_mels * 3, 0.1f));
    w.add_f32("encoder/conv1/bias", {d}, uni(d, 0.02f));
    w.add_f32("encoder/conv2/weight", {d, d, 3}, uni(std::size_t(d) * d * 3, 1.0f / std::sqrt(3.0f * d)));
    w.add_f32("encoder/conv2/bias", {d}, uni(d, 0.02f));
    {
        // Синусоидальная таблица положений кодировщика.
        std::vector<float> pe(std::size_t(1500) * d);
        const int half = int(d / 2);
        const double step = std::log(10000.0) / (half - 1);
        for (int t = 0; t < 1500; ++t)
            for (int i = 0; i < half; ++i) {
                double a = t * std::exp(-step * i);
                pe[std::size_t(t) * d + i] = float(std::sin(a));
                pe[std::size_t(t) * d + half + i] = float(std::cos(a));
            }
        w.add_f32("encoder/position_encodings/encodings", {1500, d}, std::move(pe));
    }
    w.add_scalar_i16("encoder/num_heads", std::int16_t(s.heads));
    for (int l = 0; l < s.encoder_layers; ++l) {
        const std::string p = "encoder/layer_" + std::to_string(l);
        norm(p + "/self_attention/layer_norm");
        linear(p + "/self_attention/linear_0", 3 * d, d, true);
        linear(p + "/self_attention/linear_1", d, d, true);
        norm(p + "/ffn/layer_norm");
        linear(p + "/ffn/linear_0", ff, d, true);
        linear(p + "/ffn/linear_1", d, ff, true);
    }
    norm("encoder/layer_norm");
    w.add_f32("decoder/embeddings/weight", {std::uint32_t(s.vocab), d}, uni(std::size_t(s.vocab) * d, 0.5f));
    w.add_f32("decoder/position_encodings/encodings", {std::uint32_t(s.text_ctx), d},
              uni(std::size_t(s.text_ctx) * d, 0.1f));
    w.add_scalar_i16("decoder/num_heads", std::int16_t(s.heads));
    w.add_scalar_i8("decoder/activation", 3);
    w.add_scalar_i8("decoder/pre_norm", 1);
    w.add_scalar_i8("decoder/scale_embeddings", 0);
    for (int l = 0; l < s.decoder_layers; ++l) {
        const std::string p = "decoder/layer_" + std::to_string(l);
        norm(p + "/self_attention/layer_norm");
        linear(p + "/self_attention/linear_0", 3 * d, d, true);
        linear(p + "/self_attention/linear_1", d, d, true);
        norm(p + "/attention/layer_norm");
        linear(p + "/attention/linear_0", d, d, true);
        linear(p + "/attention/linear_1", 2 * d, d, true);
        linear(p + "/attention/linear_2", d, d, true);
        norm(p + "/ffn/layer_norm");
        linear(p + "/ffn/linear_0", ff, d, true);
        linear(p + "/ffn/linear_1", d, ff, true);
    }
    norm("decoder/layer_norm");
    w.alias("decoder/projection/weight", "decoder/embeddings/weight");
    if (int8) w.quantize(k);
    w.write(dir / "model.bin");
    std::filesystem::copy_file(tokenizer_from / "tokenizer.json", dir / "tokenizer.json",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(tokenizer_from / "config.json", dir / "config.json",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace lad::testing
