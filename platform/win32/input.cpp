// Клавиатура Win32: SendInput по одной записи с настоящим скан-кодом из
// MapVirtualKeyW (и признаком расширенной клавиши), асинхронное состояние
// клавиш из GetAsyncKeyState.
#include "platform/input.h"

#include <windows.h>

namespace lad::platform {
namespace {

class Win32Input final : public Input {
  public:
    bool key_event(int v, bool up) override {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = static_cast<WORD>(v);
        // У пустой клавиши скан-кода нет: перехватчик пропускает её.
        UINT sc = v == vk::DUMMY ? 0 : MapVirtualKeyW(static_cast<UINT>(v), MAPVK_VK_TO_VSC_EX);
        in.ki.wScan = static_cast<WORD>(sc & 0xFF);
        in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        // Правые Ctrl и Alt (и прочие с приставкой 0xE0) — расширенные
        // клавиши: без признака система видит левые, и отпускание правой не
        // снимает её нажатие.
        if ((sc & 0xFF00) == 0xE000) in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
        in.ki.time = 0;
        in.ki.dwExtraInfo = 0;
        return SendInput(1, &in, sizeof(INPUT)) == 1;
    }

    bool key_held(int v) override { return (GetAsyncKeyState(v) & 0x8000) != 0; }

    void tap_dummy_key() override {
        key_event(vk::DUMMY, false);
        key_event(vk::DUMMY, true);
    }
};

}  // namespace

std::unique_ptr<Input> make_input() {
    return std::make_unique<Win32Input>();
}

}  // namespace lad::platform
