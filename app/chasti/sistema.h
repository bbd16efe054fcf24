// Сборка системных частей: ввод, буфер обмена, окна системы, вход звука, мышь.
#pragma once

#include <memory>

#include "platform/audio_input.h"
#include "platform/clipboard.h"
#include "platform/input.h"
#include "platform/okna_sistemy.h"
#include "platform/pointer.h"

namespace lad {

struct SistemaVhod {
    std::shared_ptr<platform::AudioInput> audio;  // пусто — PortAudio
};

struct SistemaChasti {
    std::unique_ptr<platform::Input> input;
    std::unique_ptr<platform::Clipboard> clipboard;
    std::unique_ptr<platform::OknaSistemy> okna;
    std::shared_ptr<platform::AudioInput> audio;
    std::shared_ptr<platform::Pointer> pointer;
};

std::unique_ptr<SistemaChasti> sobrat_sistemu(SistemaVhod vhod);

}  // namespace lad
