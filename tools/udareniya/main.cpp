// ladoslov-udareniya СПИСОК.tsv|- СЛОВАРЬ.db
// Собирает словарь ударений (SQLite) из списка «слово<TAB>форма[|форма…]»;
// несколько форм — омограф. «-» — список со стандартного ввода.
#include <fstream>
#include <iostream>
#include <string>

#include "speech/udareniya.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "Использование: ladoslov-udareniya СПИСОК.tsv|- СЛОВАРЬ.db\n"
                     "  строка списка: слово<TAB>форма с «+» перед ударной гласной; омограф — формы через «|»\n";
        return 2;
    }
    try {
        std::ifstream f;
        std::istream* in = &std::cin;
        if (std::string(argv[1]) != "-") {
            f.open(argv[1], std::ios::binary);
            if (!f) throw std::runtime_error(std::string("не открывается ") + argv[1]);
            in = &f;
        }
        auto itog = lad::sobrat_udareniya(*in, argv[2]);
        std::cout << "Словарь ударений " << argv[2] << ": слов " << itog.slova << ", омографов " << itog.omografy
                  << ", пропущено строк " << itog.propushcheno << "\n";
    } catch (const std::exception& e) {
        std::cerr << "Ошибка: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
