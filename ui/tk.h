// Мост к Tk 8.6 через C API Tcl. Любой вызов — Tcl_EvalObjv, одно слово —
// один Tcl_Obj; сценарии из текста не собираются никогда, поэтому выделенный
// текст, распознанный с экрана текст, сообщения и ответы сервера не могут
// стать командой. Всё — только из потока окон.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct Tcl_Interp;

namespace lad::ui {

class TclError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// UTF-8 ⇄ внутреннее представление Tcl (символ не длиннее 3 байт: эмодзи
// хранятся парой суррогатов). Всё, что идёт в Tcl и обратно, проходит здесь.
std::string utf8_to_tcl(std::string_view utf8);
std::string tcl_to_utf8(std::string_view tcl);

// Будильник потока окон: razbudit() из любого потока ставит вызов fn в поток
// окон, не дожидаясь его; главный цикл спит, пока его не разбудят (ни
// таймеров, ни опроса). Вызовы razbudit() до запуска fn сливаются в один;
// fn, начатая после razbudit(), видит всё, что другой поток сделал до него.
// razbudit() годится и для обработчика сигнала: атомарный флаг и запись
// байта в канал. Будильник живёт, пока жив Tk; после разрушения Tk
// razbudit() ничего не делает.
class Budilnik {
  public:
    ~Budilnik();
    Budilnik(const Budilnik&) = delete;
    Budilnik& operator=(const Budilnik&) = delete;
    void razbudit() noexcept;

  private:
    friend class Tk;
    Budilnik() = default;
    static void prosnutsya(void* self, int mask);
    std::function<void()> fn_;
    std::atomic<bool> zhdyot_{false};
    std::atomic<bool> zhiv_{true};
    int chtenie_ = -1;
    int zapis_ = -1;
};

class Tk {
  public:
    // Создаёт интерпретатор и Tk. Ошибка — TclError.
    static std::unique_ptr<Tk> create();
    ~Tk();
    Tk(const Tk&) = delete;
    Tk& operator=(const Tk&) = delete;

    // Вызов команды: слова — как есть, без разбора. Возвращает результат в UTF-8.
    std::string call(const std::vector<std::string>& words);
    std::string call(std::initializer_list<std::string_view> words);
    // То же, но ошибка не бросается, а возвращается false (err — текст).
    bool try_call(const std::vector<std::string>& words, std::string* result = nullptr,
                  std::string* err = nullptr);

    // Регистрирует функцию C++ как команду Tcl под созданным именем и
    // возвращает имя. Аргументы — слова вызова после имени, в UTF-8.
    using Callback = std::function<std::string(const std::vector<std::string>&)>;
    std::string command(Callback fn, std::string_view prefix = "lad_cb");
    std::string command(std::function<void()> fn, std::string_view prefix = "lad_cb");
    void delete_command(const std::string& name);

    // Однократный таймер (Tcl_CreateTimerHandler). Возвращает номер для
    // cancel_after: окно, что уходит, снимает свои таймеры.
    unsigned long after(int ms, std::function<void()> fn);
    // Снять таймер, если он ещё не сработал; иначе ничего.
    void cancel_after(unsigned long id);
    // Сколько таймеров ждут срабатывания.
    std::size_t timers_pending() const { return timers_.size(); }

    // Будильник, который зовёт fn в потоке окон (см. Budilnik). Ошибка — TclError.
    std::shared_ptr<Budilnik> budilnik(std::function<void()> fn);

    // Главный цикл до destroy корня или stop_loop().
    void mainloop();
    void stop_loop();
    // Обработать накопившиеся события (для тестов и коротких ожиданий).
    void update();

    // Список из Tcl в список строк.
    std::vector<std::string> split_list(const std::string& list);

    // Запись точек RGBA (без предумножения) в фото-картинку Tk, созданную
    // заранее («image create photo»). Ошибка — TclError.
    void photo_put(const std::string& image, const std::uint8_t* rgba, int w, int h);

    // Признак жизни: истекает, когда Tk уничтожен. Его держат отложенные
    // действия и картинки, которые могут пережить окна.
    std::weak_ptr<void> zhizn() const { return zhizn_; }

    Tcl_Interp* interp() const { return interp_; }
    bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }

  private:
    Tk() = default;
    Tcl_Interp* interp_ = nullptr;
    std::thread::id ui_thread_;
    unsigned long next_id_ = 0;
    bool stop_ = false;
    // Ждущие таймеры: номер → (Tcl_TimerToken, данные).
    std::map<unsigned long, std::pair<void*, void*>> timers_;
    unsigned long next_timer_ = 0;
    std::shared_ptr<int> zhizn_ = std::make_shared<int>(0);
    std::vector<std::shared_ptr<Budilnik>> budilniki_;
};

}  // namespace lad::ui
