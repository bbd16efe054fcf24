#include "core/clock.h"

#include <thread>

namespace lad {
namespace {
class RealClock final : public Clock {
  public:
    double now() const override {
        using namespace std::chrono;
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
    void sleep(double seconds) override {
        if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
};
}  // namespace

std::shared_ptr<Clock> real_clock() {
    static auto c = std::make_shared<RealClock>();
    return c;
}
}  // namespace lad
