// Всплывающие уведомления рабочего стола (в Linux — служба уведомлений на
// шине сеанса). Показ не ждёт ответа и зовётся из любого потока.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace lad::platform {

class Uvedomleniya {
  public:
    virtual ~Uvedomleniya() = default;
    // Есть ли куда показывать (шина сеанса открылась).
    virtual bool est_shina() const = 0;
    virtual void pokazat(const std::string& zagolovok, const std::string& tekst) = 0;
};

// Своё соединение с шиной сеанса; адрес — из DBUS_SESSION_BUS_ADDRESS.
std::unique_ptr<Uvedomleniya> make_uvedomleniya();

// Текст уведомления для службы с разметкой: &, <, > экранированы.
std::string ekranirovat_razmetku(std::string_view tekst);

}  // namespace lad::platform
