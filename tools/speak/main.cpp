// ladoslov-speak ПАПКА_ГОЛОСА ВЫХОД.wav [--speaker КОД] [--rate ПРОЦЕНТ] [--stress СЛОВАРЬ.db]
// Текст — со стандартного ввода. Та же загрузка, те же ударения, синтез и
// скорость, что в программе: файл для пользователя и проверка пакета голоса.
// Строки журнала — в stderr; сбой — русский текст и код 1.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "speech/golos_oksana.h"

namespace {

int usage() {
    std::cerr << "Использование: ladoslov-speak ПАПКА_ГОЛОСА ВЫХОД.wav [--speaker КОД] [--rate ПРОЦЕНТ] "
                 "[--stress СЛОВАРЬ.db]\n  текст — со стандартного ввода; ПРОЦЕНТ — например +20 или -10\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    namespace go = lad::golos_oksana;
    std::vector<std::string> pos;
    std::string speaker = go::GOLOS_PO_UMOLCHANIYU, rate = "+0%";
    std::optional<std::filesystem::path> stress;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if ((a == "--speaker" || a == "--rate" || a == "--stress") && i + 1 < argc) {
            std::string v = argv[++i];
            if (a == "--speaker") speaker = v;
            if (a == "--rate") rate = v;
            if (a == "--stress") stress = v;
        } else if (a.rfind("--", 0) == 0) {
            return usage();
        } else {
            pos.push_back(a);
        }
    }
    if (pos.size() != 2) return usage();
    const std::filesystem::path papka = pos[0];
    go::GolosOksana golos(papka, stress);
    if (!golos.dostupen()) {
        std::cerr << "Ошибка: в папке " << papka.string()
                  << " нет голоса (нужны v5_cis_base.jit и v5_cis_base.json)\n";
        return 1;
    }
    if (stress && !std::filesystem::exists(*stress)) {
        std::cerr << "Ошибка: нет словаря ударений " << stress->string() << "\n";
        return 1;
    }
    const std::string text{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    auto log = [](const std::string& line) { std::cerr << line << "\n"; };
    try {
        auto t0 = std::chrono::steady_clock::now();
        golos.ozvuchit(text, pos[1], speaker, rate, log);
        auto t1 = std::chrono::steady_clock::now();
        std::cerr << "Записано " << pos[1] << " за " << std::chrono::duration<double>(t1 - t0).count()
                  << " с\n";
    } catch (const std::exception& e) {
        std::cerr << "Ошибка: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
