// Буфер обмена программы: каждое чтение и каждая запись идут через эту
// обёртку, по одному за раз, и перед обращением пишется строка журнала
// «Буфер: читаю (кто)» или «Буфер: пишу (кто)» — если процесс умрёт внутри
// буфера, последняя строка журнала назовёт место. Строка пропускается, когда
// предыдущее обращение было того же рода от того же вызывающего меньше двух
// секунд назад (опрос в цикле пишет только первое).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/clock.h"
#include "platform/clipboard.h"

namespace lad {

class Bufer_ {
  public:
    Bufer_(platform::Clipboard& clip, Clock& clock) : clip_(clip), clock_(clock) {}

    // Текст из буфера; пусто — текста нет. kto — кто спрашивает (для журнала).
    // Ошибка системы — исключение.
    std::string paste(const std::string& kto);
    // Кладёт текст в буфер. Ошибка системы — исключение. Номер изменения
    // после записи запоминается как свой (svoya_zapis): своя запись — не
    // копия пользователя, кто бы из программы ни писал.
    void copy(const std::string& text, const std::string& kto);
    // Выделенный текст другой программы без клавиш (PRIMARY на X11); нет — пусто.
    std::optional<std::string> selection_text(const std::string& kto);
    // Всё содержимое буфера и его возврат (после временной записи).
    platform::ClipSnimok snapshot(const std::string& kto);
    void restore(const platform::ClipSnimok& snimok, const std::string& kto);
    // Номер изменения буфера (не обращение к содержимому: без замка и журнала).
    std::uint64_t change_count() { return clip_.change_count(); }
    // Номер изменения после последней своей записи (0 — не писали).
    std::uint64_t svoya_zapis() const { return svoya_zapis_.load(); }

  private:
    void _zhurnal(const char* chto, const std::string& kto);

    platform::Clipboard& clip_;
    Clock& clock_;
    std::mutex mu_;
    std::string proshloe_chto_;
    std::string proshloe_kto_;
    double proshloe_v_ = 0;
    bool bylo_ = false;
    std::atomic<std::uint64_t> svoya_zapis_{0};
};

}  // namespace lad
