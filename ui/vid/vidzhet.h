// Основа рисованных элементов: объект C++ живёт, пока жив его виджет Tk.
// Команды Tcl, следы переменных и таймеры держат на объект слабую ссылку и
// снимаются по <Destroy>.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/tk.h"

namespace lad::vid {

class Vidzhet : public std::enable_shared_from_this<Vidzhet> {
  public:
    virtual ~Vidzhet();
    Vidzhet(const Vidzhet&) = delete;
    Vidzhet& operator=(const Vidzhet&) = delete;
    // Путь виджета Tk.
    const std::string& put() const { return put_; }
    bool zhiv() const { return zhiv_; }
    // Живых объектов сейчас (для проверок).
    static std::size_t zhivyh();

  protected:
    Vidzhet(ui::Tk& tk, std::string put);
    // Вызывать сразу после создания виджета Tk: объект держится до <Destroy>.
    void privyazat_zhizn();
    // Команда Tcl, которая зовёт fn, пока объект жив; удаляется вместе с ним.
    using Obrabotchik = std::function<std::string(Vidzhet&, const std::vector<std::string>&)>;
    std::string komanda(Obrabotchik fn);
    // Привязка события к самому виджету (не к классу и не к окну).
    void privyazat(const std::string& kuda, const std::string& sobytie,
                   std::function<void(Vidzhet&, const std::vector<std::string>&)> fn,
                   const std::string& polya = "", bool break_ = false);
    // След записи переменной Tcl; снимается по <Destroy>.
    void sled(const std::string& peremennaya, std::function<void(Vidzhet&)> fn);
    // Отложенное действие; после <Destroy> — ничего.
    void posle(int ms, std::function<void(Vidzhet&)> fn);
    // Вызывается по <Destroy> до снятия команд.
    virtual void unichtozhen() {}

    ui::Tk& tk_;
    std::string put_;

  private:
    void ubrat();
    bool zhiv_ = true;
    std::vector<std::string> komandy_;
    std::vector<std::pair<std::string, std::string>> sledy_;
};

}  // namespace lad::vid
