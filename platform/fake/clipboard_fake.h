// Подделка буфера обмена для тестов: текст в памяти и счётчик изменений.
#pragma once

#include <mutex>

#include "platform/clipboard.h"

namespace lad::platform {

class FakeClipboard final : public Clipboard {
  public:
    void set_text(const std::string& utf8) override;
    std::optional<std::string> get_text() override;
    std::uint64_t change_count() override;

    // Другая программа положила в буфер своё (nullopt — не текст).
    void set_from_outside(std::optional<std::string> text);
    // Следующие обращения падают с этой ошибкой (пусто — снова работают).
    void set_failure(std::string error);
    int writes() const;

  private:
    mutable std::mutex mu_;
    std::optional<std::string> text_;
    std::uint64_t count_ = 0;
    int writes_ = 0;
    std::string failure_;
};

}  // namespace lad::platform
