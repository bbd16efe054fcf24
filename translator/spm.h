// Токенизатор SentencePiece: модель из байтов файла, куски строками.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lad {

class Tokenizator {
  public:
    // Модель из содержимого файла .model; ошибка — исключение.
    static std::unique_ptr<Tokenizator> iz_baytov(const std::string& bytes);
    ~Tokenizator();

    std::vector<std::string> encode(const std::string& text) const;
    std::string decode(const std::vector<std::string>& pieces) const;

  private:
    Tokenizator() = default;
    void* h_ = nullptr;
};

// Обучает модель SentencePiece на строках (для тестов и инструментов);
// параметры — как у обучателя («vocab_size», «model_type»…). Байты модели.
std::string spm_nauchit(const std::vector<std::string>& stroki,
                        const std::map<std::string, std::string>& param);

}  // namespace lad
