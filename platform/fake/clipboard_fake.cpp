#include "platform/fake/clipboard_fake.h"

#include <stdexcept>

namespace lad::platform {

void FakeClipboard::_prilozhenie_otvetilo() {
    if (!kopiya_v_ || !clock_ || clock_->now() < *kopiya_v_) return;
    kopiya_v_.reset();
    vidy_ = {{TEKST, *app_vydelenie_}};
    ++count_;
}

void FakeClipboard::set_text(const std::string& utf8) {
    std::lock_guard lock(mu_);
    if (!failure_.empty()) throw std::runtime_error(failure_);
    vidy_ = {{TEKST, utf8}};
    ++count_;
    ++writes_;
}

std::optional<std::string> FakeClipboard::get_text() {
    std::lock_guard lock(mu_);
    if (!failure_.empty()) throw std::runtime_error(failure_);
    _prilozhenie_otvetilo();
    auto it = vidy_.find(TEKST);
    if (it == vidy_.end()) return std::nullopt;
    return it->second;
}

std::uint64_t FakeClipboard::change_count() {
    std::lock_guard lock(mu_);
    _prilozhenie_otvetilo();
    return count_;
}

std::optional<std::string> FakeClipboard::selection_text() {
    std::lock_guard lock(mu_);
    return selection_;
}

ClipSnimok FakeClipboard::snapshot() {
    std::lock_guard lock(mu_);
    if (!failure_.empty()) throw std::runtime_error(failure_);
    _prilozhenie_otvetilo();
    ClipSnimok s;
    for (const auto& [imya, dannye] : vidy_) s.vidy.push_back({imya, imya, 8, dannye});
    return s;
}

void FakeClipboard::restore(const ClipSnimok& snimok) {
    std::lock_guard lock(mu_);
    if (!failure_.empty()) throw std::runtime_error(failure_);
    vidy_.clear();
    for (const auto& v : snimok.vidy) vidy_[v.imya] = v.dannye;
    ++count_;
    ++writes_;
}

void FakeClipboard::set_from_outside(std::optional<std::string> text) {
    std::lock_guard lock(mu_);
    vidy_.clear();
    if (text) vidy_[TEKST] = *text;
    ++count_;
}

void FakeClipboard::set_from_outside(const ClipSnimok& snimok) {
    std::lock_guard lock(mu_);
    vidy_.clear();
    for (const auto& v : snimok.vidy) vidy_[v.imya] = v.dannye;
    ++count_;
}

void FakeClipboard::set_selection(std::optional<std::string> text) {
    std::lock_guard lock(mu_);
    selection_ = std::move(text);
}

void FakeClipboard::set_prilozhenie(Clock* clock, std::optional<std::string> vydelenie, double zaderzhka) {
    std::lock_guard lock(mu_);
    clock_ = clock;
    app_vydelenie_ = std::move(vydelenie);
    app_zaderzhka_ = zaderzhka;
    kopiya_v_.reset();
}

void FakeClipboard::ctrl_c() {
    std::lock_guard lock(mu_);
    ++ctrl_c_;
    if (app_vydelenie_ && clock_) kopiya_v_ = clock_->now() + app_zaderzhka_;
}

int FakeClipboard::ctrl_c_count() const {
    std::lock_guard lock(mu_);
    return ctrl_c_;
}

void FakeClipboard::set_failure(std::string error) {
    std::lock_guard lock(mu_);
    failure_ = std::move(error);
}

int FakeClipboard::writes() const {
    std::lock_guard lock(mu_);
    return writes_;
}

std::optional<std::string> FakeClipboard::vid(const std::string& imya) const {
    std::lock_guard lock(mu_);
    auto it = vidy_.find(imya);
    if (it == vidy_.end()) return std::nullopt;
    return it->second;
}

}  // namespace lad::platform
