#include "ml/op_profile.h"

#include <ATen/record_function.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace lad::ml {

namespace {

using Clock = std::chrono::steady_clock;

struct Acc {
    double ms = 0;
    long calls = 0;
};

struct State {
    std::mutex mu;
    std::map<std::string, Acc> top, nested;
    std::thread::id owner;
};

State& state() {
    static State s;
    return s;
}

// Стек имён открытых операций вызывающего потока.
thread_local std::vector<const char*> open_ops;

struct Ctx : at::ObserverContext {
    Clock::time_point t0;
    std::size_t depth = 0;
    bool counted = false;
};

std::unique_ptr<at::ObserverContext> on_start(const at::RecordFunction& fn) {
    if (std::this_thread::get_id() != state().owner) return nullptr;
    auto c = std::make_unique<Ctx>();
    c->depth = open_ops.size();
    c->counted = c->depth <= 1;
    open_ops.push_back(fn.name());
    c->t0 = Clock::now();
    return c;
}

void on_end(const at::RecordFunction& fn, at::ObserverContext* ctx) {
    auto* c = static_cast<Ctx*>(ctx);
    if (!c) return;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - c->t0).count();
    if (open_ops.size() > c->depth) open_ops.resize(c->depth);
    if (!c->counted) return;
    auto& s = state();
    std::lock_guard lock(s.mu);
    Acc& a = c->depth == 0 ? s.top[fn.name()] : s.nested[std::string(open_ops.back()) + " > " + fn.name()];
    a.ms += ms;
    a.calls += 1;
}

}  // namespace

OpProfile::OpProfile() {
    auto& s = state();
    if (s.owner != std::thread::id()) throw std::logic_error("OpProfile: уже запущен");
    s.owner = std::this_thread::get_id();
    reset();  // каждый замер — с нуля
    handle_ = at::addGlobalCallback(at::RecordFunctionCallback(on_start, on_end)
                                        .scopes({at::RecordScope::FUNCTION, at::RecordScope::USER_SCOPE}));
}

OpProfile::~OpProfile() {
    at::removeCallback(handle_);
    state().owner = std::thread::id();
}

std::vector<OpTime> OpProfile::take() const {
    auto& s = state();
    std::lock_guard lock(s.mu);
    std::vector<OpTime> r;
    for (const auto& [n, a] : s.top) r.push_back({n, a.ms, a.calls, false});
    for (const auto& [n, a] : s.nested) r.push_back({n, a.ms, a.calls, true});
    std::stable_sort(r.begin(), r.end(), [](const OpTime& a, const OpTime& b) {
        if (a.nested != b.nested) return !a.nested;
        return a.ms > b.ms;
    });
    return r;
}

void OpProfile::reset() {
    auto& s = state();
    std::lock_guard lock(s.mu);
    s.top.clear();
    s.nested.clear();
}

}  // namespace lad::ml
