#include "platform/fake/input_fake.h"

namespace lad::platform {

bool FakeInput::key_event(int vk, bool up) {
    std::function<void(int, bool)> observer;
    {
        std::lock_guard lock(mu_);
        if (broken_) return false;
        events_.push_back({vk, up});
        if (up)
            held_.erase(vk);
        else
            held_.insert(vk);
        observer = observer_;
    }
    if (observer) observer(vk, up);
    return true;
}

void FakeInput::set_observer(std::function<void(int vk, bool up)> observer) {
    std::lock_guard lock(mu_);
    observer_ = std::move(observer);
}

bool FakeInput::key_held(int vk) {
    std::lock_guard lock(mu_);
    return held_.count(vk) > 0;
}

void FakeInput::tap_dummy_key() {
    key_event(vk::DUMMY, false);
    key_event(vk::DUMMY, true);
}

void FakeInput::hold(int vk, bool held) {
    std::lock_guard lock(mu_);
    if (held)
        held_.insert(vk);
    else
        held_.erase(vk);
}

std::vector<FakeInput::Event> FakeInput::events() const {
    std::lock_guard lock(mu_);
    return events_;
}

void FakeInput::clear() {
    std::lock_guard lock(mu_);
    events_.clear();
}

void FakeInput::set_broken(bool broken) {
    std::lock_guard lock(mu_);
    broken_ = broken;
}

}  // namespace lad::platform
