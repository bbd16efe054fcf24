#include "platform/fake/ekran_fake.h"

namespace lad::platform {

void FakeEkran::zadat(Kartinka k, int left, int top, int primary) {
    std::lock_guard lock(mu_);
    k_ = std::move(k);
    left_ = left;
    top_ = top;
    primary_ = primary;
}

std::vector<OblastEkrana> FakeEkran::zaprosy() {
    std::lock_guard lock(mu_);
    return zaprosy_;
}

RabochiyStol FakeEkran::virtual_desktop() {
    std::lock_guard lock(mu_);
    return {left_, top_, k_.w, k_.h};
}

int FakeEkran::primary_width() {
    std::lock_guard lock(mu_);
    return primary_;
}

Kartinka FakeEkran::capture(const OblastEkrana& r) {
    std::lock_guard lock(mu_);
    zaprosy_.push_back(r);
    Kartinka out = vyrezat(k_, r.left - left_, r.top - top_, r.w(), r.h());
    if (out.empty()) throw OshibkaSnimka("область вне экрана");
    return out;
}

}  // namespace lad::platform
