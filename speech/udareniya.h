// Ударения из словаря SQLite: «+» перед ударной гласной каждого русского слова,
// которое есть в словаре. Словарь не грузится в память: на слово — поиск по
// ключу в omografy и в slova.
//
// Файл словаря:
//   slova(s TEXT PRIMARY KEY, u TEXT) WITHOUT ROWID          — слово в нижнем регистре → форма с «+»;
//   omografy(s TEXT PRIMARY KEY, varianty TEXT) WITHOUT ROWID — омографы, варианты через «|».
// Файл открывается только для чтения и считается неизменным, пока открыт.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

namespace lad {

class Udareniya {
  public:
    explicit Udareniya(std::filesystem::path db_path);
    ~Udareniya();
    Udareniya(const Udareniya&) = delete;
    Udareniya& operator=(const Udareniya&) = delete;

    // Текст с ударениями. Слово — сплошной ряд русских букв (А–Я, а–я, Ё, ё).
    // Не трогаются и не ищутся: слова короче 2 букв или меньше чем с 2
    // гласными, слова вплотную к «+» (ударение уже стоит). Омограф остаётся без
    // знака; слово из slova заменяется сохранённой формой, заглавная первая
    // буква переносится (и через «+» в начале формы). Из любых потоков: у
    // каждого потока своё соединение, открытое при первом слове.
    // Сбой словаря — std::runtime_error.
    std::string process(std::string_view text) const;

    const std::filesystem::path& db_path() const { return db_path_; }

    // Для проверок: каждый выполненный запрос поиска с подставленным словом.
    // Задаётся до первого process.
    using Sled = std::function<void(const std::string& sql)>;
    void set_sled(Sled sled) { sled_ = std::move(sled); }

    struct Svyaz;

  private:
    Svyaz& _svyaz() const;

    std::filesystem::path db_path_;
    std::uint64_t nomer_;  // ключ соединений этого словаря в таблицах потоков
    mutable std::atomic<bool> bez_indeksa_skazano_{false};
    Sled sled_;
};

// Адрес файла для SQLite: «file:…?mode=ro&immutable=1», путь в процентной записи
// (в Windows — «/C:/…»).
std::string uri_slovarya(const std::filesystem::path& db_path);

// Сборка словаря из списка, строка — «слово<TAB>форма[|форма…]» (UTF-8): одна
// форма — в slova, несколько разных — в omografy; пустые строки и строки с «#»
// в начале пропускаются. Слово приводится к нижнему регистру; без слова
// («<TAB>» нет) оно получается из формы без «+». Файл пишется рядом под
// временным именем и переименовывается. Ошибка — std::runtime_error.
struct SborkaUdareniy {
    std::size_t slova = 0, omografy = 0, propushcheno = 0;
};
SborkaUdareniy sobrat_udareniya(std::istream& spisok, const std::filesystem::path& db_path);

}  // namespace lad
