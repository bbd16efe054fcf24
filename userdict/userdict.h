// Словарь пользователя: поправки распознаванию (что слышится → что писать) и
// произношение для голосов (что написано → что говорить), оба в словарь.json.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lad {

class UserDict {
  public:
    using Para = std::pair<std::string, std::string>;

    // Итог изменения: записано; отказ (пустой или одинаковый текст, нечего
    // убирать); изменение принято, но файл записать не удалось.
    struct Itog {
        enum Kod { zapisano, otkaz, ne_zapisalos } kod;
        explicit operator bool() const { return kod == zapisano; }
        bool operator==(Kod k) const { return kod == k; }
    };

    // Произношение по умолчанию (DEFAULT_SAY).
    static const std::vector<Para>& DEFAULT_SAY();

    // Загружает файл сразу.
    explicit UserDict(std::filesystem::path path);
    ~UserDict();

    const std::filesystem::path& path() const { return path_; }

    // Перечитывает файл. Нет файла — оба списка пусты. Файл есть, но не
    // читается или не разбирается — он откладывается рядом (словарь.json.bad),
    // списки пусты; испорченный элемент пропускается, остальные читаются.
    void load();
    // Пишет оба списка (временный файл и подмена). false — запись не удалась,
    // прежний файл цел.
    bool save();

    std::vector<Para> rules() const;
    std::vector<Para> say_rules() const;

    Itog add(std::string_view heard, std::string_view correct);
    Itog remove(std::string_view heard);
    Itog add_say(std::string_view written, std::string_view spoken);
    Itog remove_say(std::string_view written);
    // Ставит произношение по умолчанию, если своего нет. true — добавлено.
    bool fill_defaults();

    // Поправки к распознанному тексту или переводу.
    std::string apply(std::string_view text) const;
    // Текст для чтения вслух: без разметки, с ударениями и произношением.
    std::string apply_say(std::string_view text) const;

  private:
    struct Sobrannye;
    std::shared_ptr<const Sobrannye> _sobrat_popravki() const;
    std::shared_ptr<const Sobrannye> _sobrat_proiznoshenie() const;
    bool _zapisat();

    std::filesystem::path path_;
    mutable std::mutex mu_;
    std::mutex zapis_mu_;
    std::vector<Para> rules_;
    std::vector<Para> say_rules_;
    bool zapis_zapreshchena_ = false;  // испорченный файл не удалось отложить
    // Собранные шаблоны; сбрасываются при каждом изменении списка.
    mutable std::shared_ptr<const Sobrannye> popravki_;
    mutable std::shared_ptr<const Sobrannye> proiznoshenie_;
    mutable unsigned long pokolenie_rules_ = 0, pokolenie_say_ = 0;
};

// Шаги подготовки к чтению по отдельности (для проверки и для тех, кому не
// нужен весь словарь).
std::string _ubrat_razmetku(std::string_view text);
std::string _udarenie_shaga(std::string_view text);
std::string _zaglavnye_v_udareniya(std::string_view text);

}  // namespace lad
