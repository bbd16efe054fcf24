// ladoslov-translate MODEL_DIR --to КОД [--from КОД] [--beam N] [--tokens]
// Переводит текст со стандартного ввода моделью NLLB из папки. С --tokens
// печатает номера выходных токенов: строка на фразу.
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

#include "ml/nllb.h"
#include "ml/threads.h"
#include "translator/spm.h"
#include "translator/translator.h"

namespace {

int spravka(const std::string& why = "") {
    if (!why.empty()) std::cerr << "Ошибка: " << why << "\n";
    std::cerr
        << "Использование: ladoslov-translate ПАПКА_МОДЕЛИ --to КОД [--from КОД] [--beam N] [--tokens]\n"
           "Текст читается со стандартного ввода, перевод печатается.\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir, to, from;
    int beam = 0;
    bool tokens = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--to" && i + 1 < argc) {
            to = argv[++i];
        } else if (a == "--from" && i + 1 < argc) {
            from = argv[++i];
        } else if (a == "--beam" && i + 1 < argc) {
            std::string v = argv[++i];
            std::size_t used = 0;
            try {
                beam = std::stoi(v, &used);
            } catch (...) {
                used = 0;
            }
            if (used != v.size() || beam < 1 || beam > lad::ml::BEAM_MAX)
                return spravka("--beam " + v + ": ширина поиска бывает от 1 до " +
                               std::to_string(lad::ml::BEAM_MAX));
        } else if (a == "--tokens") {
            tokens = true;
        } else if (!a.empty() && a[0] != '-' && dir.empty()) {
            dir = a;
        } else {
            return spravka();
        }
    }
    if (dir.empty() || to.empty()) return spravka();
    std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    lad::ml::set_threads(0);
    try {
        if (!tokens) {
            lad::Translator t(dir, "cpu");
            t.logger = [](const std::string& s) { std::cerr << s << "\n"; };
            if (!t.available()) {
                std::cerr << "Перевод недоступен: модель не установлена\n";
                return 1;
            }
            if (beam > 0) t.zadat_beam(beam);
            std::cout << t.translate(text, to, from) << "\n";
            return 0;
        }
        auto m = lad::ml::NllbModel::load(dir, "cpu", "int8");
        auto put = lad::Translator::fayl_tokenizatora(dir);
        if (put.empty()) throw std::runtime_error("в папке модели нет токенизатора (.model)");
        std::ifstream f(put, std::ios::binary);
        std::ostringstream bayty;
        bayty << f.rdbuf();
        auto tok = lad::Tokenizator::iz_baytov(bayty.str());
        lad::ml::NllbPoisk o;
        o.beam_size = beam > 0 ? beam : 4;
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) {
            std::string src = from.empty() ? lad::guess_source_lang(line) : from;
            for (const auto& s : lad::split_sentences(line)) {
                std::vector<std::int64_t> ids{m->language_id(lad::kod_dlya_modeli(src))};
                for (const auto& k : tok->encode(s)) ids.push_back(m->token_id(k));
                ids.push_back(m->token_id("</s>"));
                auto r = m->translate_ids({ids}, {m->language_id(lad::kod_dlya_modeli(to))}, o);
                for (size_t i = 0; i < r[0].size(); ++i) std::cout << (i ? " " : "") << r[0][i];
                std::cout << "\n";
            }
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "Ошибка перевода: " << e.what() << "\n";
        return 1;
    }
}
