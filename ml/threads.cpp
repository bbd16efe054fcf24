#include "ml/threads.h"

#include <ATen/Parallel.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace lad::ml {

namespace {
std::atomic<bool> g_set{false};
}

int set_threads(int n) {
    g_set = true;
    if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
    n = std::clamp(n, 1, MAX_THREADS);
    static std::once_flag interop;
    std::call_once(interop, [] {
        // Межоперационные потоки нам не нужны; задать можно только до первой работы.
        try {
            at::set_num_interop_threads(1);
        } catch (...) {
        }
    });
    // OpenBLAS — в одном потоке: умножения делят между потоками наши ядра
    // (ml/kernels), иначе два пула потоков крутятся вхолостую друг рядом с другом.
    setenv("OPENBLAS_NUM_THREADS", "1", 1);
    // Библиотека уже загружена — сообщаем ей напрямую, если она есть.
    using SetFn = void (*)(int);
    if (auto fn = reinterpret_cast<SetFn>(dlsym(RTLD_DEFAULT, "openblas_set_num_threads"))) fn(1);
    at::set_num_threads(n);
    return n;
}

void ensure_threads() {
    if (!g_set.exchange(true)) set_threads(0);
}

int threads() {
    return at::get_num_threads();
}

}  // namespace lad::ml
