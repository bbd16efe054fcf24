#include "hotkeys/hotkeys.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <utility>

#include "core/log.h"
#include "hotkeys/klavishi.h"

namespace lad {

struct KonecNazhatiya {
    std::mutex mu;
    std::condition_variable cv;
    bool konchilos = false;

    void otmetit() {
        {
            std::lock_guard lock(mu);
            konchilos = true;
        }
        cv.notify_all();
    }
    // true — нажатие кончилось, false — срок вышел раньше.
    bool zhdat(double sec) {
        std::unique_lock lock(mu);
        return cv.wait_for(lock, std::chrono::duration<double>(sec), [&] { return konchilos; });
    }
};

namespace {

using namespace klavishi;
using platform::KeyEvent;

// Боковые клавиши общего модификатора — их захватывает перехват.
std::vector<std::string_view> sides_of(std::string_view generic) {
    if (generic == "ctrl") return {"left ctrl", "right ctrl"};
    if (generic == "alt") return {"left alt", "right alt", "alt gr"};
    if (generic == "shift") return {"left shift", "right shift"};
    if (generic == "windows") return {"left windows", "right windows"};
    return {};
}

bool contains(const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

void spawn_thread(std::function<void()> f) {
    std::thread(std::move(f)).detach();
}

// Запуск из потока перехвата. Поток не запустился (нет ресурсов): действие
// пропадает, но поток перехвата не ждёт и ничего не пишет — клавиатура не
// замирает; отпускание пропавшего нажатия не ждёт (см. Otmetka).
void zapustit(const SpawnAction& spawn, std::function<void()> f) {
    try {
        spawn(std::move(f));
    } catch (...) {
    }
}

// Отмечает конец нажатия, когда пропадает последняя копия его действия: и
// после выполнения, и когда поток не запустился и действие выброшено.
class Otmetka {
  public:
    explicit Otmetka(std::shared_ptr<KonecNazhatiya> k) : konec(std::move(k)) {}
    Otmetka(const Otmetka&) = delete;
    Otmetka& operator=(const Otmetka&) = delete;
    ~Otmetka() { konec->otmetit(); }

    const std::shared_ptr<KonecNazhatiya> konec;
};

thread_local double t_opozdanie = 0;

}  // namespace

double hotkey_delay_sec() {
    return t_opozdanie;
}

HotkeyManager::HotkeyManager(KeyboardFactory make_hook, HotkeyAction tap_dummy, SpawnAction spawn)
    : make_hook_(std::move(make_hook)), tap_dummy_(std::move(tap_dummy)), spawn_(std::move(spawn)) {
    if (!spawn_) spawn_ = spawn_thread;
    hook_ = make_hook_();
    pressed_.reserve(16);
}

HotkeyManager::~HotkeyManager() {
    stop();
}

std::vector<ParsedKey> HotkeyManager::parse(std::string_view combo) {
    std::vector<ParsedKey> keys;
    std::string low = utf8_lower(combo);
    std::size_t from = 0;
    while (true) {
        std::size_t plus = low.find('+', from);
        std::string piece = trim(
            std::string_view(low).substr(from, plus == std::string::npos ? std::string::npos : plus - from));
        if (!piece.empty()) {
            ParsedKey k;
            k.name = apply_alias(piece);
            k.generic = is_generic_mod(k.name);
            if (!k.generic) {
                k.scan_codes = hook_->scan_codes(k.name);
                if (k.scan_codes.empty()) throw HotkeyError("неизвестная клавиша «" + k.name + "»");
            }
            keys.push_back(std::move(k));
        }
        if (plus == std::string::npos) break;
        from = plus + 1;
    }
    if (keys.empty()) throw HotkeyError("пустое сочетание");
    return keys;
}

void HotkeyManager::bind(std::string_view combo, HotkeyAction on_press, HotkeyAction on_release) {
    Binding b;
    b.combo = utf8_lower(trim(combo));
    b.keys = parse(b.combo);
    b.on_press = std::move(on_press);
    b.on_release = std::move(on_release);

    // Захват клавиш, чтобы завершающую клавишу можно было проглотить.
    std::vector<platform::GrabKey> grab;
    for (const auto& k : b.keys) {
        platform::GrabKey g;
        if (k.generic) {
            for (auto side : sides_of(k.name))
                for (int sc : hook_->scan_codes(std::string(side)))
                    if (!contains(g.scan_codes, sc)) g.scan_codes.push_back(sc);
        } else {
            g.scan_codes = k.scan_codes;
        }
        grab.push_back(std::move(g));
    }
    {
        std::lock_guard lock(mu_);
        b.id = next_id_++;
    }
    std::string err = hook_->grab(b.id, grab);
    if (!err.empty()) throw HotkeyError(err);

    std::lock_guard lock(mu_);
    bindings_.push_back(std::move(b));
}

std::string HotkeyManager::start() {
    {
        std::lock_guard lock(mu_);
        if (installed_) return "";
        installed_ = true;
    }
    std::string err = hook_->start([this](const KeyEvent& ev) { return _on_event(ev); });
    if (!err.empty()) {
        std::lock_guard lock(mu_);
        installed_ = false;
    }
    return err;
}

void HotkeyManager::stop() {
    std::vector<int> ids;
    {
        std::lock_guard lock(mu_);
        installed_ = false;
        for (const auto& b : bindings_) ids.push_back(b.id);
        bindings_.clear();
        pressed_.clear();
    }
    // Снятие перехвата ждёт его поток — вне замка, чтобы не сцепиться с ним.
    if (hook_) {
        hook_->stop();
        for (int id : ids) hook_->ungrab(id);
    }
}

void HotkeyManager::suspend() {
    {
        std::lock_guard lock(mu_);
        installed_ = false;
        pressed_.clear();
        for (auto& b : bindings_) {
            b.active = false;
            b.suppressed.clear();
        }
    }
    hook_->stop();
}

void HotkeyManager::resume() {
    {
        std::lock_guard lock(mu_);
        if (bindings_.empty() || installed_) return;
    }
    std::string err = start();
    if (!err.empty()) log_error("Горячие клавиши не восстановлены:", err);
}

void HotkeyManager::_set_press_wait(double sec) {
    press_wait_ = sec;
}

bool HotkeyManager::any_pressed() const {
    std::lock_guard lock(mu_);
    return !pressed_.empty();
}

bool HotkeyManager::_match(const ParsedKey& key, const KeyEvent& ev) {
    if (key.generic) return mod_normalize(ev.name) == key.name;
    if (is_modifier_name(key.name)) return ev.name == key.name;
    return contains(key.scan_codes, ev.scan_code) || (!ev.name.empty() && ev.name == key.name);
}

bool HotkeyManager::_satisfied(const std::vector<ParsedKey>& keys, const std::vector<KeyEvent>& pressed) {
    for (const auto& k : keys) {
        bool held = false;
        for (const auto& p : pressed)
            if (_match(k, p)) {
                held = true;
                break;
            }
        if (!held) return false;
    }
    for (const auto& p : pressed) {
        if (p.scan_code == 0) continue;
        bool part = false;
        for (const auto& k : keys)
            if (_match(k, p)) {
                part = true;
                break;
            }
        if (!part) return false;
    }
    return true;
}

bool HotkeyManager::_on_event(const KeyEvent& ev) {
    if (ev.scan_code == 0) return false;

    // Отпускание, которое не дошло (экран блокировки, захват другой
    // программы), оставило бы клавишу зажатой навсегда, и ни одно сочетание
    // больше не сработало бы: сверяемся с тем, что система считает нажатым.
    std::vector<int> down_now;
    if (ev.down) down_now = hook_->keys_down();

    struct Run {
        std::string combo;
        const char* what;
        HotkeyAction action;
        std::shared_ptr<KonecNazhatiya> zhdat, otmetit;
    };
    std::vector<Run> runs;
    bool swallow = false;
    bool dummy = false;
    {
        std::lock_guard lock(mu_);
        if (!installed_) return false;
        if (ev.down) {
            std::erase_if(pressed_, [&](const KeyEvent& p) {
                return p.scan_code != ev.scan_code && !contains(down_now, p.scan_code);
            });
            auto it = std::find_if(pressed_.begin(), pressed_.end(),
                                   [&](const KeyEvent& p) { return p.scan_code == ev.scan_code; });
            if (it == pressed_.end())
                pressed_.push_back(ev);
            else
                *it = ev;

            for (auto& b : bindings_) {
                bool belongs = std::any_of(b.keys.begin(), b.keys.end(),
                                           [&](const ParsedKey& k) { return _match(k, ev); });
                if (b.active) {
                    if (belongs) {
                        swallow = true;  // автоповтор зажатого сочетания
                    } else {
                        b.active = false;  // лишняя клавиша отменяет сочетание
                        b.suppressed.clear();
                    }
                } else if (belongs && _satisfied(b.keys, pressed_)) {
                    b.active = true;
                    if (!contains(b.suppressed, ev.scan_code)) b.suppressed.push_back(ev.scan_code);
                    swallow = true;
                    if (b.keys.size() > 1) dummy = true;
                    if (b.on_press) {
                        b.nazhatie = std::make_shared<KonecNazhatiya>();
                        runs.push_back({b.combo, "(нажатие)", b.on_press, nullptr, b.nazhatie});
                    }
                }
            }
        } else {
            std::erase_if(pressed_, [&](const KeyEvent& p) { return p.scan_code == ev.scan_code; });
            for (auto& b : bindings_) {
                if (!b.active) continue;
                bool belongs = std::any_of(b.keys.begin(), b.keys.end(),
                                           [&](const ParsedKey& k) { return _match(k, ev); });
                if (!belongs) continue;
                b.active = false;
                if (contains(b.suppressed, ev.scan_code)) swallow = true;
                b.suppressed.clear();
                // Отпускание ждёт своё нажатие (если оно было и ещё идёт).
                if (b.on_release)
                    runs.push_back({b.combo, "(отпускание)", b.on_release, std::move(b.nazhatie), nullptr});
                b.nazhatie.reset();
            }
        }
    }
    if (dummy && tap_dummy_) zapustit(spawn_, tap_dummy_);
    for (auto& r : runs)
        _run(std::move(r.combo), r.what, std::move(r.action), std::move(r.zhdat), std::move(r.otmetit));
    return swallow;
}

void HotkeyManager::_run(std::string combo, const char* what, HotkeyAction action,
                         std::shared_ptr<KonecNazhatiya> zhdat, std::shared_ptr<KonecNazhatiya> otmetit) {
    std::shared_ptr<Otmetka> metka;
    if (otmetit) metka = std::make_shared<Otmetka>(std::move(otmetit));
    const double srok = press_wait_;
    // Журнал, ожидание нажатия и само действие — на новом потоке: поток
    // перехвата не ждёт.
    zapustit(spawn_, [combo = std::move(combo), what, action = std::move(action), zhdat = std::move(zhdat),
                      metka, srok] {
        log("Клавиши:", combo, what);
        if (zhdat) {
            const auto s = std::chrono::steady_clock::now();
            // Нажатие, которое не кончается (зависло), не держит отпускание вечно.
            if (!zhdat->zhdat(srok))
                log("Клавиши:", combo, what, "— нажатие не закончилось за", srok, "с, выполняется без него");
            t_opozdanie = std::chrono::duration<double>(std::chrono::steady_clock::now() - s).count();
        }
        try {
            action();
        } catch (const std::exception& e) {
            log_error("Клавиши: " + combo + " " + what + ":", e.what());
        } catch (...) {
            log_error("Клавиши: " + combo + " " + what + ":", "неизвестная ошибка");
        }
        t_opozdanie = 0;
        if (metka) metka->konec->otmetit();
    });
}

std::string HotkeyManager::capture_hotkey(double timeout) {
    struct Seen {
        int scan_code;
        std::string generic;  // имя, сведённое к общему модификатору
        std::string raw;      // имя события как есть
    };
    struct State {
        std::mutex mu;
        std::condition_variable cv;
        std::vector<int> held;
        std::vector<Seen> seen;  // в порядке первого нажатия
        bool done = false;
    };
    auto st = std::make_shared<State>();

    auto watch = make_hook_();
    std::string err = watch->start([st](const KeyEvent& ev) {
        if (ev.scan_code == 0) return false;
        std::lock_guard lock(st->mu);
        if (st->done) return false;
        if (ev.down) {
            if (!contains(st->held, ev.scan_code)) st->held.push_back(ev.scan_code);
            auto it = std::find_if(st->seen.begin(), st->seen.end(),
                                   [&](const Seen& s) { return s.scan_code == ev.scan_code; });
            if (it == st->seen.end())
                st->seen.push_back({ev.scan_code, std::string(mod_normalize(ev.name)), ev.name});
            else
                it->generic = std::string(mod_normalize(ev.name)), it->raw = ev.name;
        } else {
            std::erase(st->held, ev.scan_code);
            if (!st->seen.empty() && st->held.empty()) {
                st->done = true;
                st->cv.notify_all();
            }
        }
        return false;  // только смотрит
    });
    if (!err.empty()) throw HotkeyError(err);
    {
        std::unique_lock lock(st->mu);
        st->cv.wait_for(lock, std::chrono::duration<double>(timeout), [&] { return st->done; });
        st->done = true;  // поздние события больше не учитываются
    }
    watch->stop();

    std::lock_guard lock(st->mu);
    std::vector<std::string> mods, others;
    for (auto m : GENERIC_MODS)
        for (const auto& s : st->seen)
            if (s.generic == m) {
                mods.emplace_back(m);
                break;
            }
    for (const auto& s : st->seen)
        if (!s.generic.empty() && !is_generic_mod(s.generic) &&
            std::find(others.begin(), others.end(), s.generic) == others.end())
            others.push_back(s.generic);

    // Одинокий модификатор, нажатый с одной стороны, сохраняет сторону:
    // иначе «right ctrl» нельзя было бы записать.
    if (mods.size() == 1 && others.empty()) {
        int sides = 0;
        std::string raw;
        for (const auto& s : st->seen)
            if (s.generic == mods[0]) ++sides, raw = s.raw;
        if (sides == 1 && is_modifier_name(raw)) mods[0] = raw;
    }

    std::string out;
    for (const auto& part : mods) out += (out.empty() ? "" : "+") + part;
    for (const auto& part : others) out += (out.empty() ? "" : "+") + part;
    return out;
}

namespace {
bool odna_klavisha(const ParsedKey& x, const ParsedKey& y) {
    if (x.name == y.name) return true;
    if (x.generic) return mod_normalize(y.name) == x.name;
    if (y.generic) return mod_normalize(x.name) == y.name;
    return false;
}

// Каждая клавиша a есть в b.
bool vse_v(const std::vector<ParsedKey>& a, const std::vector<ParsedKey>& b) {
    return std::all_of(a.begin(), a.end(), [&](const ParsedKey& x) {
        return std::any_of(b.begin(), b.end(), [&](const ParsedKey& y) { return odna_klavisha(x, y); });
    });
}
}  // namespace

bool odno_sochetanie(const std::vector<ParsedKey>& a, const std::vector<ParsedKey>& b) {
    return !a.empty() && a.size() == b.size() && vse_v(a, b) && vse_v(b, a);
}

std::string oshibka_odinokogo_modifikatora(const std::vector<ParsedKey>& keys) {
    if (keys.size() != 1) return {};
    const ParsedKey& k = keys[0];
    if (k.generic || (is_modifier_name(k.name) && k.name.rfind("left ", 0) == 0))
        return "одна клавиша-модификатор заберёт все её нажатия";
    return {};
}

void unregister_hotkeys(HotkeyManager& hotkeys) {
    hotkeys.stop();
}

}  // namespace lad
