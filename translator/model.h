// Что переводчику нужно от нейросети: загрузка модели на устройство и перевод
// пачки фраз, заданных строками токенов. Настоящая модель — NLLB-200 (ml/nllb),
// тесты подставляют свою.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lad {

struct PoiskOptions {
    int beam_size = 4;
    int max_decoding_length = 256;  // токенов на выходе, не считая принудительного первого
    int max_batch_size = 16;       // фраз в одной внутренней пачке
    int no_repeat_ngram_size = 3;  // 0 — без запрета повторов
};

class PerevodModel {
  public:
    virtual ~PerevodModel() = default;
    // source[i] — токены фразы («код языка», куски SentencePiece, «</s>»);
    // target_prefix — токены, с которых обязан начаться вывод (код цели).
    // Возвращает лучшую гипотезу каждой фразы, токенами.
    virtual std::vector<std::vector<std::string>> translate_batch(
        const std::vector<std::vector<std::string>>& source, const std::vector<std::string>& target_prefix,
        const PoiskOptions& opts) = 0;
};

class PerevodZagruzchik {
  public:
    virtual ~PerevodZagruzchik() = default;
    // Число видеокарт CUDA; ошибка опроса — исключение.
    virtual int cuda_device_count() = 0;
    // Загружает папку модели; неудача — исключение с текстом причины.
    virtual std::unique_ptr<PerevodModel> load(const std::filesystem::path& dir, const std::string& device,
                                               const std::string& compute_type) = 0;
};

// Настоящий загрузчик моделей NLLB в формате папки model.bin.
std::shared_ptr<PerevodZagruzchik> nllb_zagruzchik();

}  // namespace lad
