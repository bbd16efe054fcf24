#include "dictation_e2e/predzapis.h"

#include "dictation/prebuffer.h"
#include "dictation/recording_svyazi.h"

namespace lad::test {

struct PredzapisSborka {
    std::unique_ptr<ZapisIzPredzapisi> zapis;
    std::unique_ptr<Prebuffer> pre;
    ~PredzapisSborka() {
        if (zapis) zapis->set_prebuffer(nullptr);
        pre.reset();
    }
};

std::shared_ptr<PredzapisSborka> sobrat_zapis(std::shared_ptr<platform::AudioInput> audio) {
    auto s = std::make_shared<PredzapisSborka>();
    s->zapis = std::make_unique<ZapisIzPredzapisi>(nullptr, std::move(audio));
    return s;
}

RecordingAudio* zapis(PredzapisSborka& s) {
    return s.zapis.get();
}

bool dobavit_predzapis(PredzapisSborka& s, AppServices& app, std::shared_ptr<platform::AudioInput> audio,
                       const std::atomic<bool>* waiting) {
    s.pre = std::make_unique<Prebuffer>(Prebuffer::Deps{app, std::move(audio), nullptr, {}, waiting});
    s.zapis->set_prebuffer(s.pre.get());
    return s.pre->_open_prebuffer();
}

Prebuffer* est_predzapis(PredzapisSborka& s) { return s.pre.get(); }

Prebuffer& predzapis(PredzapisSborka& s) {
    return *s.pre;
}

double v_kolce(PredzapisSborka& s) {
    return s.pre ? s.pre->snapshot().size() / 16000.0 : 0.0;
}

std::function<bool(const std::vector<float>&)> nastoyashchiy_vad(const std::filesystem::path& jit) {
    return vad_dlya_zapisi(ml::VoiceDetector::load(jit));
}

}  // namespace lad::test
