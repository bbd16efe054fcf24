#include "ml/search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace lad::ml {

namespace {

double normalized(double sum, std::size_t len, double penalty) {
    double l = double(std::max<std::size_t>(len, 1));
    return penalty == 0 ? sum : sum / std::pow(l, penalty);
}

}  // namespace

std::vector<Hypothesis> greedy_search(const torch::Tensor& first_logits, const SearchCallbacks& cb,
                                      const SearchOptions& opt) {
    torch::NoGradGuard ng;
    const std::int64_t n = first_logits.size(0);
    std::vector<Hypothesis> out(n);
    std::vector<std::vector<std::int64_t>> seqs(n);
    std::vector<bool> done(n, false);
    torch::Tensor logits = first_logits;
    std::mt19937_64 rng(opt.seed);
    for (std::int64_t step = 0; step < opt.max_steps; ++step) {
        if (step > 0) {
            std::vector<std::int64_t> last(n);
            for (std::int64_t i = 0; i < n; ++i)
                last[i] = done[i] || seqs[i].empty() ? opt.end_id : seqs[i].back();
            logits = cb.step(torch::tensor(last, torch::kLong), step);
        }
        auto lp = torch::log_softmax(logits.to(torch::kFloat32), -1);
        if (cb.process) {
            cb.process(lp, seqs, step);
            lp = torch::log_softmax(lp, -1);
        }
        torch::Tensor best;
        if (opt.temperature > 0) {
            best = torch::empty({n}, torch::kLong);
            auto probs = torch::softmax(lp / opt.temperature, -1).to(torch::kFloat64).contiguous();
            const std::int64_t V = probs.size(1);
            for (std::int64_t i = 0; i < n; ++i) {
                const double* p = probs.data_ptr<double>() + i * V;
                double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
                double acc = 0;
                std::int64_t pick = V - 1;
                for (std::int64_t t = 0; t < V; ++t) {
                    acc += p[t];
                    if (u < acc) {
                        pick = t;
                        break;
                    }
                }
                best[i] = pick;
            }
        } else {
            best = lp.argmax(-1);
        }
        auto best_a = best.accessor<std::int64_t, 1>();
        bool all = true;
        for (std::int64_t i = 0; i < n; ++i) {
            if (done[i]) continue;
            std::int64_t tok = best_a[i];
            out[i].sum_logprob += lp[i][tok].item<double>();
            if (tok == opt.end_id) {
                done[i] = true;
                if (opt.include_end) seqs[i].push_back(tok);
                continue;
            }
            seqs[i].push_back(tok);
            all = false;
        }
        if (all) break;
    }
    for (std::int64_t i = 0; i < n; ++i) {
        out[i].ids = std::move(seqs[i]);
        out[i].score = normalized(out[i].sum_logprob, out[i].ids.size(), opt.length_penalty);
    }
    return out;
}

std::vector<std::vector<Hypothesis>> beam_search(const torch::Tensor& first_logits, const SearchCallbacks& cb,
                                                 const SearchOptions& opt) {
    torch::NoGradGuard ng;
    const std::int64_t B = first_logits.size(0);
    const std::int64_t K = std::max(1, opt.beam_size);
    const double NEG = -std::numeric_limits<double>::infinity();

    auto origin0 = torch::arange(B, torch::kLong).repeat_interleave(K);
    if (cb.reorder) cb.reorder(origin0);
    torch::Tensor logits = first_logits.index_select(0, origin0);

    std::vector<double> scores(B * K, NEG);
    for (std::int64_t b = 0; b < B; ++b) scores[b * K] = 0;  // на первом шаге выбираем из одного луча
    std::vector<std::vector<std::int64_t>> seqs(B * K);
    std::vector<std::vector<Hypothesis>> finished(B);
    std::vector<bool> done(B, false);

    for (std::int64_t step = 0; step < opt.max_steps; ++step) {
        if (step > 0) {
            std::vector<std::int64_t> last(B * K);
            for (std::int64_t i = 0; i < B * K; ++i) last[i] = seqs[i].empty() ? opt.end_id : seqs[i].back();
            logits = cb.step(torch::tensor(last, torch::kLong), step);
        }
        auto lp = torch::log_softmax(logits.to(torch::kFloat32), -1);
        if (cb.process) {
            cb.process(lp, seqs, step);
            lp = torch::log_softmax(lp, -1);
        }
        const std::int64_t V = lp.size(1);
        // Лучшие 2K пар (луч, токен) фразы лежат среди лучших 2K токенов
        // каждого луча: сначала отбор по строкам, потом по фразе — без
        // сложения и сортировки всего словаря в double.
        const std::int64_t C = std::min<std::int64_t>(2 * K, V);
        auto row_top = lp.topk(C, 1);
        auto cand = std::get<0>(row_top).to(torch::kFloat64) +
                    torch::tensor(scores, torch::kFloat64).unsqueeze(1);  // [B·K, C]
        auto cand_tok = std::get<1>(row_top);
        auto top = cand.view({B, K * C}).topk(std::min<std::int64_t>(2 * K, K * C), 1);
        auto vals = std::get<0>(top);
        // Номер в K·C → номер в K·V, как ждёт разбор ниже.
        auto pos = std::get<1>(top);
        auto beam_of = pos.div(C, "floor");
        auto tok = cand_tok.view({B, K * C}).gather(1, pos);
        auto idx = beam_of * V + tok;
        auto va = vals.accessor<double, 2>();
        auto ia = idx.accessor<std::int64_t, 2>();

        std::vector<std::int64_t> origin(B * K);
        std::vector<double> nscores(B * K, NEG);
        std::vector<std::vector<std::int64_t>> nseqs(B * K);
        bool all_done = true;
        for (std::int64_t b = 0; b < B; ++b) {
            std::int64_t count = 0;
            if (!done[b]) {
                for (std::int64_t r = 0; r < vals.size(1) && count < K; ++r) {
                    double sc = va[b][r];
                    if (sc == NEG) break;
                    std::int64_t beam = ia[b][r] / V, tok = ia[b][r] % V;
                    std::int64_t row = b * K + beam;
                    if (tok == opt.end_id) {
                        if (r < K) {
                            Hypothesis h;
                            h.ids = seqs[row];
                            h.sum_logprob = sc;
                            h.score = normalized(sc, h.ids.size(), opt.length_penalty);
                            if (opt.include_end) h.ids.push_back(tok);
                            finished[b].push_back(std::move(h));
                        }
                        continue;
                    }
                    std::int64_t dst = b * K + count++;
                    origin[dst] = row;
                    nscores[dst] = sc;
                    nseqs[dst] = seqs[row];
                    nseqs[dst].push_back(tok);
                }
                // Готово, когда лучший кандидат шага — конец (и гипотез хватает)
                // или живых лучей не осталось.
                bool top_end = vals.size(1) > 0 && ia[b][0] % V == opt.end_id;
                if ((top_end && std::int64_t(finished[b].size()) >= std::max(1, opt.num_hypotheses)) ||
                    count == 0)
                    done[b] = true;
            }
            for (; count < K; ++count) {
                origin[b * K + count] = b * K;
                nscores[b * K + count] = NEG;
            }
            if (!done[b]) all_done = false;
        }
        scores = std::move(nscores);
        seqs = std::move(nseqs);
        if (all_done) break;
        if (cb.reorder) cb.reorder(torch::tensor(origin, torch::kLong));
    }

    std::vector<std::vector<Hypothesis>> out(B);
    for (std::int64_t b = 0; b < B; ++b) {
        if (!done[b]) {
            for (std::int64_t j = 0; j < K; ++j) {
                std::int64_t row = b * K + j;
                if (scores[row] == NEG) continue;
                Hypothesis h;
                h.ids = seqs[row];
                h.sum_logprob = scores[row];
                h.score = normalized(scores[row], h.ids.size(), opt.length_penalty);
                finished[b].push_back(std::move(h));
            }
        }
        auto& f = finished[b];
        std::stable_sort(f.begin(), f.end(),
                         [](const Hypothesis& a, const Hypothesis& c) { return a.score > c.score; });
        if (std::int64_t(f.size()) > std::max(1, opt.num_hypotheses))
            f.resize(std::max(1, opt.num_hypotheses));
        out[b] = std::move(f);
    }
    return out;
}

}  // namespace lad::ml
