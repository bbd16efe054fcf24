#include "app/chasti/telegram.h"

#include "core/log.h"
#include "core/paths.h"

namespace lad {

void TelegramSvyaz::tg_prishlo_soobshchenie(const std::string& kto, const std::string& text,
                                            long long chat_id) {
    log_tg("пришло от " + lad::quoted(kto) + " (чат " + std::to_string(chat_id) + ")");
}

TelegramChasti::~TelegramChasti() {
    if (svyaz) svyaz->set_tg(nullptr);
    tg.reset();
}

std::unique_ptr<TelegramChasti> sobrat_telegram(TelegramVhod vhod) {
    auto t = std::make_unique<TelegramChasti>();
    std::filesystem::path papka = vhod.papka.empty() ? paths().DATA_DIR : vhod.papka;
    t->svyaz = std::make_unique<TelegramSvyaz>(vhod.app, std::move(papka));
    return t;
}

}  // namespace lad
