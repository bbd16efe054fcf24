// Общий поиск последовательности для декодеров: жадный и лучом (с нормировкой
// по длине и перестановкой кэша по происхождению лучей). Модель видна поиску
// только через обратные вызовы. Тянет LibTorch: только внутри ml/.
#pragma once

#include <torch/torch.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace lad::ml {

struct SearchCallbacks {
    // Логиты следующего токена [N, V] для последних токенов строк tokens [N]
    // (int64). step — номер шага от 0 (на шаге 0 токены — последние токены
    // затравки, уже пропущенной через модель; см. first_logits).
    std::function<torch::Tensor(const torch::Tensor& tokens, std::int64_t step)> step;
    // Переставить строки кэша: новая строка i берёт старую origin[i] (int64).
    // Вызывается и для размножения строк в лучи перед первым выбором.
    std::function<void(const torch::Tensor& origin)> reorder;
    // Необязательно: поправить логарифмы вероятностей [N, V] на месте перед
    // выбором (запреты токенов, правила меток времени). seqs — уже выбранные
    // токены каждой строки; step — номер шага. После поправки вероятности
    // нормируются заново.
    std::function<void(torch::Tensor& logprobs, const std::vector<std::vector<std::int64_t>>& seqs,
                       std::int64_t step)>
        process;
};

struct SearchOptions {
    int beam_size = 1;
    std::int64_t max_steps = 224;  // сколько токенов выбрать самое большее
    std::int64_t end_id = 0;       // токен конца
    double length_penalty = 1.0;   // счёт = сумма логарифмов / длина^length_penalty
    int num_hypotheses = 1;    // сколько лучших гипотез вернуть (≤ beam_size)
    bool include_end = false;  // оставлять ли токен конца в ids
    // Жадный выбор: при температуре > 0 токен выбирается по вероятностям
    // softmax(логиты / температура) генератором с зерном seed.
    double temperature = 0;
    std::uint64_t seed = 0;
};

struct Hypothesis {
    std::vector<std::int64_t> ids;  // выбранные токены (без затравки)
    double sum_logprob = 0;  // сумма логарифмов вероятностей выбранных токенов
    double score = 0;  // sum_logprob, нормированная по длине
};

// first_logits [B, V] — логиты после затравки для B независимых строк. Кэш
// модели на входе содержит B строк. Результат: для каждой строки — гипотезы,
// лучшая первой.
std::vector<std::vector<Hypothesis>> beam_search(const torch::Tensor& first_logits, const SearchCallbacks& cb,
                                                 const SearchOptions& opt);

// Жадный выбор (всегда самый вероятный токен); reorder не вызывается.
std::vector<Hypothesis> greedy_search(const torch::Tensor& first_logits, const SearchCallbacks& cb,
                                      const SearchOptions& opt);

}  // namespace lad::ml
