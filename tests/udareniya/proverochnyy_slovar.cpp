#include "udareniya/proverochnyy_slovar.h"

#include <unistd.h>

#include <atomic>
#include <sstream>

#include "speech/udareniya.h"

namespace lad::test {

const char* SPISOK_UDARENIY =
    "# проверочный словарь ударений\n"
    "молоко\tмолок+о\n"
    "молока\tмолок+а\n"
    "замок\tз+амок|зам+ок\n"
    "замки\tз+амки|замк+и\n"
    "москва\tмоскв+а\n"
    "москве\tмоскв+е\n"
    "утро\t+утро\n"
    "осень\t+осень\n"
    "эхо\t+эхо\n"
    "столица\tстол+ица\n"
    "хорошо\tхорош+о\n"
    "говорить\tговор+ить\n"
    "мама\tм+ама\n"
    "папа\tп+апа\n"
    "дорога\tдор+ога\n"
    "город\tг+ород\n"
    "города\tг+орода|город+а\n"
    "голова\tголов+а\n"
    "вода\tвод+а\n"
    "окно\tокн+о\n"
    "книга\tкн+ига\n"
    "читать\tчит+ать\n"
    "писать\tпис+ать\n"
    "работа\tраб+ота\n"
    "погода\tпог+ода\n"
    "сегодня\tсег+одня\n"
    "завтра\tз+автра\n"
    "звонит\tзвон+ит\n"
    "красивый\tкрас+ивый\n"
    "ёлка\t+ёлка\n"
    "ещё\tещ+ё\n"
    "привет\tприв+ет\n"
    "спасибо\tспас+ибо\n"
    "пожалуйста\tпож+алуйста\n"
    "человек\tчелов+ек\n"
    "дом\tд+ом\n"
    "кот\tк+от\n"
    "сто\tст+о\n"
    "лис+а\n";

void zapisat_slovar(const std::filesystem::path& db, const std::string& spisok) {
    std::istringstream in(spisok);
    lad::sobrat_udareniya(in, db);
}

VremPapka::VremPapka() {
    static std::atomic<int> n{0};
    p = std::filesystem::temp_directory_path() /
        ("lad_proverka_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
}

VremPapka::~VremPapka() {
    std::error_code ec;
    std::filesystem::remove_all(p, ec);
}

}  // namespace lad::test
