// Папка модели NLLB в настоящем виде (model.bin описания Transformer,
// config.json, shared_vocabulary.json) из весов, которые даёт вызывающий:
// случайных или обученных в тесте. Без LibTorch.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "model_writer.h"

namespace lad::testy {

struct NllbRazmery {
    std::int64_t d = 32;
    std::int64_t heads = 2;
    std::int64_t ffn = 64;
    std::int64_t enc_layers = 2;
    std::int64_t dec_layers = 2;
    std::int64_t positions = 300;
};

using Forma = std::vector<std::int64_t>;

// Все обучаемые тензоры модели с формами; вложения — одни на всё.
inline std::vector<std::pair<std::string, Forma>> nllb_tenzory(const NllbRazmery& r, std::int64_t vocab) {
    std::vector<std::pair<std::string, Forma>> t;
    const auto d = r.d, f = r.ffn;
    auto ln = [&](const std::string& p) {
        t.push_back({p + "/gamma", {d}});
        t.push_back({p + "/beta", {d}});
    };
    auto lin = [&](const std::string& p, std::int64_t out, std::int64_t in) {
        t.push_back({p + "/weight", {out, in}});
        t.push_back({p + "/bias", {out}});
    };
    t.push_back({"decoder/embeddings/weight", {vocab, d}});
    for (std::int64_t i = 0; i < r.enc_layers; ++i) {
        std::string p = "encoder/layer_" + std::to_string(i);
        ln(p + "/self_attention/layer_norm");
        lin(p + "/self_attention/linear_0", 3 * d, d);
        lin(p + "/self_attention/linear_1", d, d);
        ln(p + "/ffn/layer_norm");
        lin(p + "/ffn/linear_0", f, d);
        lin(p + "/ffn/linear_1", d, f);
    }
    ln("encoder/layer_norm");
    for (std::int64_t i = 0; i < r.dec_layers; ++i) {
        std::string p = "decoder/layer_" + std::to_string(i);
        ln(p + "/self_attention/layer_norm");
        lin(p + "/self_attention/linear_0", 3 * d, d);
        lin(p + "/self_attention/linear_1", d, d);
        ln(p + "/attention/layer_norm");
        lin(p + "/attention/linear_0", d, d);
        lin(p + "/attention/linear_1", 2 * d, d);
        lin(p + "/attention/linear_2", d, d);
        ln(p + "/ffn/layer_norm");
        lin(p + "/ffn/linear_0", f, d);
        lin(p + "/ffn/linear_1", d, f);
    }
    ln("decoder/layer_norm");
    return t;
}

// Синусоидальные положения: половина синусов, половина косинусов.
inline std::vector<float> sinusoidy(std::int64_t n, std::int64_t d) {
    std::vector<float> out(n * d);
    const std::int64_t half = d / 2;
    const double step = std::log(10000.0) / double(std::max<std::int64_t>(half - 1, 1));
    for (std::int64_t p = 0; p < n; ++p)
        for (std::int64_t i = 0; i < half; ++i) {
            double a = double(p) * std::exp(-step * double(i));
            out[p * d + i] = float(std::sin(a));
            out[p * d + half + i] = float(std::cos(a));
        }
    return out;
}

using Vesa = std::function<std::vector<float>(const std::string& name, const Forma& shape)>;

// Случайные веса с разумным разбросом (нормировки — единицы и нули).
inline Vesa sluchaynye_vesa(std::uint64_t seed) {
    auto gen = std::make_shared<std::mt19937_64>(seed);
    return [gen](const std::string& name, const Forma& shape) {
        std::int64_t n = 1;
        for (auto s : shape) n *= s;
        std::vector<float> v(n);
        bool gamma = name.size() >= 5 && name.compare(name.size() - 5, 5, "gamma") == 0;
        bool beta = name.size() >= 4 && name.compare(name.size() - 4, 4, "beta") == 0;
        bool bias = name.size() >= 4 && name.compare(name.size() - 4, 4, "bias") == 0;
        if (gamma || beta) {
            std::fill(v.begin(), v.end(), gamma ? 1.0f : 0.0f);
            return v;
        }
        double a = bias ? 0.02 : std::sqrt(3.0 / double(shape.back()));
        if (name.find("embeddings") != std::string::npos)
            a = std::sqrt(3.0) / std::sqrt(double(shape.back()));
        // Быстрый равномерный датчик: для модели в 600 млн весов нормальный медленен.
        std::uint64_t s = (*gen)();
        for (auto& x : v) {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            x = float((double(s >> 11) * (1.0 / 9007199254740992.0) * 2.0 - 1.0) * a);
        }
        return v;
    };
}

// Пишет папку модели. half — все числа во float16, как в раздаваемых моделях
// (в формате нет выравнивания: float32 оказывается по нечётным адресам);
// int8 — веса слоёв квантованы, как это делает конвертер.
inline void napisat_nllb(const std::filesystem::path& dir, const NllbRazmery& r,
                         const std::vector<std::string>& vocab, const Vesa& vesa, bool half = false,
                         const std::optional<lad::testing::Kvantovanie>& int8 = std::nullopt) {
    std::filesystem::create_directories(dir);
    lad::testing::ModelBinWriter w;
    auto tenzor = [&](const std::string& name, const std::vector<std::int64_t>& shape, std::vector<float> v) {
        std::vector<std::uint32_t> s(shape.begin(), shape.end());
        if (half)
            w.add_f16(name, std::move(s), v);
        else
            w.add_f32(name, std::move(s), std::move(v));
    };
    for (const auto& [name, shape] : nllb_tenzory(r, std::int64_t(vocab.size())))
        tenzor(name, shape, vesa(name, shape));
    w.alias("encoder/embeddings_0/weight", "decoder/embeddings/weight");
    w.alias("decoder/projection/weight", "decoder/embeddings/weight");
    auto pos = sinusoidy(r.positions, r.d);
    tenzor("encoder/position_encodings/encodings", {r.positions, r.d}, pos);
    tenzor("decoder/position_encodings/encodings", {r.positions, r.d}, pos);
    for (const char* side : {"encoder", "decoder"}) {
        std::string s(side);
        w.add_scalar_i16(s + "/num_heads", std::int16_t(r.heads));
        w.add_scalar_i8(s + "/pre_norm", 1);
        w.add_scalar_i8(s + "/activation", 0);
        w.add_scalar_i8(s + "/scale_embeddings", 1);
    }
    w.add_scalar_i16("decoder/alignment_layer", -1);
    w.add_scalar_i16("decoder/alignment_heads", 1);
    if (int8) w.quantize(*int8);
    w.write(dir / "model.bin", "TransformerSpec");

    std::ofstream c(dir / "config.json");
    c << "{\n  \"add_source_bos\": false,\n  \"add_source_eos\": false,\n  \"bos_token\": \"<s>\",\n"
         "  \"decoder_start_token\": \"</s>\",\n  \"eos_token\": \"</s>\",\n  \"layer_norm_epsilon\": null,\n"
         "  \"multi_query_attention\": false,\n  \"unk_token\": \"<unk>\"\n}\n";
    std::ofstream v(dir / "shared_vocabulary.json");
    v << "[";
    for (size_t i = 0; i < vocab.size(); ++i) {
        v << (i ? ", " : "") << "\"";
        for (char ch : vocab[i]) {
            if (ch == '"' || ch == '\\') v << '\\';
            v << ch;
        }
        v << "\"";
    }
    v << "]\n";
}

// Словарь как у NLLB: служебные, куски, коды языков.
inline std::vector<std::string> nllb_slovar(const std::vector<std::string>& kuski,
                                            const std::vector<std::string>& kody) {
    std::vector<std::string> v{"<s>", "<pad>", "</s>", "<unk>"};
    v.insert(v.end(), kuski.begin(), kuski.end());
    v.insert(v.end(), kody.begin(), kody.end());
    return v;
}

// Модель в размерах NLLB-200 600M на случайных весах (float16 на диске,
// ~1,2 ГБ) — для замеров.
inline void napisat_nllb_600m(const std::filesystem::path& dir) {
    NllbRazmery r;
    r.d = 1024;
    r.heads = 16;
    r.ffn = 4096;
    r.enc_layers = 12;
    r.dec_layers = 12;
    r.positions = 1024;
    std::vector<std::string> kuski;
    const int V = 256206;
    for (int i = 0; i < V - 4 - 2; ++i) kuski.push_back("▁k" + std::to_string(i));
    napisat_nllb(dir, r, nllb_slovar(kuski, {"eng_Latn", "rus_Cyrl"}), sluchaynye_vesa(11), true);
}

}  // namespace lad::testy
