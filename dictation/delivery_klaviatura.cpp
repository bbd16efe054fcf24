#include "dictation/delivery_klaviatura.h"

namespace lad {

bool Klaviatura::_key_event(int vk, bool up) {
    return input_.key_event(vk, up);
}

std::vector<int> Klaviatura::force_release_modifiers() {
    std::lock_guard lock(mu_);
    std::vector<int> otpushcheny;
    for (int vk : platform::PHYSICAL_MODIFIERS) {
        if (input_.key_held(vk)) {
            _key_event(vk, true);
            otpushcheny.push_back(vk);
        }
    }
    if (!otpushcheny.empty()) clock_.sleep(0.03);
    return otpushcheny;
}

void Klaviatura::_tap_dummy_key() {
    std::lock_guard lock(mu_);
    input_.tap_dummy_key();
}

bool Klaviatura::send_ctrl_key(int vk) {
    std::lock_guard lock(mu_);
    bool ok = _key_event(platform::vk::CTRL, false);
    clock_.sleep(0.02);
    ok = _key_event(vk, false) && ok;
    clock_.sleep(0.02);
    ok = _key_event(vk, true) && ok;
    clock_.sleep(0.02);
    ok = _key_event(platform::vk::CTRL, true) && ok;
    return ok;
}

bool Klaviatura::send_enter() {
    std::lock_guard lock(mu_);
    bool ok = _key_event(platform::vk::ENTER, false);
    clock_.sleep(0.02);
    ok = _key_event(platform::vk::ENTER, true) && ok;
    return ok;
}

}  // namespace lad
