// Загрузка библиотеки во время работы: по полному пути, никогда по путям
// поиска системы. Символы библиотеки не смешиваются с символами программы.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace lad::platform {

class Biblioteka {
  public:
    virtual ~Biblioteka() = default;
    // Адрес функции или nullptr, если её нет.
    virtual void* simvol(const char* imya) = 0;
};

// Открывает библиотеку по полному пути. Не открылась — nullptr, причина в
// oshibka (текст системы).
std::unique_ptr<Biblioteka> otkryt_biblioteku(const std::filesystem::path& put, std::string& oshibka);

}  // namespace lad::platform
