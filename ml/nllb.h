// Модель перевода NLLB-200 (кодировщик и декодировщик Transformer) из папки
// в формате model.bin: веса, config.json, общий словарь. Поиск лучом с
// нормировкой по длине, кэшем ключей и значений, запретом повторов n-грамм,
// пачками с маской заполнения. Заголовок без LibTorch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ml/beam.h"

namespace lad::ml {

struct NllbPoisk {
    int beam_size = 4;  // 0 — жадный выбор без лучей; больше BEAM_MAX — BEAM_MAX
    int max_length = 256;  // токенов на выходе вместе с принудительной затравкой
    int max_batch_size = 16;       // фраз в одной внутренней пачке
    int no_repeat_ngram_size = 3;  // 0 — без запрета
    double length_penalty = 1.0;
};

class NllbModel {
  public:
    // compute_type — «int8», «float32» и т. п.; device — только «cpu».
    // Ошибка чтения или несогласованные размеры — исключение.
    static std::unique_ptr<NllbModel> load(const std::filesystem::path& dir,
                                           const std::string& device = "cpu",
                                           const std::string& compute_type = "int8");
    ~NllbModel();

    // Словарь: номер токена (неизвестный — <unk>) и токен по номеру.
    std::int64_t token_id(const std::string& token) const;
    // Номер кода языка («rus_Cyrl»); код не того вида или не из словаря —
    // std::runtime_error.
    std::int64_t language_id(const std::string& code) const;
    const std::string& token(std::int64_t id) const;
    std::int64_t vocab_size() const;
    bool int8() const;

    // Перевод пачки: source — токены фраз (первый — код языка фразы), prefix —
    // принудительное начало вывода (код языка цели). Неизвестный код языка —
    // std::runtime_error. Ответ — лучшая гипотеза каждой фразы: затравка и
    // выбранные токены, без токена конца.
    std::vector<std::vector<std::string>> translate(const std::vector<std::vector<std::string>>& source,
                                                    const std::vector<std::string>& prefix,
                                                    const NllbPoisk& opts) const;
    std::vector<std::vector<std::int64_t>> translate_ids(const std::vector<std::vector<std::int64_t>>& source,
                                                         const std::vector<std::int64_t>& prefix,
                                                         const NllbPoisk& opts) const;

    // Для проверок: жадный вывод одной фразы, на каждом шаге весь декодер
    // пересчитывается заново, без кэша и без запрета повторов.
    std::vector<std::int64_t> greedy_recompute(const std::vector<std::int64_t>& source,
                                               const std::vector<std::int64_t>& prefix, int max_length) const;

    // Для проверок: логарифмы вероятностей следующего токена после
    // декодированного начала target (без токена начала), полным пересчётом.
    std::vector<float> next_logprobs(const std::vector<std::int64_t>& source,
                                     const std::vector<std::int64_t>& target) const;

  private:
    NllbModel();
    struct Impl;
    std::unique_ptr<Impl> p_;
};

// Число видеокарт CUDA, видимых исполнителю.
int nllb_cuda_device_count();

}  // namespace lad::ml
