// Подделка перехвата клавиатуры для тестов: раскладка США с кодами клавиш
// Linux (они же скан-коды X11: код клавиши минус 8). Тест сам подаёт
// события и видит ответ «проглотить или пропустить».
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace lad::platform {

class FakeKeyboard : public KeyboardHook {
  public:
    FakeKeyboard();

    std::string start(KeyCallback cb) override;
    void stop() override;
    bool running() const override;
    std::vector<int> scan_codes(const std::string& name) override;
    std::string key_name(int scan_code) override;
    std::string grab(int id, const std::vector<GrabKey>& keys, bool any_modifiers = false) override;
    void ungrab(int id) override;
    std::vector<int> keys_down() override;

    // Скан-код клавиши по имени таблицы; 0 — нет такой.
    static int code(std::string_view name);

    // Нажатие или отпускание клавиши: система запоминает состояние, перехват
    // (если стоит) получает событие. Возвращает ответ перехвата.
    bool press(int scan_code);
    bool release(int scan_code);
    bool press(std::string_view name) { return press(code(name)); }
    bool release(std::string_view name) { return release(code(name)); }
    // Событие как есть (скан-код 0, пустое имя и т. п.).
    bool send(const KeyEvent& ev);
    // Отпускание, которое перехват не увидел: система считает клавишу
    // отпущенной, событие не приходит.
    void lose_release(int scan_code);

    // Что будет с перехватом и захватами.
    std::string start_error;        // start вернёт эту ошибку
    std::set<int> busy_scan_codes;  // захват с такой клавишей отвергается
    std::map<int, std::vector<GrabKey>> grabs() const;
    int starts() const;

  private:
    mutable std::mutex mu_;
    std::recursive_mutex cb_mu_;  // держится, пока работает обработчик
    KeyCallback cb_;
    bool running_ = false;
    int starts_ = 0;
    std::set<int> down_;
    std::map<int, std::vector<GrabKey>> grabs_;
};

}  // namespace lad::platform
