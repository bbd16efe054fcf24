// Подделка регистрации шрифтов: записывает, что просили зарегистрировать.
#pragma once

#include <mutex>

#include "platform/shrifty.h"

namespace lad::platform {

class FakeShrifty final : public Shrifty {
  public:
    std::vector<std::filesystem::path> zaregistrirovat(
        const std::vector<std::filesystem::path>& fayly) override;
    std::vector<std::filesystem::path> zapisano();
    int vyzovov();

  private:
    std::mutex mu_;
    std::vector<std::filesystem::path> fayly_;
    int vyzovov_ = 0;
};

}  // namespace lad::platform
