// Переводчик без сети: NLLB-200 и её токенизатор SentencePiece. Модель
// грузится при первом переводе; переводы идут по одному (один замок).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "translator/model.h"
#include "translator/spm.h"
#include "translator/yazyki.h"

namespace lad {

// Пробная фраза, по которой выбирается ширина поиска на процессоре.
inline constexpr const char* PROBNAYA_FRAZA = "Скажите, пожалуйста, он ещё продаётся и в каком он состоянии?";
// Пауза перед новой попыткой после неудачной загрузки, секунд.
inline constexpr double PAUZA_POSLE_OSHIBKI = 30.0;

class Translator {
  public:
    // Ничего не грузит. device — «auto», «cuda» или «cpu».
    Translator(std::filesystem::path model_dir, std::string device = "auto",
               std::shared_ptr<PerevodZagruzchik> zagruzchik = nullptr,
               std::shared_ptr<Clock> clock = nullptr);
    ~Translator();

    // Есть ли model.bin в папке модели.
    bool available() const;

    // Перевод текста; source_code пусто — язык угадывается по буквам. Первая
    // загрузка может идти секунды. Ошибка загрузки или перевода — исключение.
    std::string translate(const std::string& text, const std::string& target_code,
                          const std::string& source_code = "");

    static std::vector<std::string> split_sentences(std::string_view line, size_t limit = 350) {
        return lad::split_sentences(line, limit);
    }

    // Журнал; ставит контроллер. Пусто — не пишем.
    std::function<void(const std::string&)> logger;

    // После загрузки: устройство, тип чисел, ширина поиска, время пробы (с; < 0 — не мерили).
    bool loaded() const;
    std::string device_used() const;
    std::string compute_type() const;
    int beam() const;
    double probe_time() const;

    // Токены фразы для модели и текст из токенов ответа (для инструментов и тестов).
    std::vector<std::string> tokens_for(const std::string& sentence, const std::string& source_code);
    std::string decode_tokens(const std::vector<std::string>& tokens);
    // Загружает модель сейчас (под замком); ошибка — исключение.
    void ensure_loaded();
    // Ширина поиска задана снаружи (инструменты, замеры): проба не нужна.
    void zadat_beam(int beam);
    // Предел токенов ответа на фразу (замеры; по умолчанию MAX_TOKENOV):
    // случайные веса конца фразы не выдают и иначе всегда дошли бы до предела.
    static constexpr int MAX_TOKENOV = 256;
    void zadat_predel_tokenov(int n);
    // Файл токенизатора в папке модели; пусто, если его нет.
    static std::filesystem::path fayl_tokenizatora(const std::filesystem::path& dir);

  private:
    void _ensure_loaded_locked();
    void _load_tokenizer();
    int _pick_beam();
    std::vector<std::string> _translate_sentences(const std::vector<std::string>& sentences,
                                                  const std::string& source, const std::string& target,
                                                  int beam, int max_len);
    void _log(const std::string& line) const;

    std::filesystem::path model_dir_;
    std::string device_;
    std::shared_ptr<PerevodZagruzchik> zagruzchik_;
    std::shared_ptr<Clock> clock_;

    mutable std::mutex mu_;
    std::unique_ptr<PerevodModel> model_;
    std::unique_ptr<Tokenizator> sp_;
    std::string device_used_, ctype_;
    int beam_ = 0;
    int beam_zadan_ = 0;
    int predel_tokenov_ = MAX_TOKENOV;
    double probe_time_ = -1.0;
    // Последняя неудачная загрузка: когда и почему.
    std::optional<double> oshibka_kogda_;
    std::string oshibka_;
};

// Код языка на границе модели: «ara_Arab» программы — это arb_Arab у NLLB.
std::string kod_dlya_modeli(const std::string& code);
// Служебный токен или код языка — в текст перевода не идёт.
bool sluzhebnyy_token(const std::string& token);

}  // namespace lad
