#include "platform/fake/shrifty_fake.h"

namespace lad::platform {

std::vector<std::filesystem::path> FakeShrifty::zaregistrirovat(
    const std::vector<std::filesystem::path>& fayly) {
    std::lock_guard lock(mu_);
    ++vyzovov_;
    fayly_.insert(fayly_.end(), fayly.begin(), fayly.end());
    return fayly;
}

std::vector<std::filesystem::path> FakeShrifty::zapisano() {
    std::lock_guard lock(mu_);
    return fayly_;
}

int FakeShrifty::vyzovov() {
    std::lock_guard lock(mu_);
    return vyzovov_;
}

}  // namespace lad::platform
