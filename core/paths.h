// Постоянные программы и её папки.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace lad {

inline constexpr const char* APP_NAME = "Ладослов";
inline constexpr const char* APP_ID = "Ladoslov";
inline constexpr const char* APP_VERSION = "1.7.2";

// Чтение переменных окружения; подменяется в тестах.
using EnvLookup = std::function<std::optional<std::string>(const std::string&)>;
EnvLookup real_env();

struct Paths {
    bool FROZEN = false;  // установленная программа, а не запуск разработчика
    std::filesystem::path BASE_DIR;       // папка программы
    std::filesystem::path DATA_DIR;       // папка данных пользователя
    std::filesystem::path CONFIG_PATH;    // config.json
    std::filesystem::path USERDICT_PATH;  // словарь.json
    std::filesystem::path LOG_PATH;       // log.txt
    std::filesystem::path MODELS_DIR;     // модели распознавания и перевода
    std::filesystem::path PIPER_DIR;
    std::filesystem::path PIPER_EXE;
};

// Папки по правилам программы. В Linux роль APPDATA играет XDG_DATA_HOME
// (иначе ~/.local/share); если не задано ни то ни другое — подпапка
// «Ladoslov» папки программы.
Paths resolve_paths(const std::filesystem::path& base_dir, bool frozen, const EnvLookup& env);

// Пути процесса; задаются один раз при старте.
const Paths& paths();
void set_paths(Paths p);

// Путь к журналу для текста пользователю («подробности — в журнале …»);
// пока пути не заданы — «log.txt».
std::string put_zhurnala();

// Создаёт папку данных (права 0700).
void make_data_dir(const std::filesystem::path& dir);

// Папка ресурса рядом с программой (первое существующее место).
std::filesystem::path _papka_ryadom(const std::string& imya);
// Значок окон; пусто, если его нет.
std::filesystem::path _icon_path();

}  // namespace lad
