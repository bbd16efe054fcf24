#include "ml/golos.h"

#include <torch/script.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "core/fayly.h"
#include "ml/threads.h"

namespace lad::ml {

GolosOpisanie razobrat_opisanie(std::string_view json) {
    nlohmann::json j;
    try {
        j = nlohmann::json::parse(json);
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("описание голоса — не JSON: ") + e.what());
    }
    GolosOpisanie o;
    try {
        if (!j.is_object()) throw std::runtime_error("описание голоса — не объект JSON");
        o.format = j.at("format").get<int>();
        if (o.format != GOLOS_FORMAT)
            throw std::runtime_error("описание голоса чужого формата " + std::to_string(o.format));
        o.model = j.value("model", std::string());
        for (const auto& s : j.at("symbols")) {
            auto u = s.get<std::string>();
            if (u.empty()) throw std::runtime_error("в описании голоса пустой символ");
            o.symbols.push_back(std::move(u));
        }
        o.lower_case = j.at("lower_case").get<bool>();
        o.stress = j.at("stress").get<bool>();
        for (const auto& [code, id] : j.at("speakers").items()) o.speakers[code] = id.get<int>();
        for (const auto& r : j.at("sample_rates")) o.sample_rates.push_back(r.get<int>());
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(std::string("описание голоса неполное: ") + e.what());
    }
    if (o.symbols.empty()) throw std::runtime_error("в описании голоса нет символов");
    if (o.speakers.empty()) throw std::runtime_error("в описании голоса нет дикторов");
    if (std::find(o.sample_rates.begin(), o.sample_rates.end(), GOLOS_RATE) == o.sample_rates.end())
        throw std::runtime_error("голос не умеет частоту 48000");
    return o;
}

namespace {

std::string c10_text(const c10::Error& e) {
    return e.what_without_backtrace();
}

class TorchGolos final : public Golos {
  public:
    TorchGolos(const std::filesystem::path& jit_file) {
        auto json_file = jit_file;
        json_file.replace_extension(".json");
        opisanie_ = razobrat_opisanie(lad::read_file(json_file));
        const std::string bytes = lad::read_file(jit_file);
        try {
            std::istringstream in(bytes);
            module_ = torch::jit::load(in, torch::kCPU);
            module_.eval();
        } catch (const c10::Error& e) {
            throw std::runtime_error("модуль голоса не загрузился: " + c10_text(e));
        }
        auto m = module_.find_method("synth");
        if (!m) throw std::runtime_error("в модуле голоса нет метода synth");
        // self, ids, speaker, sample_rate
        if (m->function().getSchema().arguments().size() != 4)
            throw std::runtime_error("у метода synth модуля голоса не три входа (ids, speaker, sample_rate)");
    }

    const GolosOpisanie& opisanie() const override { return opisanie_; }

    std::vector<float> synth(const std::vector<std::int64_t>& ids, const std::string& speaker,
                             int sample_rate) override {
        auto sp = opisanie_.speakers.find(speaker);
        if (sp == opisanie_.speakers.end()) throw std::runtime_error("в голосе нет диктора " + speaker);
        const auto& rates = opisanie_.sample_rates;
        if (std::find(rates.begin(), rates.end(), sample_rate) == rates.end())
            throw std::runtime_error("голос не умеет частоту " + std::to_string(sample_rate));
        if (ids.empty()) throw std::runtime_error("в тексте нет ни одного символа голоса");
        for (auto id : ids)
            if (id < 0 || id >= std::int64_t(opisanie_.symbols.size()))
                throw std::runtime_error("номер символа " + std::to_string(id) + " вне описания голоса");
        auto x =
            torch::from_blob(const_cast<std::int64_t*>(ids.data()), {std::int64_t(ids.size())}, torch::kInt64)
                .clone();
        torch::Tensor y;
        {
            // Один проход за раз: каждый и так занимает все потоки исполнителя.
            std::lock_guard lock(mu_);
            torch::InferenceMode guard;
            try {
                auto out =
                    module_.get_method("synth")({x, std::int64_t(sp->second), std::int64_t(sample_rate)});
                if (!out.isTensor()) throw std::runtime_error("synth модуля голоса вернул не тензор");
                y = out.toTensor();
            } catch (const c10::Error& e) {
                throw std::runtime_error("синтез голоса: " + c10_text(e));
            }
        }
        y = y.to(torch::kFloat32).contiguous().reshape({-1});
        const float* p = y.data_ptr<float>();
        return std::vector<float>(p, p + y.numel());
    }

  private:
    GolosOpisanie opisanie_;
    std::mutex mu_;
    torch::jit::script::Module module_;
};

}  // namespace

std::shared_ptr<Golos> Golos::load(const std::filesystem::path& jit_file) {
    ensure_threads();
    return std::make_shared<TorchGolos>(jit_file);
}

}  // namespace lad::ml
