#include "core/paths.h"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

namespace lad {
namespace fs = std::filesystem;

EnvLookup real_env() {
    return [](const std::string& name) -> std::optional<std::string> {
        const char* v = std::getenv(name.c_str());
        if (!v) return std::nullopt;
        return std::string(v);
    };
}

Paths resolve_paths(const fs::path& base_dir, bool frozen, const EnvLookup& env) {
    Paths p;
    p.FROZEN = frozen;
    p.BASE_DIR = base_dir;
    if (frozen) {
#ifdef _WIN32
        auto appdata = env("APPDATA");
#else
        std::optional<std::string> appdata = env("XDG_DATA_HOME");
        if (!appdata || appdata->empty()) {
            auto home = env("HOME");
            if (home && !home->empty()) appdata = (fs::path(*home) / ".local" / "share").string();
        }
#endif
        if (appdata && !appdata->empty())
            p.DATA_DIR = fs::path(*appdata) / APP_ID;
        else
            p.DATA_DIR = base_dir / APP_ID;
    } else {
        p.DATA_DIR = base_dir;
    }
    p.CONFIG_PATH = p.DATA_DIR / "config.json";
    p.USERDICT_PATH = p.DATA_DIR / "словарь.json";
    p.LOG_PATH = p.DATA_DIR / "log.txt";
    p.MODELS_DIR = base_dir / "models";
    p.PIPER_DIR = base_dir / "piper";
    p.PIPER_EXE = p.PIPER_DIR / "piper.exe";
    return p;
}

namespace {
std::mutex g_paths_mu;
Paths& g_paths() {
    static Paths p;
    return p;
}
}  // namespace

const Paths& paths() {
    std::lock_guard lock(g_paths_mu);
    return g_paths();
}

std::string put_zhurnala() {
    const auto p = paths().LOG_PATH;
    return p.empty() ? std::string("log.txt") : p.string();
}

void set_paths(Paths p) {
    std::lock_guard lock(g_paths_mu);
    g_paths() = std::move(p);
}

void make_data_dir(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
#ifndef _WIN32
    ::chmod(dir.c_str(), 0700);
#endif
}

fs::path _papka_ryadom(const std::string& imya) {
    const auto& base = paths().BASE_DIR;
    for (const fs::path& cand : {base / imya, base / "_internal" / imya}) {
        std::error_code ec;
        if (fs::exists(cand, ec)) return cand;
    }
    return base / imya;
}

fs::path _icon_path() {
    const auto& base = paths().BASE_DIR;
    for (const fs::path& cand :
         {base / "app.ico", _papka_ryadom("app.ico"), base / "installer" / "app.ico"}) {
        std::error_code ec;
        if (fs::exists(cand, ec)) return cand;
    }
    return {};
}

}  // namespace lad
