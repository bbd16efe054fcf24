// NLLB-200 на слоях исполнителя: кодировщик и декодировщик Transformer с
// нормировкой перед слоями, синусоидальными положениями, общими вложениями и
// выходной проекцией, связанной с вложениями. Размеры берутся из файла.
#include "ml/nllb.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numeric>
#include <stdexcept>
#include <unordered_map>

#include "core/fayly.h"
#include "ml/beam.h"
#include "ml/bpe.h"
#include "ml/layers.h"
#include "ml/search.h"

namespace lad::ml {

namespace fs = std::filesystem;

namespace {

struct EncLayer {
    LayerNorm ln_sa, ln_ff;
    MultiHeadAttention sa;
    FeedForward ff;
};

struct DecLayer {
    LayerNorm ln_sa, ln_ca, ln_ff;
    MultiHeadAttention sa, ca;
    FeedForward ff;
};

// JSON из файла; испорченный — ошибка с именем файла по-русски.
nlohmann::json json_iz_fayla(const fs::path& p) {
    auto j = nlohmann::json::parse(read_file(p), nullptr, false);
    if (j.is_discarded()) throw std::runtime_error(p.string() + ": испорченный JSON");
    return j;
}

std::vector<std::string> slovar(const fs::path& dir) {
    for (const char* imya : {"shared_vocabulary", "target_vocabulary", "vocabulary"}) {
        for (const char* rasshirenie : {".json", ".txt"}) {
            fs::path f = dir / (std::string(imya) + rasshirenie);
            std::error_code ec;
            if (fs::is_regular_file(f, ec)) return read_vocabulary(f);
        }
    }
    throw std::runtime_error("в папке модели нет словаря (shared_vocabulary.json или .txt)");
}

// Вложения: float32 или int8 с масштабом по строкам.
torch::Tensor vlozheniya(const Weights& w, const std::string& prefix) {
    auto raw = w.raw(prefix + "/weight");
    if (raw.dim() != 2) throw ModelBinError("в model.bin у " + prefix + "/weight ранг не 2");
    if (raw.scalar_type() == torch::kInt8) {
        auto scale = w.get(prefix + "/weight_scale").reshape({-1});
        if (scale.numel() == 1) scale = scale.expand({raw.size(0)});
        return raw.to(torch::kFloat32) / scale.unsqueeze(1);
    }
    return raw.scalar_type() == torch::kFloat32 ? raw : raw.to(torch::kFloat32);
}

bool flag(const ModelBin& bin, const std::vector<std::string>& imena, bool fallback) {
    for (const auto& n : imena)
        if (bin.has(n)) return bin.get_bool(n, fallback);
    return fallback;
}

}  // namespace

struct NllbModel::Impl {
    std::shared_ptr<const ModelBin> bin;
    std::unique_ptr<Weights> w;
    std::vector<std::string> vocab;
    std::unordered_map<std::string, std::int64_t> index;
    std::int64_t unk = 0, eos = 2, pad = 1, start = 2;
    std::int64_t dim = 0;
    double enc_scale = 1, dec_scale = 1;
    bool enc_pre = true, dec_pre = true;
    torch::Tensor enc_emb, dec_emb, enc_pos, dec_pos;
    std::vector<EncLayer> enc;
    std::vector<DecLayer> dec;
    LayerNorm enc_ln, dec_ln;
    bool enc_has_ln = false, dec_has_ln = false;
    Linear proj;
    bool int8 = false;

    // Пустая таблица — вложения связаны с квантованным выходным слоем и
    // читаются из него (второй копии в float не держим).
    torch::Tensor vlozhit(const torch::Tensor& table, const torch::Tensor& ids) const {
        return table.defined() ? table.index_select(0, ids) : proj.rows(ids);
    }

    // ---- кодировщик: ids [N, S], маска [N,1,1,S] → память [N, S, d]
    torch::Tensor encode(const torch::Tensor& ids, const torch::Tensor& mask) const {
        const auto S = ids.size(1);
        auto x = vlozhit(enc_emb, ids.reshape({-1})).view({ids.size(0), S, dim}) * enc_scale;
        x = x + enc_pos.slice(0, 0, S).unsqueeze(0);
        for (const auto& l : enc) {
            if (enc_pre) {
                x = x + l.sa.self_forward(l.ln_sa(x), nullptr, false, mask);
                x = x + l.ff.forward(l.ln_ff(x));
            } else {
                x = l.ln_sa(x + l.sa.self_forward(x, nullptr, false, mask));
                x = l.ln_ff(x + l.ff.forward(x));
            }
        }
        return enc_has_ln ? enc_ln(x) : x;
    }

    // ---- декодировщик: токены [N, T] с положения pos0; кэши по слоям
    // (nullptr — без кэша, причинная маска на всю длину). Логиты последнего места [N, V].
    torch::Tensor decode(const torch::Tensor& ids, std::int64_t pos0, std::vector<KVCache>* self_kv,
                         const std::vector<KVCache>& mem_kv, const torch::Tensor& mem_mask) const {
        const auto N = ids.size(0), T = ids.size(1);
        auto x = vlozhit(dec_emb, ids.reshape({-1})).view({N, T, dim}) * dec_scale;
        x = x + dec_pos.slice(0, pos0, pos0 + T).unsqueeze(0);
        for (size_t i = 0; i < dec.size(); ++i) {
            const auto& l = dec[i];
            KVCache* c = self_kv ? &(*self_kv)[i] : nullptr;
            if (dec_pre) {
                x = x + l.sa.self_forward(l.ln_sa(x), c, true);
                x = x + l.ca.cross_forward(l.ln_ca(x), mem_kv[i], mem_mask);
                x = x + l.ff.forward(l.ln_ff(x));
            } else {
                x = l.ln_sa(x + l.sa.self_forward(x, c, true));
                x = l.ln_ca(x + l.ca.cross_forward(x, mem_kv[i], mem_mask));
                x = l.ln_ff(x + l.ff.forward(x));
            }
        }
        x = x.select(1, T - 1);
        if (dec_has_ln) x = dec_ln(x);
        return proj(x);
    }

    std::vector<KVCache> memory_kv(const torch::Tensor& memory) const {
        std::vector<KVCache> kv;
        kv.reserve(dec.size());
        for (const auto& l : dec) kv.push_back(l.ca.memory_kv(memory));
        return kv;
    }

    std::int64_t max_source() const { return enc_pos.size(0); }
    std::int64_t max_target() const { return dec_pos.size(0); }

    std::vector<std::int64_t> obrezat_istochnik(std::vector<std::int64_t> s) const {
        if (s.empty()) s.push_back(eos);
        if (std::int64_t(s.size()) > max_source()) {
            s.resize(max_source());
            s.back() = eos;
        }
        return s;
    }

    // Одна пачка фраз (уже не больше предела пачки).
    std::vector<std::vector<std::int64_t>> pachka(const std::vector<std::vector<std::int64_t>>& src,
                                                  const std::vector<std::int64_t>& prefix,
                                                  const NllbPoisk& o) const {
        const std::int64_t B = src.size();
        std::int64_t S = 0;
        for (const auto& s : src) S = std::max<std::int64_t>(S, s.size());
        auto ids = torch::full({B, S}, pad, torch::kLong);
        auto mask = torch::zeros({B, 1, 1, S});
        for (std::int64_t b = 0; b < B; ++b) {
            auto n = std::int64_t(src[b].size());
            ids[b].slice(0, 0, n).copy_(torch::tensor(src[b], torch::kLong));
            if (n < S) mask[b].slice(2, n, S).fill_(-INFINITY);
        }
        auto memory = encode(ids, mask);
        auto mem_kv = memory_kv(memory);
        torch::Tensor mem_mask = mask;

        std::vector<std::int64_t> nachalo{start};
        nachalo.insert(nachalo.end(), prefix.begin(), prefix.end());
        const std::int64_t P = nachalo.size();
        std::int64_t steps =
            std::min<std::int64_t>(o.max_length - std::int64_t(prefix.size()), max_target() - P);
        if (steps <= 0) return std::vector<std::vector<std::int64_t>>(B, prefix);

        std::vector<KVCache> self_kv(dec.size());
        auto dec_in = torch::tensor(nachalo, torch::kLong).unsqueeze(0).expand({B, P}).contiguous();
        auto first = decode(dec_in, 0, &self_kv, mem_kv, mem_mask);

        SearchCallbacks cb;
        cb.step = [&](const torch::Tensor& tokens, std::int64_t step) {
            return decode(tokens.unsqueeze(1), P + step - 1, &self_kv, mem_kv, mem_mask);
        };
        cb.reorder = [&](const torch::Tensor& origin) {
            for (auto& c : self_kv) c.reorder(origin);
            // Память одинакова у всех лучей одной фразы: переставлять её нужно
            // только при размножении строк в лучи.
            if (mem_kv.empty() || mem_kv[0].k.size(0) != origin.size(0)) {
                for (auto& c : mem_kv) c.reorder(origin);
                mem_mask = mem_mask.index_select(0, origin);
            }
        };
        const int n = o.no_repeat_ngram_size;
        if (n > 0) {
            cb.process = [&prefix, n](torch::Tensor& lp, const std::vector<std::vector<std::int64_t>>& seqs,
                                      std::int64_t) {
                auto* d = lp.data_ptr<float>();
                const auto V = lp.size(1);
                std::vector<std::int64_t> full;
                for (size_t r = 0; r < seqs.size(); ++r) {
                    full = prefix;
                    full.insert(full.end(), seqs[r].begin(), seqs[r].end());
                    const std::int64_t L = full.size();
                    if (L < n - 1 || n < 1) continue;
                    // Запрещаем токен, который повторил бы уже бывшую n-грамму.
                    for (std::int64_t i = 0; i + n - 1 < L; ++i) {
                        bool same = true;
                        for (int k = 0; k < n - 1 && same; ++k) same = full[i + k] == full[L - (n - 1) + k];
                        if (same) {
                            auto t = full[i + n - 1];
                            if (t >= 0 && t < V) d[r * V + t] = -INFINITY;
                        }
                    }
                }
            };
        }
        SearchOptions so;
        so.beam_size = beam_v_predelah(o.beam_size);
        so.max_steps = steps;
        so.end_id = eos;
        so.length_penalty = o.length_penalty;
        so.num_hypotheses = 1;
        std::vector<std::vector<std::int64_t>> out(B);
        if (o.beam_size <= 0) {
            auto h = greedy_search(first, cb, so);
            for (std::int64_t b = 0; b < B; ++b) out[b] = h[b].ids;
        } else {
            auto h = beam_search(first, cb, so);
            for (std::int64_t b = 0; b < B; ++b)
                if (!h[b].empty()) out[b] = h[b][0].ids;
        }
        for (auto& v : out) v.insert(v.begin(), prefix.begin(), prefix.end());
        return out;
    }
};

NllbModel::NllbModel() : p_(std::make_unique<Impl>()) {}
NllbModel::~NllbModel() = default;

int nllb_cuda_device_count() {
    return 0;
}

std::unique_ptr<NllbModel> NllbModel::load(const fs::path& dir, const std::string& device,
                                           const std::string& compute_type) {
    if (device != "cpu") throw std::runtime_error("устройство " + device + " в этой сборке недоступно");
    torch::NoGradGuard ng;
    std::unique_ptr<NllbModel> m(new NllbModel());
    auto& p = *m->p_;
    p.bin = ModelBin::open(dir / "model.bin");
    auto ct = parse_compute_type(compute_type);
    p.int8 = ct == ComputeType::INT8;
    p.w = std::make_unique<Weights>(p.bin, ct);
    const auto& bin = *p.bin;
    const auto& w = *p.w;

    // Настройки папки.
    nlohmann::json cfg = nlohmann::json::object();
    std::error_code ec;
    if (fs::is_regular_file(dir / "config.json", ec)) cfg = json_iz_fayla(dir / "config.json");
    if (!cfg.is_object()) throw std::runtime_error((dir / "config.json").string() + ": не объект JSON");
    auto cfg_str = [&](const char* k, const char* dflt) {
        return cfg.contains(k) && cfg[k].is_string() ? cfg[k].get<std::string>() : std::string(dflt);
    };
    double eps = cfg.contains("layer_norm_epsilon") && cfg["layer_norm_epsilon"].is_number()
                     ? cfg["layer_norm_epsilon"].get<double>()
                     : 1e-5;

    p.vocab = slovar(dir);
    for (std::int64_t i = 0; i < std::int64_t(p.vocab.size()); ++i) p.index.emplace(p.vocab[i], i);
    auto id = [&](const std::string& t, std::int64_t dflt) {
        auto it = p.index.find(t);
        return it == p.index.end() ? dflt : it->second;
    };
    p.unk = id(cfg_str("unk_token", "<unk>"), 0);
    p.eos = id(cfg_str("eos_token", "</s>"), 2);
    p.pad = id("<pad>", 1);
    p.start = id(cfg_str("decoder_start_token", "</s>"), p.eos);

    // Вложения: у кодировщика бывают списком (embeddings_0).
    std::string enc_emb =
        bin.has("encoder/embeddings_0/weight") ? "encoder/embeddings_0" : "encoder/embeddings";
    p.enc_emb = vlozheniya(w, enc_emb);
    if (bin.find(enc_emb + "/weight") == bin.find("decoder/embeddings/weight"))
        p.dec_emb = p.enc_emb;
    else
        p.dec_emb = vlozheniya(w, "decoder/embeddings");
    p.dim = p.enc_emb.size(1);
    if (p.dec_emb.size(1) != p.dim)
        throw ModelBinError("в model.bin ширина вложений кодировщика и декодировщика разная");
    if (p.dec_emb.size(0) != std::int64_t(p.vocab.size()))
        throw std::runtime_error("словарь на " + std::to_string(p.vocab.size()) + " токенов, а вложений " +
                                 std::to_string(p.dec_emb.size(0)));
    double koren = std::sqrt(double(p.dim));
    p.enc_scale =
        flag(bin, {"encoder/scale_embeddings", enc_emb + "/multiply_by_sqrt_depth"}, true) ? koren : 1;
    p.dec_scale = flag(bin, {"decoder/scale_embeddings", "decoder/embeddings/multiply_by_sqrt_depth"}, true)
                      ? koren
                      : 1;

    auto polozheniya = [&](const std::string& imya) {
        if (bin.has(imya)) {
            auto t = w.get(imya);
            if (t.dim() != 2 || t.size(1) != p.dim)
                throw ModelBinError("в model.bin у " + imya + " не та форма");
            return t;
        }
        return sinusoidal_positions(1024, p.dim);
    };
    p.enc_pos = polozheniya("encoder/position_encodings/encodings");
    p.dec_pos = polozheniya("decoder/position_encodings/encodings");

    p.enc_pre = bin.get_bool("encoder/pre_norm", true);
    p.dec_pre = bin.get_bool("decoder/pre_norm", true);
    auto enc_act = activation_from_code(bin.get_int("encoder/activation", 0));
    auto dec_act = activation_from_code(bin.get_int("decoder/activation", 0));
    auto enc_heads = bin.get_int("encoder/num_heads", 16);
    auto dec_heads = bin.get_int("decoder/num_heads", enc_heads);

    for (int i = 0;; ++i) {
        std::string pr = "encoder/layer_" + std::to_string(i);
        if (!bin.has(pr + "/self_attention/linear_0/weight")) break;
        EncLayer l;
        l.ln_sa = LayerNorm(w, pr + "/self_attention/layer_norm", eps);
        l.sa = MultiHeadAttention(w, pr + "/self_attention", enc_heads, true);
        l.ln_ff = LayerNorm(w, pr + "/ffn/layer_norm", eps);
        l.ff = FeedForward(w, pr + "/ffn", enc_act);
        if (l.sa.model_dim() != p.dim) throw ModelBinError("в model.bin у " + pr + " не та ширина");
        p.enc.push_back(std::move(l));
    }
    for (int i = 0;; ++i) {
        std::string pr = "decoder/layer_" + std::to_string(i);
        if (!bin.has(pr + "/self_attention/linear_0/weight")) break;
        DecLayer l;
        l.ln_sa = LayerNorm(w, pr + "/self_attention/layer_norm", eps);
        l.sa = MultiHeadAttention(w, pr + "/self_attention", dec_heads, true);
        l.ln_ca = LayerNorm(w, pr + "/attention/layer_norm", eps);
        l.ca = MultiHeadAttention(w, pr + "/attention", dec_heads, false);
        l.ln_ff = LayerNorm(w, pr + "/ffn/layer_norm", eps);
        l.ff = FeedForward(w, pr + "/ffn", dec_act);
        if (l.sa.model_dim() != p.dim) throw ModelBinError("в model.bin у " + pr + " не та ширина");
        p.dec.push_back(std::move(l));
    }
    if (p.enc.empty() || p.dec.empty())
        throw ModelBinError("в model.bin нет слоёв кодировщика или декодировщика");
    p.enc_has_ln = bin.has("encoder/layer_norm/gamma");
    if (p.enc_has_ln) p.enc_ln = LayerNorm(w, "encoder/layer_norm", eps);
    p.dec_has_ln = bin.has("decoder/layer_norm/gamma");
    if (p.dec_has_ln) p.dec_ln = LayerNorm(w, "decoder/layer_norm", eps);
    // Проекция обычно — псевдоним вложений: берём уже прочитанный тензор, а не
    // вторую копию на гигабайт.
    bool svyazany = false;  // выходной слой — квантованные вложения
    if (bin.find("decoder/projection/weight") == bin.find("decoder/embeddings/weight") &&
        bin.find("decoder/projection/weight_scale") == bin.find("decoder/embeddings/weight_scale")) {
        torch::Tensor bias =
            bin.has("decoder/projection/bias") ? w.get("decoder/projection/bias") : torch::Tensor();
        bool keep = bin.get_bool("decoder/projection/keep_in_float32", false);
        p.proj = Linear(p.dec_emb, bias, p.int8 && !keep);
        svyazany = p.proj.quantized();
    } else {
        p.proj = Linear(w, "decoder/projection");
    }
    if (p.proj.in_features() != p.dim || p.proj.out_features() != std::int64_t(p.vocab.size()))
        throw ModelBinError("в model.bin выходная проекция не совпадает со словарём");
    if (svyazany) {
        if (p.enc_emb.is_same(p.dec_emb)) p.enc_emb = torch::Tensor();
        p.dec_emb = torch::Tensor();
    }
    return m;
}

std::int64_t NllbModel::token_id(const std::string& token) const {
    auto it = p_->index.find(token);
    return it == p_->index.end() ? p_->unk : it->second;
}

std::int64_t NllbModel::language_id(const std::string& code) const {
    // Код языка словаря: «eng_Latn» — три строчные, «_», письмо с заглавной.
    bool vid = code.size() == 8 && code[3] == '_' && code[4] >= 'A' && code[4] <= 'Z';
    for (int i : {0, 1, 2, 5, 6, 7}) vid = vid && code[i] >= 'a' && code[i] <= 'z';
    auto it = p_->index.find(code);
    if (!vid || it == p_->index.end())
        throw std::runtime_error("код языка «" + code + "» этой модели неизвестен (нужен код вида eng_Latn)");
    return it->second;
}

const std::string& NllbModel::token(std::int64_t id) const {
    static const std::string pusto;
    if (id < 0 || id >= std::int64_t(p_->vocab.size())) return pusto;
    return p_->vocab[id];
}

std::int64_t NllbModel::vocab_size() const {
    return p_->vocab.size();
}
bool NllbModel::int8() const {
    return p_->int8;
}

std::vector<std::vector<std::int64_t>> NllbModel::translate_ids(
    const std::vector<std::vector<std::int64_t>>& source, const std::vector<std::int64_t>& prefix,
    const NllbPoisk& opts) const {
    torch::NoGradGuard ng;
    std::vector<std::vector<std::int64_t>> src;
    src.reserve(source.size());
    for (const auto& s : source) src.push_back(p_->obrezat_istochnik(s));
    // Пачки из фраз близкой длины: меньше заполнения.
    std::vector<size_t> order(src.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return src[a].size() < src[b].size(); });
    const size_t per = std::max(1, opts.max_batch_size);
    std::vector<std::vector<std::int64_t>> out(src.size());
    for (size_t b = 0; b < order.size(); b += per) {
        std::vector<std::vector<std::int64_t>> chast;
        for (size_t i = b; i < std::min(order.size(), b + per); ++i) chast.push_back(src[order[i]]);
        auto r = p_->pachka(chast, prefix, opts);
        for (size_t i = 0; i < r.size(); ++i) out[order[b + i]] = std::move(r[i]);
    }
    return out;
}

std::vector<std::vector<std::string>> NllbModel::translate(
    const std::vector<std::vector<std::string>>& source, const std::vector<std::string>& prefix,
    const NllbPoisk& opts) const {
    std::vector<std::vector<std::int64_t>> ids;
    ids.reserve(source.size());
    for (const auto& s : source) {
        std::vector<std::int64_t> v;
        v.reserve(s.size());
        // Первый токен фразы — код её языка: неизвестный код не становится <unk>.
        for (const auto& t : s) v.push_back(v.empty() ? language_id(t) : token_id(t));
        ids.push_back(std::move(v));
    }
    std::vector<std::int64_t> pr;
    for (const auto& t : prefix) pr.push_back(pr.empty() ? language_id(t) : token_id(t));
    auto r = translate_ids(ids, pr, opts);
    std::vector<std::vector<std::string>> out;
    out.reserve(r.size());
    for (const auto& v : r) {
        std::vector<std::string> t;
        t.reserve(v.size());
        for (auto i : v) t.push_back(token(i));
        out.push_back(std::move(t));
    }
    return out;
}

std::vector<std::int64_t> NllbModel::greedy_recompute(const std::vector<std::int64_t>& source,
                                                      const std::vector<std::int64_t>& prefix,
                                                      int max_length) const {
    torch::NoGradGuard ng;
    auto src = p_->obrezat_istochnik(source);
    auto ids = torch::tensor(src, torch::kLong).unsqueeze(0);
    auto memory = p_->encode(ids, torch::Tensor());
    auto mem_kv = p_->memory_kv(memory);
    std::vector<std::int64_t> seq{p_->start};
    seq.insert(seq.end(), prefix.begin(), prefix.end());
    std::vector<std::int64_t> out = prefix;
    while (std::int64_t(out.size()) < max_length && std::int64_t(seq.size()) < p_->max_target()) {
        auto logits =
            p_->decode(torch::tensor(seq, torch::kLong).unsqueeze(0), 0, nullptr, mem_kv, torch::Tensor());
        auto t = logits.argmax(-1).item<std::int64_t>();
        if (t == p_->eos) break;
        seq.push_back(t);
        out.push_back(t);
    }
    return out;
}

std::vector<float> NllbModel::next_logprobs(const std::vector<std::int64_t>& source,
                                            const std::vector<std::int64_t>& target) const {
    torch::NoGradGuard ng;
    auto src = p_->obrezat_istochnik(source);
    auto memory = p_->encode(torch::tensor(src, torch::kLong).unsqueeze(0), torch::Tensor());
    auto mem_kv = p_->memory_kv(memory);
    std::vector<std::int64_t> seq{p_->start};
    seq.insert(seq.end(), target.begin(), target.end());
    auto logits =
        p_->decode(torch::tensor(seq, torch::kLong).unsqueeze(0), 0, nullptr, mem_kv, torch::Tensor());
    auto lp = torch::log_softmax(logits.to(torch::kFloat32), -1).reshape({-1}).contiguous();
    return std::vector<float>(lp.data_ptr<float>(), lp.data_ptr<float>() + lp.numel());
}

}  // namespace lad::ml
