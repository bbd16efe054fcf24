// Windows: путь к себе, именованный мьютекс, MessageBoxW, ключ Run,
// MachineGuid, ShellExecuteW, GetDeviceCaps.
#include <windows.h>
// shellapi.h — только после windows.h.
#include <shellapi.h>

#include <stdexcept>
#include <thread>

#include "platform/system.h"
#include "platform/win32/utf16.h"

namespace lad::platform {
namespace {

const wchar_t* RUN_KEY = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class MutexInstance final : public SingleInstance {
  public:
    explicit MutexInstance(std::string name) : name_(std::move(name)) {}
    Result acquire() override {
        handle_ = CreateMutexW(nullptr, FALSE, v_utf16(name_).c_str());
        if (!handle_) {
            err_ = static_cast<long>(GetLastError());
            return Result::FAILED;
        }
        // Описатель не закрывается до конца процесса: иначе защита пропадёт.
        if (GetLastError() == ERROR_ALREADY_EXISTS) return Result::ALREADY_RUNNING;
        return Result::FIRST;
    }
    long error_code() const override { return err_; }

    // Канал — именованное событие рядом с мьютексом; просьба у него одна:
    // выйти.
    void slushat(std::function<void(const std::string&)> prinyat) override {
        HANDLE e = CreateEventW(nullptr, FALSE, FALSE, v_utf16(name_ + "_quit").c_str());
        if (!e) return;
        std::thread([e, prinyat = std::move(prinyat)] {
            while (WaitForSingleObject(e, INFINITE) == WAIT_OBJECT_0) prinyat("quit");
        }).detach();
    }
    bool poprosit(const std::string& prosba) override {
        if (prosba != "quit") return false;
        HANDLE e = OpenEventW(EVENT_MODIFY_STATE, FALSE, v_utf16(name_ + "_quit").c_str());
        if (!e) return false;
        bool ok = SetEvent(e) != 0;
        CloseHandle(e);
        return ok;
    }

  private:
    std::string name_;
    HANDLE handle_ = nullptr;
    long err_ = 0;
};

std::string env(const wchar_t* name) {
    wchar_t buf[512];
    DWORD n = GetEnvironmentVariableW(name, buf, 512);
    if (n == 0 || n >= 512) return {};
    return iz_utf16(std::wstring(buf, n));
}

}  // namespace

// До первого размера экрана: иначе система отдаёт масштабированные точки, и
// снимок не совпадёт с выделением.
void init_process() {
    SetProcessDPIAware();
}

bool est_nvidia() {
    for (const wchar_t* key :
         {L"SOFTWARE\\NVIDIA Corporation\\Global", L"SYSTEM\\CurrentControlSet\\Services\\nvlddmkm"}) {
        HKEY h = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, &h) == ERROR_SUCCESS) {
            RegCloseKey(h);
            return true;
        }
    }
    return false;
}

std::filesystem::path executable_path() {
    wchar_t buf[MAX_PATH * 4];
    DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 4);
    return std::filesystem::path(std::wstring(buf, n));
}

std::unique_ptr<SingleInstance> make_single_instance(const std::string& name) {
    return std::make_unique<MutexInstance>(name);
}

void message_box(const std::string& title, const std::string& text) {
    MessageBoxW(nullptr, v_utf16(text).c_str(), v_utf16(title).c_str(), MB_OK | MB_ICONINFORMATION);
}

bool get_autostart(const std::string& app_id) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    LONG rc = RegQueryValueExW(key, v_utf16(app_id).c_str(), nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

void set_autostart(const std::string& app_id, bool enabled, const std::string& command) {
    HKEY key;
    LONG rc = RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY, 0, KEY_SET_VALUE, &key);
    if (rc != ERROR_SUCCESS)
        throw std::runtime_error("ключ автозапуска не открылся, код " + std::to_string(rc));
    std::wstring name = v_utf16(app_id);
    if (enabled) {
        std::wstring value = v_utf16(command);
        rc = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    } else {
        rc = RegDeleteValueW(key, name.c_str());
        if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) throw std::runtime_error("автозапуск не записан, код " + std::to_string(rc));
}

std::optional<std::string> machine_guid() {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", 0, KEY_READ | KEY_WOW64_64KEY,
                      &key) != ERROR_SUCCESS)
        return std::nullopt;
    wchar_t buf[128];
    DWORD size = sizeof buf, type = 0;
    LONG rc = RegQueryValueExW(key, L"MachineGuid", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
    std::wstring w(buf, size / sizeof(wchar_t));
    while (!w.empty() && w.back() == L'\0') w.pop_back();
    return iz_utf16(w);
}

std::string computer_name() {
    return env(L"COMPUTERNAME");
}
std::string user_name() {
    return env(L"USERNAME");
}

bool open_link(const std::string& url) {
    if (url.rfind("https://", 0) != 0) return false;
    auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", v_utf16(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return rc > 32;
}

bool open_folder(const std::filesystem::path& dir) {
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return false;
    auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"explore", dir.wstring().c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    return rc > 32;
}

ScreenSize screen_size() {
    ScreenSize s;
    HDC dc = GetDC(nullptr);
    if (!dc) return s;
    s.width_mm = GetDeviceCaps(dc, HORZSIZE);
    s.width_px = GetDeviceCaps(dc, HORZRES);
    ReleaseDC(nullptr, dc);
    return s;
}

}  // namespace lad::platform
