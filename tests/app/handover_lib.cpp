// Подставная «новая главная часть»: оставляет след и говорит, как отработала.
#include <cstdio>
#include <cstdlib>

extern "C" int ladoslov_tarvel_main() {
    const char* out = std::getenv("LAD_HANDOVER_MARK");
    if (out) {
        if (std::FILE* f = std::fopen(out, "w")) {
            const char* ext = std::getenv("LADOSLOV_EXTERNAL");
            std::fputs(ext ? ext : "", f);
            std::fclose(f);
        }
    }
#ifdef LAD_HANDOVER_ok
    return 0;
#else
    return 3;
#endif
}
