#include "platform/fake/clipboard_fake.h"

#include <stdexcept>

namespace lad::platform {

void FakeClipboard::set_text(const std::string& utf8) {
    std::lock_guard lock(mu_);
    if (!failure_.empty()) throw std::runtime_error(failure_);
    text_ = utf8;
    ++count_;
    ++writes_;
}

std::optional<std::string> FakeClipboard::get_text() {
    std::lock_guard lock(mu_);
    if (!failure_.empty()) throw std::runtime_error(failure_);
    return text_;
}

std::uint64_t FakeClipboard::change_count() {
    std::lock_guard lock(mu_);
    return count_;
}

void FakeClipboard::set_from_outside(std::optional<std::string> text) {
    std::lock_guard lock(mu_);
    text_ = std::move(text);
    ++count_;
}

void FakeClipboard::set_failure(std::string error) {
    std::lock_guard lock(mu_);
    failure_ = std::move(error);
}

int FakeClipboard::writes() const {
    std::lock_guard lock(mu_);
    return writes_;
}

}  // namespace lad::platform
