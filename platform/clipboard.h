// Буфер обмена: текст Юникода и счётчик его изменений.
//
// На X11 содержимое буфера отдаёт его владелец по запросу, поэтому буфером
// программы владеет свой поток на своём соединении с сервером: он отвечает
// окну, куда вставляют, пока поток, положивший текст, ждёт, и пока поток
// окон программы занят. Большие тексты отдаются по частям (INCR).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace lad::platform {

class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // Кладёт текст (UTF-8) в буфер. Ошибка — std::runtime_error.
    virtual void set_text(const std::string& utf8) = 0;
    // Текст из буфера (UTF-8); nullopt — в буфере нет текста или владелец
    // не ответил вовремя. Ошибка связи — std::runtime_error.
    virtual std::optional<std::string> get_text() = 0;
    // Растёт при каждой смене содержимого буфера, в том числе своей
    // (номер последовательности буфера).
    virtual std::uint64_t change_count() = 0;
};

// Буфер обмена системы. В программе он один: на X11 каждый такой объект
// держит свой поток и своё соединение.
std::unique_ptr<Clipboard> make_clipboard();

}  // namespace lad::platform
