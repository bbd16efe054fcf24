// Предзапись и микрофон записи собираются в своём файле: заголовки
// предзаписи и доставки вместе в одном файле не уживаются.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "core/services.h"
#include "dictation/recording.h"
#include "platform/audio_input.h"

namespace lad {
class Prebuffer;
}

namespace lad::test {

struct PredzapisSborka;

// Микрофон записи без предзаписи (её подключает dobavit_predzapis).
std::shared_ptr<PredzapisSborka> sobrat_zapis(std::shared_ptr<platform::AudioInput> audio);
RecordingAudio* zapis(PredzapisSborka& s);
// Предзапись на том же входе звука, с флагом «жду команду»; поток открыт.
bool dobavit_predzapis(PredzapisSborka& s, AppServices& app, std::shared_ptr<platform::AudioInput> audio,
                       const std::atomic<bool>* waiting);
Prebuffer& predzapis(PredzapisSborka& s);
Prebuffer* est_predzapis(PredzapisSborka& s);
// Сколько секунд звука уже в кольце.
double v_kolce(PredzapisSborka& s);
// Настоящий определитель речи Silero.
std::function<bool(const std::vector<float>&)> nastoyashchiy_vad(const std::filesystem::path& jit);

}  // namespace lad::test
