// Настройки: плоская карта «ключ → значение JSON», файл config.json.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace lad {

using Json = nlohmann::ordered_json;

// Встроенная таблица значений по умолчанию, в порядке ключей файла.
const Json& DEFAULT_CONFIG();
// Прежние подсказки распознаванию, заменяемые при загрузке.
extern const char* const STARYE_PROMPTY[];
extern const char* const DEFAULT_INITIAL_PROMPT;

// Карта настроек. Чтение и запись одного ключа безопасны из любых потоков;
// save() пишет один согласованный снимок, сохранения идут по одному.
class Config : public std::enable_shared_from_this<Config> {
  public:
    explicit Config(std::filesystem::path path, Json values = DEFAULT_CONFIG());

    const std::filesystem::path& path() const { return path_; }

    // Значение ключа; null, если ключа нет.
    Json get(std::string_view key) const;
    bool contains(std::string_view key) const;
    void set(std::string_view key, Json value);
    void erase(std::string_view key);

    // Чтение с запасным значением, если ключа нет или тип не тот.
    std::string get_str(std::string_view key, std::string_view fallback = "") const;
    double get_num(std::string_view key, double fallback = 0.0) const;
    long long get_int(std::string_view key, long long fallback = 0) const;
    bool get_bool(std::string_view key, bool fallback = false) const;

    Json snapshot() const;

    // Значение из файла, которое программа не берёт (не того вида), а файл
    // хранит как есть: при сохранении оно пишется обратно, пока ключ не
    // задан заново.
    void keep_file_value(std::string_view key, Json value);

    // Пишет всю карту во временный файл, сбрасывает на диск и подменяет им
    // config.json. Ошибка — исключение std::runtime_error. После записи карта
    // становится текущими настройками процесса.
    void save();

  private:
    std::filesystem::path path_;
    mutable std::mutex mu_;
    std::mutex save_mu_;
    Json values_;
    Json kept_ = Json::object();
};

// Загружает config.json: значения по умолчанию, поверх — файл, миграции.
// Значение не того вида, что в таблице по умолчанию, не берётся: остаётся
// значение по умолчанию (строка в журнале), файл не трогается.
// Нечитаемый файл откладывается рядом: config.json.bad, затем .bad2, .bad3…
std::shared_ptr<Config> load_config(const std::filesystem::path& path);

// Текущие настройки процесса (_TEKUSHCHIE_NASTROYKI); может быть пусто.
std::shared_ptr<Config> tekushchie_nastroyki();
void set_tekushchie_nastroyki(std::shared_ptr<Config> cfg);

// Текст скорости речи «+20%» и обратно.
int rate_to_int(const Json& rate);
std::string int_to_rate(double v);

}  // namespace lad
