// Сборка с AddressSanitizer: его среда не допускает dlopen с RTLD_DEEPBIND, а
// мост SentencePiece грузится именно так (libsentencepiece несёт свою копию
// protobuf). Проверки, которым нужен мост, под ASan пропускаются с причиной и
// идут в сборке только с UBSan (scripts/test-sanitize, метка spm). Так же
// грузится TDLib (метка tdlib).
// Сквозные проверки с речью через виртуальный микрофон в реальном времени под
// ASan на занятой машине теряют блоки звука (обработка в потоке звука
// медленнее в разы): они пропускаются под ASan и идут в обычной сборке.
#pragma once

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool LAD_POD_ASAN = true;
#else
inline constexpr bool LAD_POD_ASAN = false;
#endif

// Пропуск проверки под ASan с причиной.
#define LAD_PROPUSTIT_POD_ASAN(prichina)            \
    do {                                            \
        if (LAD_POD_ASAN) GTEST_SKIP() << prichina; \
    } while (0)

#define LAD_PROPUSTIT_BEZ_MOSTA_SPM()                                                                         \
    LAD_PROPUSTIT_POD_ASAN(                                                                                   \
        "под ASan мост SentencePiece не грузится (dlopen с RTLD_DEEPBIND запрещён " \
        "его средой); проверка идёт в сборке UBSan")

#define LAD_PROPUSTIT_ZVUK_V_REALNOM_VREMENI()                                                                                           \
    LAD_PROPUSTIT_POD_ASAN(                                                                                                              \
        "под ASan речь в реальном времени теряет блоки звука (поток звука в разы " \
        "медленнее); проверка идёт в обычной сборке")

#define LAD_PROPUSTIT_BEZ_TDLIB()                                                                                 \
    LAD_PROPUSTIT_POD_ASAN(                                                                                       \
        "под ASan библиотека TDLib не грузится (dlopen с RTLD_DEEPBIND запрещён " \
        "его средой); проверка идёт в сборке UBSan")
