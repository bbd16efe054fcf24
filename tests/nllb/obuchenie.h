// Маленькая NLLB, обученная прямо в проверке (LibTorch, градиенты, одно
// зерно, один поток) на парах фраз, с токенизатором SentencePiece, обученным
// здесь же; обе записаны в настоящих форматах модели программы.
#pragma once

#include <torch/torch.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "nllb/nllb_pisatel.h"
#include "translator/spm.h"

namespace lad::testy {

using torch::Tensor;

struct Uchitel {
    NllbRazmery r;
    std::int64_t V = 0;
    std::map<std::string, Tensor> p;
    Tensor pos;

    Uchitel(const NllbRazmery& razm, std::int64_t vocab) : r(razm), V(vocab) {
        torch::manual_seed(1);
        for (const auto& [name, shape] : nllb_tenzory(r, V)) {
            Tensor t;
            auto hvost = [&](const char* h) {
                return name.size() >= std::strlen(h) &&
                       name.compare(name.size() - std::strlen(h), std::string::npos, h) == 0;
            };
            if (hvost("gamma"))
                t = torch::ones(shape);
            else if (hvost("beta") || hvost("bias"))
                t = torch::zeros(shape);
            else
                t = torch::randn(shape) * (1.0 / std::sqrt(double(shape.back())));
            p[name] = t.requires_grad_(true);
        }
        auto s = sinusoidy(r.positions, r.d);
        pos = torch::from_blob(s.data(), {r.positions, r.d}, torch::kFloat32).clone();
    }

    Tensor ln(const Tensor& x, const std::string& pr) {
        return torch::layer_norm(x, {r.d}, p[pr + "/gamma"], p[pr + "/beta"], 1e-5);
    }
    Tensor lin(const Tensor& x, const std::string& pr) {
        return torch::nn::functional::linear(x, p[pr + "/weight"], p[pr + "/bias"]);
    }
    Tensor golovy(const Tensor& x) {
        return x.view({x.size(0), x.size(1), r.heads, r.d / r.heads}).transpose(1, 2);
    }
    Tensor vnimanie(const Tensor& q, const Tensor& k, const Tensor& v, const Tensor& mask) {
        auto s = torch::matmul(golovy(q) / std::sqrt(double(r.d / r.heads)), golovy(k).transpose(-2, -1));
        if (mask.defined()) s = s + mask;
        auto o = torch::matmul(torch::softmax(s, -1), golovy(v));
        return o.transpose(1, 2).reshape({q.size(0), q.size(1), r.d});
    }
    Tensor vlozhit(const Tensor& ids) {
        auto e = p["decoder/embeddings/weight"]
                     .index_select(0, ids.reshape({-1}))
                     .view({ids.size(0), ids.size(1), r.d});
        return e * std::sqrt(double(r.d)) + pos.slice(0, 0, ids.size(1)).unsqueeze(0);
    }

    // Логиты [N, T, V] для пачки: src [N,S], dec_in [N,T], маска заполнения источника [N,1,1,S].
    Tensor forward(const Tensor& src, const Tensor& smask, const Tensor& dec_in) {
        auto x = vlozhit(src);
        for (int i = 0; i < r.enc_layers; ++i) {
            std::string pr = "encoder/layer_" + std::to_string(i);
            auto h = ln(x, pr + "/self_attention/layer_norm");
            auto qkv = lin(h, pr + "/self_attention/linear_0").chunk(3, -1);
            x = x + lin(vnimanie(qkv[0], qkv[1], qkv[2], smask), pr + "/self_attention/linear_1");
            h = ln(x, pr + "/ffn/layer_norm");
            x = x + lin(torch::relu(lin(h, pr + "/ffn/linear_0")), pr + "/ffn/linear_1");
        }
        auto mem = ln(x, "encoder/layer_norm");
        const auto T = dec_in.size(1);
        auto causal = torch::triu(torch::full({T, T}, -INFINITY), 1);
        auto y = vlozhit(dec_in);
        for (int i = 0; i < r.dec_layers; ++i) {
            std::string pr = "decoder/layer_" + std::to_string(i);
            auto h = ln(y, pr + "/self_attention/layer_norm");
            auto qkv = lin(h, pr + "/self_attention/linear_0").chunk(3, -1);
            y = y + lin(vnimanie(qkv[0], qkv[1], qkv[2], causal), pr + "/self_attention/linear_1");
            h = ln(y, pr + "/attention/layer_norm");
            auto q = lin(h, pr + "/attention/linear_0");
            auto kv = lin(mem, pr + "/attention/linear_1").chunk(2, -1);
            y = y + lin(vnimanie(q, kv[0], kv[1], smask), pr + "/attention/linear_2");
            h = ln(y, pr + "/ffn/layer_norm");
            y = y + lin(torch::relu(lin(h, pr + "/ffn/linear_0")), pr + "/ffn/linear_1");
        }
        y = ln(y, "decoder/layer_norm");
        return torch::matmul(y, p["decoder/embeddings/weight"].t());
    }
};

struct ItogObucheniya {
    double poteri = 0;
    int shagov = 0;
};

// Учит модель переводить пары (русский, английский) в обе стороны и
// записывает её в папку dir.
inline ItogObucheniya nauchit_nllb(const std::filesystem::path& dir,
                                   const std::vector<std::pair<std::string, std::string>>& pary) {
    ItogObucheniya itog;
    std::filesystem::create_directories(dir);
    std::vector<std::string> korpus;
    for (const auto& [ru, en] : pary) {
        korpus.push_back(ru);
        korpus.push_back(en);
    }
    auto spm = spm_nauchit(korpus, {{"vocab_size", "200"},
                                    {"model_type", "unigram"},
                                    {"character_coverage", "1.0"},
                                    {"hard_vocab_limit", "false"},
                                    {"num_threads", "1"},
                                    {"seed_sentencepiece_size", "10000"},
                                    {"minloglevel", "2"}});
    {
        std::ofstream f(dir / "sentencepiece.bpe.model", std::ios::binary);
        f << spm;
    }
    auto tok = Tokenizator::iz_baytov(spm);

    // Словарь: служебные, все куски фраз, коды языков.
    std::vector<std::string> kuski;
    std::map<std::string, int> est;
    for (const auto& s : korpus)
        for (const auto& k : tok->encode(s))
            if (!est.count(k)) {
                est[k] = 1;
                kuski.push_back(k);
            }
    auto slovar = nllb_slovar(kuski, {"eng_Latn", "rus_Cyrl"});
    std::map<std::string, std::int64_t> id;
    for (size_t i = 0; i < slovar.size(); ++i) id[slovar[i]] = std::int64_t(i);

    // Обе стороны: русский → английский и обратно.
    std::vector<std::vector<std::int64_t>> src, tgt;
    for (const auto& [ru, en] : pary)
        for (int dir = 0; dir < 2; ++dir) {
            const std::string& a = dir ? en : ru;
            const std::string& b = dir ? ru : en;
            std::vector<std::int64_t> s{id[dir ? "eng_Latn" : "rus_Cyrl"]};
            for (const auto& k : tok->encode(a)) s.push_back(id[k]);
            s.push_back(id["</s>"]);
            std::vector<std::int64_t> t{id[dir ? "rus_Cyrl" : "eng_Latn"]};
            for (const auto& k : tok->encode(b)) t.push_back(id[k]);
            t.push_back(id["</s>"]);
            src.push_back(s);
            tgt.push_back(t);
        }
    const std::int64_t N = src.size();
    std::int64_t S = 0, T = 0;
    for (size_t i = 0; i < src.size(); ++i) {
        S = std::max<std::int64_t>(S, src[i].size());
        T = std::max<std::int64_t>(T, tgt[i].size());
    }
    auto s_ids = torch::full({N, S}, id["<pad>"], torch::kLong);
    auto smask = torch::zeros({N, 1, 1, S});
    auto d_in = torch::full({N, T}, id["<pad>"], torch::kLong);
    auto d_out = torch::full({N, T}, -100, torch::kLong);
    for (std::int64_t i = 0; i < N; ++i) {
        auto n = std::int64_t(src[i].size());
        s_ids[i].slice(0, 0, n).copy_(torch::tensor(src[i]));
        if (n < S) smask[i].slice(2, n, S).fill_(-INFINITY);
        std::vector<std::int64_t> vhod{id["</s>"]};  // начало декодера, как в config.json
        vhod.insert(vhod.end(), tgt[i].begin(), tgt[i].end() - 1);
        d_in[i].slice(0, 0, vhod.size()).copy_(torch::tensor(vhod));
        d_out[i].slice(0, 0, tgt[i].size()).copy_(torch::tensor(tgt[i]));
    }

    NllbRazmery r;
    r.d = 64;
    r.heads = 4;
    r.ffn = 128;
    r.enc_layers = 2;
    r.dec_layers = 2;
    r.positions = 128;
    Uchitel u(r, std::int64_t(slovar.size()));
    std::vector<Tensor> params;
    for (auto& [_, t] : u.p) params.push_back(t);
    torch::optim::Adam opt(params, torch::optim::AdamOptions(3e-3));
    double loss_v = 0;
    for (int step = 0; step < 400; ++step) {
        opt.zero_grad();
        auto logits = u.forward(s_ids, smask, d_in);
        auto loss = torch::nn::functional::cross_entropy(
            logits.reshape({-1, logits.size(-1)}), d_out.reshape({-1}),
            torch::nn::functional::CrossEntropyFuncOptions().ignore_index(-100));
        loss.backward();
        opt.step();
        loss_v = loss.item<double>();
        itog.shagov = step + 1;
        if (loss_v < 0.01) break;
    }
    itog.poteri = loss_v;

    napisat_nllb(
        dir, r, slovar,
        [&](const std::string& name, const Forma& shape) {
            auto t = u.p.at(name).detach().contiguous();
            if (t.sizes().vec() != shape) throw std::runtime_error("форма не та: " + name);
            return std::vector<float>(t.data_ptr<float>(), t.data_ptr<float>() + t.numel());
        },
        true);
    return itog;
}

}  // namespace lad::testy
