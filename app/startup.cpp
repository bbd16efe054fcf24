#include "app/startup.h"

#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/tarvel.h"
#include "core/config.h"
#include "core/log.h"
#include "platform/system.h"

namespace lad {
namespace fs = std::filesystem;

#ifndef LAD_DEVELOPER_RUN
#define LAD_DEVELOPER_RUN 0
#endif

Peredacha _peredat_novoy(const Paths& p, long own_pid) {
    if (!p.FROZEN) return Peredacha::NE_NUZHNA;
    const char* ext = std::getenv("LADOSLOV_EXTERNAL");
    if (ext && std::string(ext) == std::to_string(own_pid)) return Peredacha::NE_NUZHNA;
    fs::path lib = p.BASE_DIR / TARVEL_LIBRARY;
    std::error_code ec;
    if (!fs::exists(lib, ec)) return Peredacha::NE_NUZHNA;

    setenv("LADOSLOV_EXTERNAL", std::to_string(own_pid).c_str(), 1);
    std::string error;
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        const char* e = dlerror();
        error = e ? e : "dlopen";
    } else {
        using Entry = int (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(h, TARVEL_ENTRY));
        if (!entry) {
            error = std::string("нет точки входа ") + TARVEL_ENTRY;
        } else {
            try {
                int rc = entry();
                if (rc == 0) return Peredacha::OTRABOTALA;
                error = "код " + std::to_string(rc);
            } catch (const std::exception& e) {
                error = e.what();
            } catch (...) {
                error = "неизвестная ошибка";
            }
        }
    }
    log_error("Внешний tarvel:", error, 300);
    log("Внешний tarvel не запустился, работаю встроенной версией");
    unsetenv("LADOSLOV_EXTERNAL");
    return Peredacha::NE_ZAPUSTILAS;
}

namespace {
void on_signal(int) {
    Tarvel::request_quit_from_signal();
}

constexpr const char* kZamok = "Local\\Ladoslov_single_instance";
}  // namespace

int _poprosit_vyyti() {
    std::unique_ptr<platform::SingleInstance> zamok = platform::make_single_instance(kZamok);
    if (zamok->acquire() == platform::SingleInstance::Result::ALREADY_RUNNING) {
        if (zamok->poprosit("quit")) {
            std::printf("«%s» закрывается\n", APP_NAME);
            return 0;
        }
        std::fprintf(stderr, "«%s» запущена, но не ответила на просьбу закрыться\n", APP_NAME);
        return 1;
    }
    std::fprintf(stderr, "«%s» не запущена\n", APP_NAME);
    return 1;
}

int ladoslov_main(int argc, char** argv) {
    platform::init_process();
    // Без значка в трее выйти можно только так: просьба запущенному экземпляру.
    if (argc > 1 && std::string_view(argv[1]) == "--quit") return _poprosit_vyyti();
    // 1. Потоки вывода и так в UTF-8.
    // 2. Постоянные и папки.
    const fs::path exe = platform::executable_path();
    const bool frozen = !LAD_DEVELOPER_RUN;
    Paths p = resolve_paths(exe.parent_path(), frozen, real_env());
    make_data_dir(p.DATA_DIR);
    set_paths(p);
    // 3. Журнал; установленная программа пишет в него и шум библиотек.
    log_open(p.LOG_PATH, frozen || !isatty(STDERR_FILENO));
    // 4. Папки библиотек видеокарты нужны только в Windows.
    // 5. Картинки значка и обёртка буфера обмена готовятся своими частями.
    // 6. Передача более новой части программы.
    if (_peredat_novoy(p, static_cast<long>(getpid())) == Peredacha::OTRABOTALA) return 0;
    // 7. Один экземпляр на сеанс: два перехвата клавиатуры мешали бы друг другу.
    static std::unique_ptr<platform::SingleInstance> guard = platform::make_single_instance(kZamok);
    switch (guard->acquire()) {
        case platform::SingleInstance::Result::FIRST:
            // «ladoslov --quit» из другого процесса того же пользователя.
            guard->slushat([](const std::string& prosba) {
                if (prosba != "quit") return;
                log("Просьба закрыться от «ladoslov --quit»");
                Tarvel::request_quit_from_signal();
            });
            break;
        case platform::SingleInstance::Result::FAILED:
            log("CreateMutex не удался (код " + std::to_string(guard->error_code()) +
                "), проверка второго экземпляра пропущена");
            break;
        case platform::SingleInstance::Result::ALREADY_RUNNING:
            log("Программа уже запущена, второй экземпляр закрывается");
            platform::message_box(APP_NAME, std::string("«") + APP_NAME +
                                                "» уже запущена — ищите иконку в трее (справа внизу).");
            return 0;
    }
    // 8. Настройки.
    auto cfg = load_config(p.CONFIG_PATH);
    // 9. Первая строка.
    std::string line = std::string(APP_NAME) + " " + APP_VERSION +
                       " запускается, конфиг: " + p.CONFIG_PATH.string() + ", exe: " + exe.string();
    if (std::getenv("LADOSLOV_EXTERNAL")) line += ", код: внешний tarvel";
    log(line);
    // 10. Контроллер.
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    static Tarvel* tarvel = new Tarvel(cfg);  // живёт до конца процесса
    tarvel->run();
    return 0;
}

}  // namespace lad
