// Цена одного события клавиатуры в автомате горячих клавиш: шесть
// сочетаний по умолчанию, поток обычного набора и поток сочетаний.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "hotkeys/hotkeys.h"
#include "platform/fake/keyboard_fake.h"

using namespace lad;
using platform::FakeKeyboard;
using platform::KeyEvent;

namespace {

std::vector<KeyEvent> stream(const std::vector<std::vector<const char*>>& chords, FakeKeyboard& names) {
    std::vector<KeyEvent> out;
    for (const auto& ch : chords) {
        for (auto* k : ch)
            out.push_back({FakeKeyboard::code(k), names.key_name(FakeKeyboard::code(k)), true});
        for (auto it = ch.rbegin(); it != ch.rend(); ++it)
            out.push_back({FakeKeyboard::code(*it), names.key_name(FakeKeyboard::code(*it)), false});
    }
    return out;
}

double ns_per_event(HotkeyManager& mgr, const std::vector<KeyEvent>& evs, int rounds) {
    std::vector<double> runs;
    for (int r = 0; r < 7; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < rounds; ++i)
            for (const auto& e : evs) mgr._on_event(e);
        auto t1 = std::chrono::steady_clock::now();
        runs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                       (double(rounds) * evs.size()));
    }
    std::sort(runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

}  // namespace

int main() {
    auto* kbd = new FakeKeyboard;
    HotkeyManager mgr([kbd] { return std::unique_ptr<platform::KeyboardHook>(kbd); }, [] {},
                      [](std::function<void()>) {});  // действия не запускаются: меряется сам автомат
    for (const char* c :
         {"windows+alt", "windows+ctrl", "windows+space", "windows+shift+space", "ctrl+alt+t", "alt+1"})
        mgr.bind(
            c, [] {}, [] {});
    mgr.start();
    FakeKeyboard names;

    auto typing = stream(
        {{"h"}, {"e"}, {"l"}, {"l"}, {"o"}, {"space"}, {"left shift", "w"}, {"o"}, {"r"}, {"d"}}, names);
    auto combos = stream({{"left windows", "left alt"},
                          {"left ctrl", "left windows"},
                          {"left windows", "left shift", "space"},
                          {"left ctrl", "left alt", "t"},
                          {"left alt", "1"},
                          {"left windows", "left alt", "c"}},
                         names);
    double t_typing = ns_per_event(mgr, typing, 20000);
    double t_combos = ns_per_event(mgr, combos, 20000);
    std::printf("Автомат горячих клавиш, 6 сочетаний (медиана из 7 прогонов):\n");
    std::printf("  обычный набор:   %7.0f нс на событие\n", t_typing);
    std::printf("  сочетания:       %7.0f нс на событие\n", t_combos);
    std::printf("  цель — меньше 1 мс: запас в %.0f раз\n", 1e6 / std::max(t_typing, t_combos));
    mgr.stop();
    return 0;
}
