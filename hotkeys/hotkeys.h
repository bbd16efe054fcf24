// Глобальные горячие клавиши: разбор текста сочетания, сопоставление
// событий клавиатуры с сочетаниями, действия нажатия и отпускания на своих
// потоках, запись нового сочетания с клавиатуры.
//
// Сочетание срабатывает, только когда зажато ровно оно; проглатывается
// лишь клавиша, которая его завершила (её нажатие, автоповтор и отпускание,
// если её отпустили первой), остальные клавиши доходят до программ.
//
// Каждое действие идёт на своём коротком потоке; отпускание начинает работу
// только после конца парного ему нажатия той же привязки (иначе на занятой
// машине поток отпускания обгонял бы поток нажатия). Нажатия разных привязок
// друг друга не ждут; поток перехвата не ждёт никогда.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

namespace lad {

// Ошибка сочетания: текст для пользователя ("пустое сочетание",
// "неизвестная клавиша «…»", занятое другой программой сочетание).
class HotkeyError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Разобранная клавиша сочетания.
struct ParsedKey {
    std::string name;      // строчное имя после синонимов
    bool generic = false;  // общий модификатор: левая и правая клавиши
    std::vector<int> scan_codes;  // пусто у общих модификаторов
};

using HotkeyAction = std::function<void()>;
using KeyboardFactory = std::function<std::unique_ptr<platform::KeyboardHook>()>;
// Запуск действия на новом коротком потоке (в тестах — подмена).
using SpawnAction = std::function<void(std::function<void()>)>;

// Сколько секунд действие этого потока ждало конца парного нажатия перед
// началом (0 вне действий и у нажатий): отпускание случилось раньше, чем его
// действие пошло, — длительность удержания считают с поправкой на это.
double hotkey_delay_sec();

// Конец действия нажатия, которого ждёт парное отпускание.
struct KonecNazhatiya;

class HotkeyManager {
  public:
    // make_hook — откуда брать перехват (второй берётся на время записи
    // сочетания); tap_dummy — нажать и отпустить клавишу-пустышку (после
    // срабатывания сочетания из нескольких клавиш, чтобы одинокий Win или Alt
    // не открыл меню); spawn — запуск действий, по умолчанию новый поток.
    explicit HotkeyManager(KeyboardFactory make_hook = platform::make_keyboard_hook,
                           HotkeyAction tap_dummy = {}, SpawnAction spawn = {});
    ~HotkeyManager();
    HotkeyManager(const HotkeyManager&) = delete;
    HotkeyManager& operator=(const HotkeyManager&) = delete;

    // Разбор текста сочетания; ошибки — HotkeyError.
    std::vector<ParsedKey> parse(std::string_view combo);
    // Разбирает и добавляет привязку (неактивной). Ошибки разбора и занятое
    // другой программой сочетание — HotkeyError.
    void bind(std::string_view combo, HotkeyAction on_press, HotkeyAction on_release);
    // Ставит перехват, если его нет. Пустая строка — успех, иначе ошибка.
    std::string start();
    // Снимает перехват, убирает все привязки и нажатые клавиши.
    void stop();
    // Снимает перехват, оставляя привязки (пока программа сама жмёт клавиши).
    void suspend();
    // Ставит перехват обратно после suspend, если есть привязки.
    void resume();
    // Зажата ли сейчас какая-нибудь клавиша (по событиям перехвата).
    bool any_pressed() const;
    // Ждёт, пока пользователь нажмёт и отпустит сочетание, и возвращает его
    // текст; пусто, если за timeout секунд ничего не нажали. Ошибка
    // перехвата — HotkeyError.
    std::string capture_hotkey(double timeout = 15.0);

    // Сколько отпускание ждёт незакончившееся нажатие своей привязки, прежде
    // чем выполниться без него (по умолчанию 10 с).
    void _set_press_wait(double sec);

    // Обработчик события перехвата: true — проглотить.
    bool _on_event(const platform::KeyEvent& ev);
    // Подходит ли клавиша сочетания к событию.
    static bool _match(const ParsedKey& key, const platform::KeyEvent& ev);
    // Зажато ли ровно это сочетание.
    static bool _satisfied(const std::vector<ParsedKey>& keys,
                           const std::vector<platform::KeyEvent>& pressed);

  private:
    struct Binding {
        int id = 0;
        std::string combo;
        std::vector<ParsedKey> keys;
        HotkeyAction on_press, on_release;
        bool active = false;
        std::vector<int> suppressed;
        std::shared_ptr<KonecNazhatiya> nazhatie;  // последнее нажатие — его ждёт отпускание
    };

    // Запускает действие; zhdat — чьего конца ждать перед ним, otmetit — что
    // отметить, когда оно кончится (или не запустится вовсе).
    void _run(std::string combo, const char* what, HotkeyAction action, std::shared_ptr<KonecNazhatiya> zhdat,
              std::shared_ptr<KonecNazhatiya> otmetit);

    KeyboardFactory make_hook_;
    HotkeyAction tap_dummy_;
    SpawnAction spawn_;
    std::unique_ptr<platform::KeyboardHook> hook_;

    mutable std::mutex mu_;  // привязки, нажатые клавиши, признак перехвата
    std::vector<Binding> bindings_;
    std::vector<platform::KeyEvent> pressed_;
    bool installed_ = false;
    int next_id_ = 1;
    std::atomic<double> press_wait_{10.0};
};

// Сработают ли два сочетания на одно нажатие: те же клавиши, общий
// модификатор совпадает с любой своей стороной («ctrl» и «right ctrl»).
bool odno_sochetanie(const std::vector<ParsedKey>& a, const std::vector<ParsedKey>& b);
// Почему сочетание нельзя назначить, или пусто: одинокий общий или левый
// модификатор забрал бы все нажатия этой клавиши (Ctrl+C перестал бы
// работать везде); правые («right ctrl») можно.
std::string oshibka_odinokogo_modifikatora(const std::vector<ParsedKey>& keys);

// Снимает все горячие клавиши (перед выходом и на время записи сочетания).
void unregister_hotkeys(HotkeyManager& hotkeys);

}  // namespace lad
