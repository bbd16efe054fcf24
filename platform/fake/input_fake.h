// Подделка клавиатуры для тестов: записывает посланные клавиши, зажатые
// клавиши задаёт тест.
#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "platform/input.h"

namespace lad::platform {

class FakeInput final : public Input {
  public:
    struct Event {
        int vk;
        bool up;
        bool operator==(const Event&) const = default;
    };

    bool key_event(int vk, bool up) override;
    bool key_held(int vk) override;
    void tap_dummy_key() override;

    void hold(int vk, bool held);
    std::vector<Event> events() const;
    void clear();
    // Клавиши перестают посылаться (ошибка системы).
    void set_broken(bool broken);
    // Кто ещё видит каждую посланную клавишу (подделка «приложения»).
    void set_observer(std::function<void(int vk, bool up)> observer);

  private:
    mutable std::mutex mu_;
    std::set<int> held_;
    std::vector<Event> events_;
    bool broken_ = false;
    std::function<void(int, bool)> observer_;
};

}  // namespace lad::platform
