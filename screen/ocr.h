// Распознавание текста на картинке без сети (Tesseract): языки по данным на
// диске, подготовка картинки, пул движков по строке языков.
#pragma once

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/kartinka.h"

namespace lad::screen {

// Метка языка → имя в уведомлении, в порядке показа.
extern const std::vector<std::pair<std::string, std::string>> _IMENA_YAZYKOV;
// Имя языка для уведомления; метки нет в таблице — сама метка.
std::string imya_yazyka(const std::string& tag);

// Нет ни одного файла данных распознавания.
class NetDannyh : public std::runtime_error {
  public:
    NetDannyh() : std::runtime_error("нет языковых данных для распознавания текста (tessdata)") {}
};

// Подготовка: увеличение (×3 ниже 60 точек, ×2 ниже 200, не дальше 8000 по
// длинной стороне) и поля по 40 точек цветом левого верхнего угла, когда
// короткая сторона меньше 400.
struct Podgotovka {
    Kartinka k;
    int mnozhitel = 1;
};
Podgotovka podgotovit(const Kartinka& src);

// Текст Tesseract для чтения: строки абзаца — через пробел, между абзацами —
// один перевод строки.
std::string dlya_chteniya(const std::string& syroy);
// Для разговора: строки Tesseract, каждая обрезана, пустые выброшены.
std::string po_strokam(const std::string& syroy);

struct OcrItog {
    std::string syroy;   // как отдал Tesseract
    std::string tekst;   // dlya_chteniya(syroy)
    int uverennost = 0;  // MeanTextConf, 0…100
    std::string yazyki;  // строка языков Tesseract («rus+eng»)
};

// Движки Tesseract одной папки данных. Движок создаётся 0,1–0,3 с и не
// годится для двух потоков сразу: свободные ждут в пуле по строке языков.
class OcrDvizhki {
  public:
    // papka пусто — tessdata рядом с программой, если там есть данные, иначе
    // папка самого Tesseract.
    explicit OcrDvizhki(std::filesystem::path papka = {});
    ~OcrDvizhki();

    const std::filesystem::path& papka() const { return papka_; }
    // Метки языков, для которых есть данные (без osd и equ), в порядке таблицы.
    std::vector<std::string> _yazyki_ocr() const;
    // Строка языков Tesseract для метки; данных нет — движок по умолчанию
    // (rus+eng, иначе первый); совсем нет данных — пусто.
    std::string tesseract_yazyki(const std::string& tag) const;
    // Языки Tesseract, которые метка покрывает («ru» → rus, eng).
    std::vector<std::string> pokryvaet(const std::string& tag) const;

    // Распознать (подготовка внутри). Нет данных — NetDannyh; движок не
    // создался — runtime_error. Из любого потока.
    OcrItog raspoznat(const Kartinka& k, const std::string& tag);
    // То же, но пустой или неуверенный (доверие ниже 60) итог пробует другие
    // языки с данными; ни один не уверен — остаётся итог метки.
    OcrItog raspoznat_s_zapasom(const Kartinka& k, const std::string& tag);

    // Потоки OpenMP на одно распознавание (каждому распознающему потоку
    // свои); по умолчанию 2. Для замеров.
    void zadat_potoki(int n) { potoki_ = n; }

    // Создать движок метки заранее, если свободного нет (создание — 0,1–0,5 с):
    // пока пользователь тянет рамку, первое распознавание его не ждёт.
    // Ошибки молча пропускаются — их скажет само распознавание.
    void prigotovit(const std::string& tag);

    // Отпустить свободные движки.
    void osvobodit();

    struct Dvizhok;

  private:
    std::unique_ptr<Dvizhok> vzyat(const std::string& yazyki);
    std::unique_ptr<Dvizhok> sozdat(const std::string& yazyki);
    void vernut(const std::string& yazyki, std::unique_ptr<Dvizhok> d);

    std::filesystem::path papka_;
    std::vector<std::string> fayly_;  // имена файлов .traineddata без расширения
    std::atomic<int> potoki_{2};
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<std::string, std::vector<std::unique_ptr<Dvizhok>>> svobodnye_;
    std::map<std::string, int> gotovyatsya_;  // создаются заранее (prigotovit)
};

// Движки программы (одна папка данных на процесс).
OcrDvizhki& dvizhki();

// Текст картинки для чтения (может быть пустым); ошибки — исключения.
std::string ocr_image(const Kartinka& k, const std::string& tag = "ru");
std::vector<std::string> _yazyki_ocr();

}  // namespace lad::screen
