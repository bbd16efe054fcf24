// Нейросетевой голос: пакет из модуля TorchScript с методом
//     synth(ids: Tensor, speaker: int, sample_rate: int) -> Tensor
// (номера символов int64 в одно измерение → отсчёты float32 −1…1) и описания
// рядом (тот же файл с расширением .json):
//     format (1), model, symbols (список; номер символа — его место),
//     lower_case, stress («+» — свой символ или выбрасывается),
//     speakers (код диктора → номер), sample_rates.
// Заголовок без LibTorch. Один объект на всю программу: проходы модели идут по
// одному (замок), каждый и так занимает потоки исполнителя.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lad::ml {

inline constexpr const char* GOLOS_MODEL_FILE = "v5_cis_base.jit";
inline constexpr const char* GOLOS_OPISANIE_FILE = "v5_cis_base.json";
inline constexpr int GOLOS_FORMAT = 1;
inline constexpr int GOLOS_RATE = 48000;

struct GolosOpisanie {
    int format = GOLOS_FORMAT;
    std::string model;
    std::vector<std::string> symbols;  // UTF-8
    bool lower_case = true;
    bool stress = true;
    std::map<std::string, int> speakers;
    std::vector<int> sample_rates;
};

// Разбор описания голоса; ошибка (не JSON, чужой формат, нет символов,
// дикторов или частоты 48000) — std::runtime_error.
GolosOpisanie razobrat_opisanie(std::string_view json);

class Golos {
  public:
    // Загружает пакет: модуль из байтов файла jit_file, описание рядом.
    // Ошибка (нет файлов, испорчен модуль, нет synth, описание не сходится) —
    // std::runtime_error с текстом.
    static std::shared_ptr<Golos> load(const std::filesystem::path& jit_file);
    virtual ~Golos() = default;

    virtual const GolosOpisanie& opisanie() const = 0;
    // Отсчёты речи для номеров символов (по правилу описания их даёт
    // golos_oksana::nomera_simvolov) и диктора (код из speakers) на частоте
    // sample_rate. Неизвестный диктор, частота не из списка, пусто или номер
    // вне symbols, сбой модели — std::runtime_error.
    virtual std::vector<float> synth(const std::vector<std::int64_t>& ids, const std::string& speaker,
                                     int sample_rate = GOLOS_RATE) = 0;
};

}  // namespace lad::ml
