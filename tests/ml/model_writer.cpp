#include "model_writer.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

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
    put_str(o, imya_vida);
    put32(o, revision);
    put32(o, std::uint32_t(vars_.size()));
    for (const auto& [name, v] : vars_) {
        put_str(o, name);
        o.push_back(std::uint8_t(v.shape.size()));
        for (auto d : v.shape) put32(o, d);
        o.push_back(v.dtype);
        put32(o, std::uint32_t(v.bytes.size()));
        o.insert(o.end(), v.bytes.begin(), v.bytes.end());
    }
    put32(o, std::uint32_t(aliases_.size()));
    for (const auto& [a, t] : aliases_) {
        put_str(o, a);
        put_str(o, t);
    }
    return o;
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
                          std::uint64_t seed, const std::filesystem::path& tokenizer_from) {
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
        auto wv = uni(std::size_t(out) * in, sc);
        if (int8) {
            std::vector<std::int8_t> q(wv.size());
            std::vector<float> scale(out);
            for (std::uint32_t r = 0; r < out; ++r) {
                float amax = 1e-8f;
                for (std::uint32_t c = 0; c < in; ++c)
                    amax = std::max(amax, std::fabs(wv[std::size_t(r) * in + c]));
                scale[r] = 127.0f / amax;
                for (std::uint32_t c = 0; c < in; ++c)
                    q[std::size_t(r) * in + c] =
                        std::int8_t(std::lround(wv[std::size_t(r) * in + c] * scale[r]));
            }
            w.add_i8(p + "/weight", {out, in}, std::move(q));
            w.add_f32(p + "/weight_scale", {out}, std::move(scale));
        } else {
            w.add_f32(p + "/weight", {out, in}, std::move(wv));
        }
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
    w.write(dir / "model.bin");
    std::filesystem::copy_file(tokenizer_from / "tokenizer.json", dir / "tokenizer.json",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(tokenizer_from / "config.json", dir / "config.json",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace lad::testing
