// Побайтовый BPE из tokenizer.json: кодирование подсказок и раскодирование
// токенов. Раскодирование сначала склеивает байты всех токенов и лишь потом
// читает UTF-8: русская буква бывает разрезана между двумя токенами.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lad::ml {

// Словарь из папки модели: .json — список строк, .txt — по токену в строке.
// Ошибка — std::runtime_error с именем файла.
std::vector<std::string> read_vocabulary(const std::filesystem::path& path);

class BpeTokenizer {
  public:
    // Читает tokenizer.json (модель BPE, добавленные особые токены). Ошибка —
    // std::runtime_error с понятным текстом.
    static std::shared_ptr<const BpeTokenizer> load(const std::filesystem::path& path);
    static std::shared_ptr<const BpeTokenizer> from_json_text(std::string_view json_text);
    // Только словарь папки модели (vocabulary.json или .txt, номер — место в
    // списке), без правил слияния: раскодирование то же, что у
    // tokenizer.json, а подсказка кодируется мельче (по знакам), но верно.
    // Особые — токены вида <|…|>.
    static std::shared_ptr<const BpeTokenizer> from_vocabulary(const std::vector<std::string>& tokens);
    ~BpeTokenizer();

    // Текст → токены (особые токены в тексте не распознаются).
    std::vector<std::int64_t> encode(std::string_view text) const;
    // Токены → текст. skip_special — пропускать особые (<|…|>) токены.
    // Неправильные последовательности байтов становятся U+FFFD.
    std::string decode(const std::vector<std::int64_t>& ids, bool skip_special = true) const;

    // Номер токена по его записи («<|ru|>», «Ġпривет»); пусто, если нет.
    std::optional<std::int64_t> token_id(std::string_view token) const;
    // Запись токена по номеру; пусто, если номер вне словаря.
    std::string token(std::int64_t id) const;
    bool is_special(std::int64_t id) const;
    std::int64_t vocab_size() const { return static_cast<std::int64_t>(id_to_token_.size()); }

  private:
    BpeTokenizer();
    void bpe(const std::string& word, std::vector<std::int64_t>& out) const;
    void compile_pattern();

    std::unordered_map<std::string, std::int64_t> vocab_;
    std::vector<std::string> id_to_token_;
    std::vector<bool> special_;
    std::unordered_map<std::string, int> merge_rank_;  // «a b» → ранг
    struct Pattern;
    std::unique_ptr<Pattern> pattern_;
};

}  // namespace lad::ml
