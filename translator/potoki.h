// Перевод выделенного и перевод, который читается вслух, пока делается:
// переводчик, чтение и взятие выделенного сходятся здесь через связи.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/services.h"
#include "dictation/recording_threads.h"
#include "translator/napravlenie.h"
#include "translator/translator.h"

namespace lad {

// Что делает перевод выделенного (настройка translate_action): значение и
// как его показывает окно настроек.
struct DeystviePerevoda {
    const char* value;
    const char* shown;
};
inline constexpr DeystviePerevoda TRANSLATE_ACTIONS[] = {
    {"paste_and_speak", "Вставить и прочитать"},
    {"paste", "Только вставить"},
    {"speak", "Только прочитать"},
};

// Шаг подготовки куска при чтении: текст куска → текст для голоса.
using PodgotovkaKuska = std::function<std::string(const std::string&)>;

// Что потокам перевода нужно от соседей; пустое — ничего не делает.
struct PotokiSvyazi {
    // Переводчик программы; пусто — модели нет.
    std::function<std::shared_ptr<Translator>()> get_translator;
    // Выделенный текст: (текст, получен ли свежий).
    std::function<std::pair<std::string, bool>()> copy_selection;
    // Текст, который пользователь недавно скопировал сам; пусто — нет.
    std::function<std::string()> fresh_clipboard_text;
    // Своя запись в буфер (не копия пользователя).
    std::function<void(const std::string&)> v_bufer;
    // Чтение: текст, язык, подготовка каждого куска, конец чтения (любой).
    std::function<void(const std::string&, const std::string&, PodgotovkaKuska, std::function<void()>)> speak;
    std::function<void()> stop_speaking;
    // Сколько чтений начато до сих пор (остановка — не новое чтение).
    std::function<long()> schet_chteniy;
    // Куски текста так, как их режет чтение.
    std::function<std::vector<std::string>(const std::string&)> kuski;
    // Словарь пользователя: замены в переводе и произношение куска для голоса.
    std::function<std::string(const std::string&)> apply;
    std::function<std::string(const std::string&)> apply_say;
    // «Прочитать ещё раз» после перевода вслух — полный перевод на языке цели.
    std::function<void(const std::string& text, const std::string& lang)> zapomnit_prochitannoe;
    std::function<void()> snyat_zanyatost;
};

class PotokiPerevoda {
  public:
    PotokiPerevoda(AppServices& app, PotokiSvyazi s);
    ~PotokiPerevoda();
    PotokiPerevoda(const PotokiPerevoda&) = delete;
    PotokiPerevoda& operator=(const PotokiPerevoda&) = delete;

    // Перевести выделенное (та же клавиша останавливает чтение).
    void translate_selection();
    // Читать перевод text, переводя его по кускам; в конце весь перевод —
    // в буфер. label называет поток в журнале.
    void _speak_translated(const std::string& text, std::shared_ptr<Translator> tr, const std::string& src,
                           const std::string& target, const std::string& label);
    // Перевод диктовки с языком, услышанным в этой записи; нет — переводчика нет.
    // (текст перевода, язык перевода).
    std::optional<std::pair<std::string, std::string>> perevesti_diktovku(
        const std::string& text, const std::optional<UslyshannyYazyk>& heard);

    void wait_idle() { potoki_.wait_idle(); }

  private:
    struct Chtenie;
    void _translate_worker();
    void _finish(const std::shared_ptr<Chtenie>& ch);
    std::string _perevesti_kusok(Chtenie& ch, const std::string& kusok);
    void _gotov(const std::string& status);
    std::string _apply(const std::string& t) const { return s_.apply ? s_.apply(t) : t; }

    AppServices& app_;
    PotokiSvyazi s_;
    Potoki potoki_;  // последним: уходит первым
};

}  // namespace lad
