#include "app/chasti/sistema.h"

namespace lad {

std::unique_ptr<SistemaChasti> sobrat_sistemu(SistemaVhod vhod) {
    auto s = std::make_unique<SistemaChasti>();
    s->input = platform::make_input();
    s->clipboard = platform::make_clipboard();
    s->okna = platform::make_okna_sistemy();
    s->audio = vhod.audio ? std::move(vhod.audio) : platform::portaudio_input();
    s->pointer = platform::make_pointer();
    return s;
}

}  // namespace lad
