// Синтетическая клавиатура программы: одна клавиша, отпускание зажатых
// модификаторов, Ctrl+клавиша, Enter, пустая клавиша. Этим пользуется
// каждая часть программы, которая печатает, вставляет или копирует.
#pragma once

#include <mutex>
#include <vector>

#include "core/clock.h"
#include "platform/input.h"

namespace lad {

class Klaviatura {
  public:
    Klaviatura(platform::Input& input, Clock& clock) : input_(input), clock_(clock) {}

    // Одно нажатие или отпускание vk с его настоящим кодом.
    bool _key_event(int vk, bool up);
    // Отпускает каждый из восьми физических модификаторов, который сейчас
    // зажат; если отпущен хоть один — ждёт 30 мс. Возвращает отпущенные коды.
    // Зажатый Shift превратил бы Ctrl+C в изменение выделения, зажатый Win
    // отдал бы сочетание системе.
    std::vector<int> force_release_modifiers();
    // Нажатие и отпускание пустой клавиши (гасит реакцию системы на
    // одиночное отпускание Win или Alt).
    void _tap_dummy_key();
    // Ctrl, 20 мс, vk, 20 мс, отпускание vk, 20 мс, отпускание Ctrl.
    // false — какая-то клавиша не ушла.
    bool send_ctrl_key(int vk);
    // Enter, 20 мс, отпускание Enter (в мессенджере — отправить).
    bool send_enter();

  private:
    platform::Input& input_;
    Clock& clock_;
    std::mutex mu_;  // последовательности клавиш из разных потоков не перемешиваются
};

}  // namespace lad
