// Папка файлов речи: своя у каждого пользователя, 0700, не ссылка.
#pragma once

#include <filesystem>

#include "core/paths.h"

namespace lad {

// $XDG_RUNTIME_DIR/Ladoslov/tarvel, иначе Ladoslov-<uid>/tarvel во временной
// папке (в Windows — tarvel в %TEMP%, она и так своя). Создаёт недостающее;
// чужая папка, ссылка или открытые другим права — std::runtime_error.
std::filesystem::path tts_dir_dlya(const EnvLookup& env);

// Удаляет готовые файлы речи (недописанные, с суффиксом CHAST, не трогает).
// Ошибки молча.
void ochistit_papku_rechi(const std::filesystem::path& dir);

// Суффикс недописанного файла: пишется под ним, потом переименовывается.
inline constexpr const char* CHAST = ".chast";
// Записать байты во временное имя рядом и переименовать в path.
void zapisat_gotovyi(const std::filesystem::path& path, const std::string& data);
// Временное имя рядом с path (уникальное в процессе).
std::filesystem::path vremennoe_imya(const std::filesystem::path& path);

}  // namespace lad
