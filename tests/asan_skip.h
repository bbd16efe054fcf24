// Сборка с AddressSanitizer: его среда не допускает dlopen с RTLD_DEEPBIND, а
// мост SentencePiece грузится именно так (libsentencepiece несёт свою копию
// protobuf). Проверки, которым нужен мост, под ASan пропускаются с причиной и
// идут в сборке только с UBSan (scripts/test-sanitize, метка spm).
#pragma once

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool LAD_POD_ASAN = true;
#else
inline constexpr bool LAD_POD_ASAN = false;
#endif

#define LAD_PROPUSTIT_BEZ_MOSTA_SPM()                                                                                             \
    do {                                                                                                                          \
        if (LAD_POD_ASAN)                                                                                                         \
            GTEST_SKIP() << "под ASan мост SentencePiece не грузится (dlopen с RTLD_DEEPBIND запрещён " \
                            "его средой); проверка идёт в сборке UBSan";                                                          \
    } while (0)
