// Малый местный кэш: счётчики подсказок, разовые отметки, последнее
// состояние службы. Файл JSON в папке данных, сохраняется при каждой записи.
#pragma once

#include <filesystem>
#include <mutex>

#include "core/config.h"

namespace lad {

class Kesh {
  public:
    explicit Kesh(std::filesystem::path path);
    Json get(const std::string& key) const;
    // Сохраняет файл сразу; ошибка записи — в журнал, не дальше.
    void set(const std::string& key, Json value);

  private:
    void save_locked();
    std::filesystem::path path_;
    mutable std::mutex mu_;
    Json data_;
};

}  // namespace lad
