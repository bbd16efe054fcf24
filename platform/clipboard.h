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
#include <vector>

namespace lad::platform {

// Снимок всего, что лежит в буфере: каждый вид данных (цель X11 или формат
// Win32) — своей записью. Служебные цели (TARGETS, TIMESTAMP, MULTIPLE…) не
// снимаются: их отдаёт тот, кто вернёт снимок в буфер.
struct ClipSnimok {
    struct Vid {
        std::string imya;  // имя цели («UTF8_STRING», «image/png») или номер формата Win32
        std::string tip;  // тип данных X11 (имя атома); на Win32 пусто
        int format = 8;   // 8, 16 или 32 бита на элемент (X11)
        std::string dannye;
    };
    std::vector<Vid> vidy;
    bool pusto() const { return vidy.empty(); }
};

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
    // Выделенный текст другой программы без нажатия клавиш. X11: PRIMARY,
    // если другой клиент занял его позже, чем другой клиент занял CLIPBOARD
    // (по событиям XFixes со временем сервера), и в нём не пустой текст.
    // Иначе (и на Win32, где такого пути нет) — nullopt.
    virtual std::optional<std::string> selection_text() { return std::nullopt; }
    // Всё содержимое буфера — для возврата после своей временной записи.
    // Ошибка связи — std::runtime_error.
    virtual ClipSnimok snapshot() = 0;
    // Кладёт снимок обратно; буфером владеет программа и отдаёт каждый его
    // вид (пустой снимок — буфер без данных). Ошибка — std::runtime_error.
    virtual void restore(const ClipSnimok& snimok) = 0;
    // Перед выходом программы: на X11 текст буфера живёт, пока жив его
    // владелец, поэтому он передаётся хранителю буфера, если тот запущен
    // (ждёт не дольше 2 с). На Win32 система хранит текст сама.
    virtual void keep_after_exit() {}
};

// Буфер обмена системы. В программе он один: на X11 каждый такой объект
// держит свой поток и своё соединение; разрушение объекта тоже передаёт
// текст хранителю (keep_after_exit).
std::unique_ptr<Clipboard> make_clipboard();

}  // namespace lad::platform
