// Подделка буфера обмена для тестов: виды данных в памяти, счётчик изменений,
// выделение другой программы и «приложение», которое отвечает на Ctrl+C.
#pragma once

#include <map>
#include <mutex>

#include "core/clock.h"
#include "platform/clipboard.h"

namespace lad::platform {

class FakeClipboard final : public Clipboard {
  public:
    // Вид данных, под которым лежит текст.
    static constexpr const char* TEKST = "UTF8_STRING";

    void set_text(const std::string& utf8) override;
    std::optional<std::string> get_text() override;
    std::uint64_t change_count() override;
    std::optional<std::string> selection_text() override;
    ClipSnimok snapshot() override;
    void restore(const ClipSnimok& snimok) override;

    // Другая программа положила в буфер своё (nullopt — не текст).
    void set_from_outside(std::optional<std::string> text);
    // Другая программа положила в буфер несколько видов данных.
    void set_from_outside(const ClipSnimok& snimok);
    // Выделение, которое отдаёт selection_text (nullopt — нет).
    void set_selection(std::optional<std::string> text);
    // «Приложение» с фокусом: на Ctrl+C (ctrl_c) через zaderzhka секунд по
    // часам clock копирует vydelenie в буфер; nullopt — не отвечает никогда.
    void set_prilozhenie(Clock* clock, std::optional<std::string> vydelenie, double zaderzhka = 0.05);
    // Приложение получило Ctrl+C.
    void ctrl_c();
    int ctrl_c_count() const;
    // Следующие обращения падают с этой ошибкой (пусто — снова работают).
    void set_failure(std::string error);
    int writes() const;
    // Данные вида imya (пусто — нет такого вида).
    std::optional<std::string> vid(const std::string& imya) const;

  private:
    void _prilozhenie_otvetilo();  // под mu_

    mutable std::mutex mu_;
    std::map<std::string, std::string> vidy_;
    std::uint64_t count_ = 0;
    int writes_ = 0;
    std::string failure_;
    std::optional<std::string> selection_;
    Clock* clock_ = nullptr;
    std::optional<std::string> app_vydelenie_;
    double app_zaderzhka_ = 0;
    std::optional<double> kopiya_v_;  // когда приложение положит копию
    int ctrl_c_ = 0;
};

}  // namespace lad::platform
