#include "dictation_e2e/sborka.h"

#include "app/chasti/diktovka.h"
#include "app/chasti/sistema.h"

namespace lad::test {

struct ChastiStenda {
    std::unique_ptr<SistemaChasti> sistema;
    std::unique_ptr<DiktovkaChasti> diktovka;
    bool zagruzhena = false;
};

namespace {

class StendRecognizer final : public Recognizer {
  public:
    StendRecognizer(std::unique_ptr<Recognizer> real, RaspoznavatelStenda r)
        : real_(std::move(real)), r_(std::move(r)) {}
    RecognizerResult recognize(const std::vector<float>& audio, const RecognizerOptions& opt) override {
        // Прогрев при загрузке идёт без фильтра речи — его не считаем.
        if (opt.vad_filter && r_.uslyshal) r_.uslyshal(audio, opt.initial_prompt);
        if (real_) return real_->recognize(audio, opt);
        RecognizerResult res;
        res.language = "ru";
        res.language_probability = 1.0;
        std::string t = r_.otvet ? r_.otvet(audio, opt.initial_prompt) : std::string();
        if (!t.empty()) res.segments.push_back({t, 0.0, 0.0, audio.size() / 16000.0});
        return res;
    }

    // Раннее распознавание — там, где его умеет настоящая модель.
    std::unique_ptr<SpeechInput> speech_input(const RecognizerOptions& opt) override {
        return real_ ? real_->speech_input(opt) : nullptr;
    }

  private:
    std::unique_ptr<Recognizer> real_;
    RaspoznavatelStenda r_;
};

}  // namespace

std::shared_ptr<ChastiStenda> sobrat_chasti(AppServices& app, RaspoznavatelStenda rasp,
                                            const std::filesystem::path& models_dir,
                                            const std::filesystem::path& userdict) {
    auto s = std::make_shared<ChastiStenda>();
    s->sistema = sobrat_sistemu({});
    Raspoznavanie::Svyazi sv;
    sv.loader = [rasp](const std::string& model, const std::string& device, const std::string& ct) {
        std::unique_ptr<Recognizer> real =
            rasp.nastoyashchiy ? rasp.nastoyashchiy(model, device, ct) : nullptr;
        return std::make_unique<StendRecognizer>(std::move(real), rasp);
    };
    sv.cuda_probe = [] { return 0; };
    sv.base_dir = models_dir;
    sv.models_dir = models_dir;
    s->diktovka = sobrat_diktovku({
        .app = app,
        .sistema = *s->sistema,
        .raspoznavanie = std::move(sv),
        .models_dir = models_dir,
        .userdict_path = userdict,
    });
    s->zagruzhena = s->diktovka->raspoznavanie->load_model();
    // Определитель речи программа грузит при первой записи; стенд — сразу,
    // чтобы загрузка на занятой машине не съела начало первой записи.
    s->diktovka->get_vad();
    return s;
}

bool model_zagruzhena(ChastiStenda& s) {
    return s.zagruzhena;
}

bool otkryt_predzapis(ChastiStenda& s) {
    return s.diktovka->prebuffer->_open_prebuffer();
}

double v_kolce(ChastiStenda& s) {
    return kolco(s).size() / 16000.0;
}

std::vector<float> kolco(ChastiStenda& s) {
    return s.diktovka->prebuffer->snapshot();
}

Diktovka& diktovka(ChastiStenda& s) {
    return *s.diktovka->diktovka;
}

Klaviatura& klaviatura(ChastiStenda& s) {
    return *s.diktovka->klaviatura;
}

}  // namespace lad::test
