// Проверочный словарь ударений (библиотека lad_test_udareniya, без LibTorch).
//
//   SPISOK_UDARENIY — несколько десятков слов: «молоко» → «молок+о», омографы «замок» и «города»,
//                     «Москва» → «москв+а», «утро» → «+утро» (ударение на первой букве),
//                     слова с одной гласной («дом», «кот», «сто»), строка без слова («лис+а»);
//   zapisat_slovar(db) — собирает его в файл тем же кодом, что и ladoslov-udareniya;
//   VremPapka        — временная папка проверки, удаляется вместе с объектом.
#pragma once

#include <filesystem>
#include <string>

namespace lad::test {

extern const char* SPISOK_UDARENIY;
void zapisat_slovar(const std::filesystem::path& db, const std::string& spisok = SPISOK_UDARENIY);

struct VremPapka {
    std::filesystem::path p;
    VremPapka();
    ~VremPapka();
    VremPapka(const VremPapka&) = delete;
    VremPapka& operator=(const VremPapka&) = delete;
};

}  // namespace lad::test
