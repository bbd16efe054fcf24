// Перехват клавиатуры в X11. Свой поток со своим соединением:
// - сырые события XInput2 видят каждую клавишу с любого устройства и кормят
//   обработчик;
// - пассивные синхронные захваты (XGrabKey) клавиш сочетаний позволяют
//   проглотить событие: пока сервер ждёт ответа, клавиатура заморожена, и
//   XAllowEvents либо отдаёт событие дальше (ReplayKeyboard), либо оставляет
//   его у нас (SyncKeyboard — следующее событие тоже придёт нам на решение);
// - отказ в захвате (BadAccess: сочетание держит другая программа) ловится
//   на этом соединении и становится ошибкой сочетания, а не выходом.
// Поток не берёт долгих замков и не пишет ни в файлы, ни в журнал:
// замороженный захват морозит клавиатуру пользователя.

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/keyboard.h"

// Xlibint.h — ради XESetWireToError; его min/max мешают стандартной библиотеке.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#undef min
#undef max

namespace lad::platform {
namespace x11 {
std::string keysym_name(KeySym sym);
}

namespace {

// Ошибки протокола на соединении перехвата: серийные номера запросов.
// Обработчик вызывается на потоке, который читает ответы, — это поток
// перехвата, поэтому хватает переменной потока.
thread_local std::vector<unsigned long>* tl_errors = nullptr;

Bool record_error(Display*, XErrorEvent* he, xError*) {
    if (tl_errors) tl_errors->push_back(he->serial);
    return False;  // ошибка поглощена: до общего обработчика Xlib не дойдёт
}

constexpr int MIN_KC = 8, MAX_KC = 255;

// Разрыв соединения: обработчик Xlib по умолчанию печатает сообщение и
// завершает процесс. Для соединений перехвата разрыв лишь останавливает
// перехват; остальные соединения идут к прежнему обработчику.
std::mutex g_io_mu;
std::set<Display*> g_hook_displays;
XIOErrorHandler g_prev_io = nullptr;

int on_io_error(Display* d) {
    {
        std::lock_guard lock(g_io_mu);
        if (g_hook_displays.count(d)) return 0;
    }
    return g_prev_io ? g_prev_io(d) : 0;
}

void register_hook_display(Display* d) {
    std::lock_guard lock(g_io_mu);
    static bool installed = false;
    if (!installed) {
        g_prev_io = XSetIOErrorHandler(on_io_error);
        installed = true;
    }
    g_hook_displays.insert(d);
}

void forget_hook_display(Display* d) {
    std::lock_guard lock(g_io_mu);
    g_hook_displays.erase(d);
}

class X11Keyboard final : public KeyboardHook {
  public:
    X11Keyboard() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~X11Keyboard() override {
        shutdown();
        if (wake_fd_ >= 0) ::close(wake_fd_);
    }

    std::string start(KeyCallback cb) override {
        std::string err = ensure_thread();
        if (!err.empty()) return err;
        std::lock_guard lock(cb_mu_);
        cb_ = std::move(cb);
        running_ = true;
        return "";
    }

    void stop() override {
        std::lock_guard lock(cb_mu_);  // рекурсивный: можно и из обработчика
        cb_ = nullptr;
        running_ = false;
    }

    bool running() const override { return running_; }

    std::vector<int> scan_codes(const std::string& name) override {
        if (!ensure_thread().empty()) return {};
        std::lock_guard lock(map_mu_);
        auto it = codes_.find(name);
        return it == codes_.end() ? std::vector<int>{} : it->second;
    }

    std::string key_name(int scan_code) override {
        if (!ensure_thread().empty()) return "";
        int kc = scan_code + 8;
        if (kc < MIN_KC || kc > MAX_KC) return "";
        std::lock_guard lock(map_mu_);
        return names_[kc];
    }

    std::string grab(int id, const std::vector<GrabKey>& keys, bool any_modifiers) override {
        std::string err = ensure_thread();
        if (!err.empty()) return err;
        std::string result = "нет связи с X-сервером";
        on_thread([&] { result = do_grab(id, keys, any_modifiers); });
        return result;
    }

    void ungrab(int id) override {
        if (!alive_) return;
        on_thread([&] { do_ungrab(id); });
    }

    std::vector<int> keys_down() override {
        std::vector<int> out;
        if (!alive_) return out;
        on_thread([&] {
            char keys[32];
            if (!XQueryKeymap(dpy_, keys)) return;
            for (int kc = MIN_KC + 1; kc <= MAX_KC; ++kc)
                if (keys[kc / 8] & (1 << (kc % 8))) out.push_back(kc - 8);
        });
        return out;
    }

  private:
    struct Pending {
        Time time = 0;
        bool answer = false;
        bool valid = false;
    };
    struct Placed {
        int keycode;
        unsigned mask;
        bool operator==(const Placed& o) const { return keycode == o.keycode && mask == o.mask; }
        bool operator<(const Placed& o) const {
            return keycode != o.keycode ? keycode < o.keycode : mask < o.mask;
        }
    };
    struct GrabSpec {
        std::vector<GrabKey> keys;
        bool any = false;
        std::vector<Placed> placed;
    };

    // --- жизнь потока ---

    std::string ensure_thread() {
        std::unique_lock lock(life_mu_);
        if (alive_) return "";
        if (thread_.joinable()) thread_.join();  // прежний поток завершился с ошибкой
        ready_ = false;
        open_error_.clear();
        quit_ = false;
        dead_ = false;
        // Прежнее соединение ушло вместе со своими захватами.
        grabs_.clear();
        refs_.clear();
        pending_ = {};
        zahvat_kc_ = 0;
        thread_ = std::thread([this] { run(); });
        life_cv_.wait(lock, [&] { return ready_; });
        return open_error_;
    }

    void shutdown() {
        {
            std::lock_guard lock(life_mu_);
            if (!thread_.joinable()) return;
            quit_ = true;
        }
        wake();
        thread_.join();
    }

    void wake() {
        if (wake_fd_ >= 0) {
            uint64_t one = 1;
            [[maybe_unused]] auto r = ::write(wake_fd_, &one, sizeof one);
        }
    }

    // Выполняет f на потоке перехвата и ждёт; на самом потоке — сразу.
    void on_thread(const std::function<void()>& f) {
        if (std::this_thread::get_id() == thread_id_) {
            f();
            return;
        }
        auto done = std::make_shared<std::promise<void>>();
        auto fut = done->get_future();
        {
            std::lock_guard lock(task_mu_);
            if (!alive_) return;
            tasks_.push_back([&f, done] {
                f();
                done->set_value();
            });
        }
        wake();
        fut.wait();
    }

    void finish_open(std::string err) {
        std::lock_guard lock(life_mu_);
        open_error_ = std::move(err);
        alive_ = open_error_.empty();
        ready_ = true;
        life_cv_.notify_all();
    }

    void run() {
        thread_id_ = std::this_thread::get_id();
        std::vector<unsigned long> errors;
        tl_errors = &errors;
        errors_ = &errors;

        dpy_ = XOpenDisplay(nullptr);
        if (!dpy_) return finish_open("нет связи с X-сервером");
        // Разрыв соединения (сервер закрыл его) по умолчанию завершает
        // процесс: здесь он лишь останавливает этот перехват.
        register_hook_display(dpy_);
        XSetIOErrorExitHandler(
            dpy_, [](Display*, void* self) { static_cast<X11Keyboard*>(self)->dead_ = true; }, this);
        for (int code = 0; code < 256; ++code) XESetWireToError(dpy_, code, record_error);

        int ev, err;
        if (!XQueryExtension(dpy_, "XInputExtension", &xi_opcode_, &ev, &err)) {
            close_display();
            return finish_open("в X-сервере нет расширения XInput");
        }
        int major = 2, minor = 2;
        if (XIQueryVersion(dpy_, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
            close_display();
            return finish_open("в X-сервере нет XInput 2.1");
        }
        int xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion, xkb_err;
        if (XkbQueryExtension(dpy_, nullptr, &xkb_event_, &xkb_err, &xkb_major, &xkb_minor)) {
            XkbSetDetectableAutoRepeat(dpy_, True, nullptr);
            XkbSelectEvents(dpy_, XkbUseCoreKbd, XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
                            XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
        } else {
            xkb_event_ = -1;
        }
        root_ = DefaultRootWindow(dpy_);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask m{XIAllMasterDevices, int(sizeof bits), bits};
        XISelectEvents(dpy_, root_, &m, 1);
        load_keymap();
        errors.clear();
        XSync(dpy_, False);
        if (!errors.empty()) {
            close_display();
            return finish_open("XInput не принял подписку на клавиши");
        }
        finish_open("");

        loop();

        {
            std::lock_guard lock(task_mu_);
            alive_ = false;
            for (auto& t : tasks_) t();  // ждущие не должны висеть
            tasks_.clear();
        }
        close_display();  // снимает и все захваты
        tl_errors = nullptr;
    }

    // Разорванное соединение не закрывается и остаётся на учёте: Xlib ещё
    // может к нему обратиться, а его адрес не достанется другому.
    void close_display() {
        if (!dead_) {
            XCloseDisplay(dpy_);
            forget_hook_display(dpy_);
        }
        dpy_ = nullptr;
    }

    void loop() {
        while (true) {
            std::deque<std::function<void()>> tasks;
            {
                std::lock_guard lock(task_mu_);
                tasks.swap(tasks_);
            }
            for (auto& t : tasks) t();
            while (!dead_ && XPending(dpy_)) {
                XEvent e;
                XNextEvent(dpy_, &e);
                handle(e);
            }
            {
                std::lock_guard lock(life_mu_);
                if (quit_ || dead_) return;
            }
            pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
            int r = ::poll(fds, 2, -1);
            if (r < 0 && errno != EINTR) return;
            if (fds[1].revents & POLLIN) {
                uint64_t v;
                [[maybe_unused]] auto n = ::read(wake_fd_, &v, sizeof v);
            }
            if (fds[0].revents & (POLLHUP | POLLERR)) {
                dead_ = true;  // сервер закрыл соединение
                return;
            }
        }
    }

    // --- события ---

    bool deliver(int keycode, bool down) {
        if (keycode < MIN_KC || keycode > MAX_KC) return false;
        KeyEvent ev{keycode - 8, names_[keycode], down};
        std::lock_guard lock(cb_mu_);
        if (!cb_) return false;
        return cb_(ev);
    }

    void handle(XEvent& e) {
        if (e.type == GenericEvent && e.xcookie.extension == xi_opcode_) {
            if (!XGetEventData(dpy_, &e.xcookie)) return;
            int type = e.xcookie.evtype;
            if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
                auto* raw = static_cast<XIRawEvent*>(e.xcookie.data);
                int kc = raw->detail;
                bool down = type == XI_RawKeyPress;
                Time t = raw->time;
                XFreeEventData(dpy_, &e.xcookie);
                bool ans = deliver(kc, down);
                if (kc >= MIN_KC && kc <= MAX_KC) pending_[kc][down] = {t, ans, true};
                return;
            }
            XFreeEventData(dpy_, &e.xcookie);
            return;
        }
        if (e.type == KeyPress || e.type == KeyRelease) {
            // Событие захвата: сервер ждёт решения.
            int kc = int(e.xkey.keycode);
            bool down = e.type == KeyPress;
            bool ans;
            Pending* p = (kc >= MIN_KC && kc <= MAX_KC) ? &pending_[kc][down] : nullptr;
            if (p && p->valid && p->time == e.xkey.time) {
                ans = p->answer;
                p->valid = false;
            } else {
                // Без сырого события приходят автоповтор сервера и все
                // клавиши, пока наш захват активен (сервер отдаёт сырые
                // события захватившему клиенту, только если тот их просил в
                // самом захвате).
                ans = deliver(kc, down);
            }
            // Нажатие без действующего захвата включает захват; клавиша
            // запоминается. Её отпускание сервер отдаёт, не дожидаясь ответа,
            // и сам снимает захват: ответ на него запоздал бы и достался
            // следующему захвату. Время события его не отсекает: сервер
            // считает в миллисекундах, и при быстром наборе (или занятой
            // машине) следующий захват включается в ту же миллисекунду —
            // тогда чужое нажатие проглатывалось или проскакивало в окно.
            // Поэтому на такое отпускание не отвечаем вовсе.
            if (down && !zahvat_kc_) zahvat_kc_ = kc;
            if (!down && kc == zahvat_kc_) {
                zahvat_kc_ = 0;
                return;
            }
            // Ответ — со временем самого события. Replay отдаёт событие
            // дальше и снимает захват.
            XAllowEvents(dpy_, ans ? SyncKeyboard : ReplayKeyboard, e.xkey.time);
            XFlush(dpy_);
            if (!ans) zahvat_kc_ = 0;
            return;
        }
        if (e.type == MappingNotify) {
            XRefreshKeyboardMapping(&e.xmapping);
            remap();
            return;
        }
        if (xkb_event_ >= 0 && e.type == xkb_event_) {
            auto* x = reinterpret_cast<XkbAnyEvent*>(&e);
            if (x->xkb_type == XkbMapNotify || x->xkb_type == XkbNewKeyboardNotify) remap();
        }
    }

    // --- раскладка ---

    void load_keymap() {
        std::array<std::string, 256> names;
        std::map<std::string, std::vector<int>> codes;
        int groups = 4;
        for (int kc = MIN_KC; kc <= MAX_KC; ++kc) {
            names[kc] = x11::keysym_name(XkbKeycodeToKeysym(dpy_, KeyCode(kc), 0, 0));
            for (int g = 0; g < groups; ++g)
                for (int level = 0; level < 2; ++level) {
                    std::string n = x11::keysym_name(XkbKeycodeToKeysym(dpy_, KeyCode(kc), g, level));
                    if (n.empty()) continue;
                    auto& v = codes[n];
                    if (std::find(v.begin(), v.end(), kc - 8) == v.end()) v.push_back(kc - 8);
                }
        }
        std::array<unsigned, 256> mods{};
        if (XModifierKeymap* mm = XGetModifierMapping(dpy_)) {
            for (int mod = 0; mod < 8; ++mod)
                for (int i = 0; i < mm->max_keypermod; ++i) {
                    KeyCode kc = mm->modifiermap[mod * mm->max_keypermod + i];
                    if (kc) mods[kc] |= 1u << mod;
                }
            XFreeModifiermap(mm);
        }
        KeyCode nl = XKeysymToKeycode(dpy_, XK_Num_Lock);
        numlock_ = nl ? mods[nl] : 0;
        if (!numlock_) numlock_ = Mod2Mask;
        mods_ = mods;
        std::lock_guard lock(map_mu_);
        names_ = std::move(names);
        codes_ = std::move(codes);
    }

    void remap() {
        load_keymap();
        // Маски модификаторов могли измениться. Сообщение о смене раскладки
        // приходит и при смене источника событий (другая клавиатура, XTest),
        // когда ничего не изменилось: захваты меняются, только если нужно, и
        // новые ставятся раньше, чем снимаются старые, — без окна, в которое
        // клавиша проскочила бы мимо.
        for (auto& [id, zahvat] : grabs_) {
            std::vector<Placed> want = combos(zahvat.keys, zahvat.any);
            if (want == zahvat.placed) continue;
            std::vector<Placed> fresh;
            if (!place(want, fresh)) continue;  // прежние захваты остаются
            release_placed(zahvat.placed);
            zahvat.placed = std::move(fresh);
        }
    }

    // --- захваты ---

    // Пары (код клавиши, маска) для захвата. Клавиша захватывается с маской
    // модификаторов остальных клавиш сочетания; если среди остальных есть
    // обычная клавиша, маской её не выразить, и захват был бы неточным
    // (морозил бы каждое нажатие этой клавиши) — такая клавиша не
    // захватывается: сочетание всё равно срабатывает по сырым событиям, а
    // проглатывается, когда его завершает захваченная клавиша (обычно
    // так и бывает: сначала модификаторы, потом клавиша). Если точных
    // захватов нет вовсе (например, «t+1»), берутся неточные.
    std::vector<Placed> combos(const std::vector<GrabKey>& keys, bool any) {
        std::vector<Placed> out = combos_exact(keys, any, true);
        if (out.empty()) out = combos_exact(keys, any, false);
        return out;
    }

    std::vector<Placed> combos_exact(const std::vector<GrabKey>& keys, bool any, bool exact) {
        std::set<Placed> out;
        const unsigned locks[] = {0u, unsigned(LockMask), numlock_, unsigned(LockMask) | numlock_};
        for (std::size_t i = 0; i < keys.size(); ++i) {
            // Маски, которые дают остальные клавиши сочетания.
            std::set<unsigned> bases = {0};
            bool skip = false;
            if (!any)
                for (std::size_t j = 0; j < keys.size() && !skip; ++j) {
                    if (j == i) continue;
                    std::set<unsigned> choices;
                    for (int sc : keys[j].scan_codes) {
                        int kc = sc + 8;
                        if (kc >= MIN_KC && kc <= MAX_KC && (mods_[kc] || !exact)) choices.insert(mods_[kc]);
                    }
                    if (choices.empty()) {
                        if (exact) skip = true;
                        choices.insert(0);
                    }
                    std::set<unsigned> next;
                    for (unsigned b : bases)
                        for (unsigned c : choices) next.insert(b | c);
                    bases = std::move(next);
                }
            if (skip) continue;
            for (int sc : keys[i].scan_codes) {
                int kc = sc + 8;
                if (kc <= MIN_KC || kc > MAX_KC) continue;
                if (any) {
                    out.insert({kc, unsigned(AnyModifier)});
                    continue;
                }
                for (unsigned b : bases)
                    for (unsigned l : locks) out.insert({kc, b | l});
            }
        }
        return {out.begin(), out.end()};
    }

    // Ставит недостающие захваты; при отказе снимает поставленные сейчас.
    bool place(const std::vector<Placed>& want, std::vector<Placed>& placed) {
        std::vector<std::pair<Placed, unsigned long>> fresh;
        for (const auto& c : want) {
            if (refs_[c]++ > 0) {
                placed.push_back(c);
                continue;
            }
            fresh.push_back({c, NextRequest(dpy_)});
            XGrabKey(dpy_, c.keycode, c.mask, root_, False, GrabModeAsync, GrabModeSync);
            placed.push_back(c);
        }
        errors_->clear();
        XSync(dpy_, False);
        bool refused = false;
        for (const auto& [c, serial] : fresh)
            if (std::find(errors_->begin(), errors_->end(), serial) != errors_->end()) {
                refused = true;
                refs_[c] = 0;  // не поставлен — снимать нечего
                std::erase_if(placed, [&](const Placed& p) { return !(p < c) && !(c < p); });
            }
        if (refused) {
            release_placed(placed);
            placed.clear();
        }
        return !refused;
    }

    void release_placed(const std::vector<Placed>& placed) {
        for (const auto& c : placed) {
            auto it = refs_.find(c);
            if (it == refs_.end() || it->second <= 0) continue;
            if (--it->second == 0) {
                XUngrabKey(dpy_, c.keycode, c.mask, root_);
                refs_.erase(it);
            }
        }
        XSync(dpy_, False);
    }

    std::string do_grab(int id, const std::vector<GrabKey>& keys, bool any) {
        do_ungrab(id);
        GrabSpec zahvat{keys, any, {}};
        std::vector<Placed> want = combos(keys, any);
        if (want.empty()) return "у сочетания нет клавиш на этой клавиатуре";
        if (!place(want, zahvat.placed)) return "сочетание занято другой программой";
        grabs_[id] = std::move(zahvat);
        return "";
    }

    void do_ungrab(int id) {
        auto it = grabs_.find(id);
        if (it == grabs_.end()) return;
        release_placed(it->second.placed);
        grabs_.erase(it);
    }

    // Поток и его соединение.
    std::mutex life_mu_;
    std::condition_variable life_cv_;
    std::thread thread_;
    std::thread::id thread_id_;
    bool ready_ = false;
    bool quit_ = false;
    std::atomic<bool> alive_{false};
    std::string open_error_;
    const int wake_fd_;  // будит поток: есть задачи или пора выходить
    std::mutex task_mu_;
    std::deque<std::function<void()>> tasks_;

    Display* dpy_ = nullptr;
    std::atomic<bool> dead_{false};  // сервер разорвал соединение
    Window root_ = 0;
    int xi_opcode_ = -1;
    int xkb_event_ = -1;
    std::vector<unsigned long>* errors_ = nullptr;

    // Обработчик.
    std::recursive_mutex cb_mu_;
    KeyCallback cb_;
    std::atomic<bool> running_{false};

    // Раскладка: имена пишет только поток перехвата (под замком), он же
    // читает их без замка; другие потоки — под замком.
    std::mutex map_mu_;
    std::array<std::string, 256> names_;
    std::map<std::string, std::vector<int>> codes_;
    std::array<unsigned, 256> mods_{};
    unsigned numlock_ = Mod2Mask;

    // Только на потоке перехвата.
    std::array<std::array<Pending, 2>, 256> pending_{};
    int zahvat_kc_ = 0;  // клавиша, что включила действующий захват; 0 — захвата нет
    std::map<int, GrabSpec> grabs_;
    std::map<Placed, int> refs_;
};

}  // namespace

std::unique_ptr<KeyboardHook> make_keyboard_hook() {
    return std::make_unique<X11Keyboard>();
}

}  // namespace lad::platform
