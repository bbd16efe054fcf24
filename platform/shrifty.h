// Свои файлы шрифтов программы: регистрируются только для этого процесса,
// другим программам не видны.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

namespace lad::platform {

class Shrifty {
  public:
    virtual ~Shrifty() = default;
    // Регистрирует файлы шрифтов; возвращает те, что удалось (для журнала и
    // проверок). Ошибки не бросаются: незарегистрированный файл пропускается.
    virtual std::vector<std::filesystem::path> zaregistrirovat(
        const std::vector<std::filesystem::path>& fayly) = 0;
};

// X11: файлы по одному добавляются в собственную конфигурацию fontconfig
// процесса, прямо там, где лежат; во временную папку ничего не пишется.
// Win32: копия в личной временной папке пользователя («Ladoslov-shrifty»),
// при неудаче копирования — сам файл. vremennaya — подмена этой папки для
// проверок (пусто — своя папка временных файлов).
std::unique_ptr<Shrifty> make_shrifty(std::filesystem::path vremennaya = {});

}  // namespace lad::platform
