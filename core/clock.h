// Часы и ожидание — подменяются в тестах, чтобы проверки прогоняли ожидания за миллисекунды.
#pragma once

#include <chrono>
#include <memory>

namespace lad {

class Clock {
  public:
    virtual ~Clock() = default;
    // Монотонное время в секундах.
    virtual double now() const = 0;
    virtual void sleep(double seconds) = 0;
};

// Настоящие часы (steady_clock, this_thread::sleep_for).
std::shared_ptr<Clock> real_clock();

}  // namespace lad
