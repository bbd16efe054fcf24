// Фаззер читателя model.bin: любой вход — либо разбор, либо ModelBinError.
#include <cstdint>

#include "ml/model_bin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        auto m = lad::ml::ModelBin::parse(data, size);
        for (const auto& n : m->names()) {
            const auto& v = m->at(n);
            if (v.numel() >= 1) {
                (void)v.scalar();
                (void)m->get_int(n, 0);
            }
            // касаемся последнего байта данных — он обязан быть внутри буфера
            if (v.nbytes) (void)*(v.data + v.nbytes - 1);
        }
        for (const auto& [a, t] : m->aliases()) (void)m->find(a);
    } catch (const lad::ml::ModelBinError&) {
    }
    return 0;
}
