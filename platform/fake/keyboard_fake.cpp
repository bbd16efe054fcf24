#include "platform/fake/keyboard_fake.h"

#include <utility>

namespace lad::platform {
namespace {

struct Row {
    int code;
    std::string_view name;
};

// Коды клавиш Linux (input-event-codes) для раскладки США.
constexpr Row KEYS[] = {
    {1, "esc"},
    {2, "1"},
    {3, "2"},
    {4, "3"},
    {5, "4"},
    {6, "5"},
    {7, "6"},
    {8, "7"},
    {9, "8"},
    {10, "9"},
    {11, "0"},
    {12, "-"},
    {13, "="},
    {14, "backspace"},
    {15, "tab"},
    {16, "q"},
    {17, "w"},
    {18, "e"},
    {19, "r"},
    {20, "t"},
    {21, "y"},
    {22, "u"},
    {23, "i"},
    {24, "o"},
    {25, "p"},
    {26, "["},
    {27, "]"},
    {28, "enter"},
    {29, "left ctrl"},
    {30, "a"},
    {31, "s"},
    {32, "d"},
    {33, "f"},
    {34, "g"},
    {35, "h"},
    {36, "j"},
    {37, "k"},
    {38, "l"},
    {39, ";"},
    {40, "'"},
    {41, "`"},
    {42, "left shift"},
    {43, "\\"},
    {44, "z"},
    {45, "x"},
    {46, "c"},
    {47, "v"},
    {48, "b"},
    {49, "n"},
    {50, "m"},
    {51, ","},
    {52, "."},
    {53, "/"},
    {54, "right shift"},
    {55, "num *"},
    {56, "left alt"},
    {57, "space"},
    {58, "caps lock"},
    {59, "f1"},
    {60, "f2"},
    {61, "f3"},
    {62, "f4"},
    {63, "f5"},
    {64, "f6"},
    {65, "f7"},
    {66, "f8"},
    {67, "f9"},
    {68, "f10"},
    {69, "num lock"},
    {70, "scroll lock"},
    {74, "num minus"},
    {78, "num plus"},
    {87, "f11"},
    {88, "f12"},
    {96, "num enter"},
    {97, "right ctrl"},
    {100, "right alt"},
    {102, "home"},
    {103, "up"},
    {104, "page up"},
    {105, "left"},
    {106, "right"},
    {107, "end"},
    {108, "down"},
    {109, "page down"},
    {110, "insert"},
    {111, "delete"},
    {119, "pause"},
    {125, "left windows"},
    {126, "right windows"},
    {127, "context menu"},
};

}  // namespace

FakeKeyboard::FakeKeyboard() = default;

int FakeKeyboard::code(std::string_view name) {
    for (const auto& r : KEYS)
        if (r.name == name) return r.code;
    return 0;
}

std::string FakeKeyboard::start(KeyCallback cb) {
    if (!start_error.empty()) return start_error;
    std::lock_guard cb_lock(cb_mu_);
    std::lock_guard lock(mu_);
    cb_ = std::move(cb);
    running_ = true;
    ++starts_;
    return "";
}

void FakeKeyboard::stop() {
    std::lock_guard cb_lock(cb_mu_);
    std::lock_guard lock(mu_);
    cb_ = nullptr;
    running_ = false;
}

bool FakeKeyboard::running() const {
    std::lock_guard lock(mu_);
    return running_;
}

int FakeKeyboard::starts() const {
    std::lock_guard lock(mu_);
    return starts_;
}

std::vector<int> FakeKeyboard::scan_codes(const std::string& name) {
    int c = code(name);
    if (c) return {c};
    return {};
}

std::string FakeKeyboard::key_name(int scan_code) {
    for (const auto& r : KEYS)
        if (r.code == scan_code) return std::string(r.name);
    return "";
}

std::string FakeKeyboard::grab(int id, const std::vector<GrabKey>& keys, bool) {
    std::lock_guard lock(mu_);
    for (const auto& k : keys)
        for (int sc : k.scan_codes)
            if (busy_scan_codes.count(sc)) return "сочетание занято другой программой";
    grabs_[id] = keys;
    return "";
}

void FakeKeyboard::ungrab(int id) {
    std::lock_guard lock(mu_);
    grabs_.erase(id);
}

std::map<int, std::vector<GrabKey>> FakeKeyboard::grabs() const {
    std::lock_guard lock(mu_);
    return grabs_;
}

std::vector<int> FakeKeyboard::keys_down() {
    std::lock_guard lock(mu_);
    return {down_.begin(), down_.end()};
}

bool FakeKeyboard::send(const KeyEvent& ev) {
    std::lock_guard cb_lock(cb_mu_);
    KeyCallback cb;
    {
        std::lock_guard lock(mu_);
        if (ev.scan_code) {
            if (ev.down)
                down_.insert(ev.scan_code);
            else
                down_.erase(ev.scan_code);
        }
        if (!running_) return false;
        cb = cb_;
    }
    return cb ? cb(ev) : false;
}

bool FakeKeyboard::press(int scan_code) {
    return send({scan_code, key_name(scan_code), true});
}
bool FakeKeyboard::release(int scan_code) {
    return send({scan_code, key_name(scan_code), false});
}

void FakeKeyboard::lose_release(int scan_code) {
    std::lock_guard lock(mu_);
    down_.erase(scan_code);
}

}  // namespace lad::platform
