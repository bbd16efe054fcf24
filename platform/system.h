// Что программе нужно от системы помимо клавиатуры, буфера обмена и окон:
// путь к себе, один экземпляр, окно сообщения, автозапуск, источник
// идентификатора машины, открытие ссылок и папок, размеры экрана.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lad::platform {

// Подготовка процесса до любых других вызовов платформы (в X11 — несколько
// соединений из нескольких потоков: XInitThreads).
void init_process();

// Полный путь исполняемого файла процесса.
std::filesystem::path executable_path();

// Замок «один экземпляр на сеанс». Держится до конца процесса.
class SingleInstance {
  public:
    enum class Result { FIRST, ALREADY_RUNNING, FAILED };
    virtual ~SingleInstance() = default;
    virtual Result acquire() = 0;
    // Код ошибки системы при FAILED (для журнала).
    virtual long error_code() const = 0;
    // Боковой канал замка. Первый экземпляр (после FIRST) слушает: prinyat
    // зовётся в потоке канала на каждую просьбу своего пользователя.
    virtual void slushat(std::function<void(const std::string& prosba)> prinyat) = 0;
    // Второй (после ALREADY_RUNNING) просит первый; true — первый принял.
    virtual bool poprosit(const std::string& prosba) = 0;
};
std::unique_ptr<SingleInstance> make_single_instance(const std::string& name);

// Окно сообщения со значком «сведения» и кнопкой OK; возвращается, когда
// его закрыли.
void message_box(const std::string& title, const std::string& text);

// Автозапуск при входе пользователя. command — строка запуска.
bool get_autostart(const std::string& app_id);
// Ошибки — исключение std::runtime_error с текстом для пользователя.
void set_autostart(const std::string& app_id, bool enabled, const std::string& command);

// Источник идентификатора машины: MachineGuid или /etc/machine-id; пусто — нет.
std::optional<std::string> machine_guid();
// Запасной вариант: имя компьютера и имя пользователя.
std::string computer_name();
std::string user_name();

// Открывает ссылку https:// или папку в программе по умолчанию. Ссылки с
// другой схемой отвергаются (false). Запуск без оболочки.
bool open_link(const std::string& url);
bool open_folder(const std::filesystem::path& dir);

// Физическая ширина экрана: миллиметры и точки (0 — неизвестно).
struct ScreenSize {
    double width_mm = 0;
    int width_px = 0;
};
ScreenSize screen_size();

// Есть видеокарта NVIDIA: в Windows открывается ключ реестра драйвера
// (HKLM\SOFTWARE\NVIDIA Corporation\Global или
// HKLM\SYSTEM\CurrentControlSet\Services\nvlddmkm), в Linux есть
// /proc/driver/nvidia/version. Любой сбой — нет.
bool est_nvidia();

}  // namespace lad::platform
