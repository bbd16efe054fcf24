#include "app/chasti/perevod.h"

#include "core/log.h"
#include "core/paths.h"

namespace lad {

std::unique_ptr<PerevodChasti> sobrat_perevod(PerevodVhod vhod) {
    auto p = std::make_unique<PerevodChasti>();
    std::filesystem::path dir = vhod.models_dir.empty() ? paths().MODELS_DIR : vhod.models_dir;
    p->perevodchik = std::make_unique<OdinPerevodchik>(dir, std::move(vhod.device),
                                                       [](const std::string& line) { log_line(line); });
    return p;
}

}  // namespace lad
