#include "platform/fake/okna_fake.h"

#include <algorithm>
#include <stdexcept>

namespace lad::platform {

void FakeOkna::proverit() const {
    if (!failure_.empty()) throw std::runtime_error(failure_);
}

WindowId FakeOkna::foreground() {
    std::lock_guard lock(mu_);
    proverit();
    return okna_.count(fg_) ? fg_ : 0;
}

bool FakeOkna::exists(WindowId w) {
    std::lock_guard lock(mu_);
    return okna_.count(w) > 0;
}

std::string FakeOkna::title(WindowId w) {
    std::lock_guard lock(mu_);
    auto it = okna_.find(w);
    return it == okna_.end() ? "" : it->second.title;
}

std::string FakeOkna::class_name(WindowId w) {
    std::lock_guard lock(mu_);
    proverit();
    auto it = okna_.find(w);
    return it == okna_.end() ? "" : it->second.class_name;
}

bool FakeOkna::desktop_or_taskbar(WindowId w) {
    std::lock_guard lock(mu_);
    proverit();
    auto it = okna_.find(w);
    return it != okna_.end() && it->second.desktop;
}

bool FakeOkna::is_own(WindowId w) {
    std::lock_guard lock(mu_);
    auto it = okna_.find(w);
    return it != okna_.end() && it->second.own;
}

GuiThreadInfo FakeOkna::gui_thread_info(WindowId w) {
    std::lock_guard lock(mu_);
    proverit();
    auto it = okna_.find(w);
    return it == okna_.end() ? GuiThreadInfo{} : it->second.info;
}

bool FakeOkna::activate(WindowId w) {
    std::lock_guard lock(mu_);
    proverit();
    if (!okna_.count(w)) return false;
    fg_ = w;
    std::erase(stopka_, w);
    stopka_.push_back(w);
    deystviya_.push_back({"activate", w, {}});
    return true;
}

WindowId FakeOkna::window_at(Point p) {
    std::lock_guard lock(mu_);
    for (auto it = stopka_.rbegin(); it != stopka_.rend(); ++it) {
        const Okno& o = okna_.at(*it);
        if (p.x >= o.x && p.x < o.x + o.w && p.y >= o.y && p.y < o.y + o.h) return *it;
    }
    return 0;
}

std::optional<Point> FakeOkna::pointer() {
    std::lock_guard lock(mu_);
    return pointer_;
}

void FakeOkna::move_pointer(Point p) {
    std::lock_guard lock(mu_);
    pointer_ = p;
    deystviya_.push_back({"move", 0, p});
}

void FakeOkna::left_button(bool down) {
    std::lock_guard lock(mu_);
    deystviya_.push_back({down ? "down" : "up", 0, pointer_});
}

void FakeOkna::add(WindowId id, Okno okno) {
    std::lock_guard lock(mu_);
    okna_[id] = std::move(okno);
    std::erase(stopka_, id);
    stopka_.push_back(id);
}

void FakeOkna::remove(WindowId id) {
    std::lock_guard lock(mu_);
    okna_.erase(id);
    std::erase(stopka_, id);
}

void FakeOkna::set_foreground(WindowId id) {
    std::lock_guard lock(mu_);
    fg_ = id;
}

void FakeOkna::move(WindowId id, int x, int y) {
    std::lock_guard lock(mu_);
    auto it = okna_.find(id);
    if (it != okna_.end()) it->second.x = x, it->second.y = y;
}

void FakeOkna::set_pointer(Point p) {
    std::lock_guard lock(mu_);
    pointer_ = p;
}

void FakeOkna::set_failure(std::string error) {
    std::lock_guard lock(mu_);
    failure_ = std::move(error);
}

std::vector<FakeOkna::Deystvie> FakeOkna::deystviya() const {
    std::lock_guard lock(mu_);
    return deystviya_;
}

void FakeOkna::clear_deystviya() {
    std::lock_guard lock(mu_);
    deystviya_.clear();
}

}  // namespace lad::platform
