// Папка программы для проверок и замеров всей программы: копия ladoslov,
// маленькая обученная модель и определитель речи из общих моделей, свои
// папки данных и запуска (окружение XDG этого процесса указывает на них).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace lad::test {

struct PapkaProgrammy {
    std::filesystem::path koren;      // всё это лежит здесь
    std::filesystem::path programma;  // исполняемый файл
    std::filesystem::path zhurnal;    // log.txt программы
};

// Файл целиком; нет файла — пусто.
inline std::string prochitat(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline PapkaProgrammy sobrat_papku_programmy(const std::string& imya, const std::string& programma,
                                             const nlohmann::json& config) {
    namespace fs = std::filesystem;
    const fs::path models(LAD_SHARED_MODELS);
    fs::path tmp = fs::temp_directory_path() / (imya + "_" + std::to_string(getpid()));
    fs::remove_all(tmp);
    fs::create_directories(tmp / "prog" / "models");
    fs::copy_file(programma, tmp / "prog" / "ladoslov");
    fs::permissions(tmp / "prog" / "ladoslov", fs::perms::owner_all);
    fs::create_directory_symlink(models / "asr", tmp / "prog" / "models" / "small");
    fs::create_symlink(models / "silero_vad.jit", tmp / "prog" / "models" / "silero_vad.jit");
    fs::create_directories(tmp / "run");
    fs::permissions(tmp / "run", fs::perms::owner_all);
    fs::create_directories(tmp / "data" / "Ladoslov");
    std::ofstream(tmp / "data" / "Ladoslov" / "config.json") << config.dump();
    setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
    return {tmp, tmp / "prog" / "ladoslov", tmp / "data" / "Ladoslov" / "log.txt"};
}

}  // namespace lad::test
