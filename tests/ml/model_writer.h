// Запись файлов model.bin для проверок и замеров: переменные, скаляры,
// псевдонимы; случайная модель Whisper настоящего устройства.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace lad::testing {

// Как сведены одинаковые переменные квантованной модели. Конвертер сводит их
// до квантования: у связанного выходного слоя псевдоним только на веса, масштаб
// один — у цели. Сведение после квантования даёт псевдонимы и весам, и масштабам.
enum class Svodka { DO_KVANTOVANIYA, POSLE_KVANTOVANIYA };

// Как квантуются веса слоёв (переменные «…weight» ранга 2).
struct Kvantovanie {
    Svodka svodka = Svodka::DO_KVANTOVANIYA;
    bool int16 = false;  // int16 с масштабом на слой вместо int8 по строкам
    bool scale_f16 = false;  // масштабы во float16
    bool rest_f16 = false;   // прочие числа во float16 (int8_float16)
};

class ModelBinWriter {
  public:
    void add_f32(const std::string& name, std::vector<std::uint32_t> shape, std::vector<float> data);
    void add_f16(const std::string& name, std::vector<std::uint32_t> shape, const std::vector<float>& data);
    void add_i8(const std::string& name, std::vector<std::uint32_t> shape, std::vector<std::int8_t> data);
    void add_scalar_i8(const std::string& name, std::int8_t v);
    void add_scalar_i16(const std::string& name, std::int16_t v);
    // Сырые данные: любой тип и длина (для испорченных файлов).
    void add_raw(const std::string& name, std::vector<std::uint32_t> shape, std::uint8_t dtype,
                 std::vector<std::uint8_t> bytes);
    void alias(const std::string& alias, const std::string& target);
    // Квантует веса слоёв, как конвертер: int8 и масштаб 127/max|строки|.
    void quantize(const Kvantovanie& k);
    // Переменные и псевдонимы готового файла (для переделки настоящей модели).
    void add_all_from(const std::filesystem::path& model_bin);
    // Байты файла (переменные по алфавиту, как в настоящих файлах); версии
    // до 4 — со старой записью типа, до 3 — без псевдонимов, 1 — без имени.
    std::vector<std::uint8_t> bytes(const std::string& imya_vida = "WhisperSpec", std::uint32_t version = 6,
                                    std::uint32_t revision = 1) const;
    void write(const std::filesystem::path& path, const std::string& imya_vida = "WhisperSpec") const;

  private:
    struct Var {
        std::vector<std::uint32_t> shape;
        std::uint8_t dtype;
        std::vector<std::uint8_t> bytes;
    };
    std::map<std::string, Var> vars_;
    std::vector<std::pair<std::string, std::string>> aliases_;
};

struct WhisperShape {
    int d_model = 64;
    int heads = 2;
    int encoder_layers = 2;
    int decoder_layers = 2;
    int n_mels = 80;
    int vocab = 51865;
    int text_ctx = 448;

    // Размеры опубликованных моделей (для замеров).
    static WhisperShape small() { return {768, 12, 12, 12, 80, 51865}; }
    static WhisperShape large_v3_turbo() { return {1280, 20, 32, 4, 128, 51866}; }
};

// Папка модели Whisper со случайными весами: model.bin (float32, или
// квантованный по k, как это делает конвертер), config.json и tokenizer.json из образца tokenizer_from
// (папка с tokenizer.json и config.json, подходящими к словарю).
void write_random_whisper(const std::filesystem::path& dir, const WhisperShape& shape, bool int8,
                          std::uint64_t seed, const std::filesystem::path& tokenizer_from,
                          const Kvantovanie& k = {});

// Копия папки модели с квантованным model.bin (остальные файлы как есть).
void quantize_folder(const std::filesystem::path& from, const std::filesystem::path& to,
                     const Kvantovanie& k);

}  // namespace lad::testing
