#include "golos/poddelka_golosa.h"

#include <torch/script.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "core/fayly.h"
#include "ml/golos.h"
#include "text/text.h"

namespace lad::test {

namespace {

std::vector<std::string> simvoly() {
    std::vector<std::string> s = {"_", "~", " ", "+", ".", ",", "!", "?", "-"};
    const std::u8string bukvy = u8"абвгдежзийклмнопрстуфхцчшщъыьэюяё";
    std::string b(bukvy.begin(), bukvy.end());
    for (std::size_t i = 0; i < b.size(); i += 2) s.push_back(b.substr(i, 2));
    return s;
}

// synth: на каждый символ 40 мс синуса 300 + 25·id Гц; амплитуда — от диктора.
const char* SYNTH = R"(
def synth(self, ids: Tensor, speaker: int, sample_rate: int) -> Tensor:
    n = sample_rate * 40 // 1000
    t = torch.arange(n).double() / float(sample_rate)
    f = ids.double() * 25.0 + 300.0
    w = torch.sin(f.unsqueeze(1) * t.unsqueeze(0) * 6.283185307179586) * (0.1 * float(speaker + 1))
    return w.reshape(-1).float()
)";

const char* FORWARD = R"(
def forward(self, ids: Tensor) -> Tensor:
    return ids.float()
)";

}  // namespace

const std::vector<std::string> SIMVOLY_PODDELKI = simvoly();
const std::map<std::string, int> DIKTORY_PODDELKI = {
    {"ru_oksana", 0},  {"ru_ekaterina", 1}, {"ru_karina", 2}, {"ru_zinaida", 3},
    {"ru_dmitriy", 4}, {"ru_alexandr", 5},  {"ru_roman", 6},  {"ru_eduard", 7},
};

std::vector<std::int64_t> nomera(const std::string& text) {
    std::vector<std::int64_t> ids;
    for (char32_t c : text::from_utf8(text)) {
        auto it =
            std::find(SIMVOLY_PODDELKI.begin(), SIMVOLY_PODDELKI.end(), text::to_utf8(std::u32string(1, c)));
        if (it == SIMVOLY_PODDELKI.end())
            throw std::invalid_argument("нет символа в проверочном голосе: " + text);
        ids.push_back(it - SIMVOLY_PODDELKI.begin());
    }
    return ids;
}

std::filesystem::path zapisat_poddelku(const std::filesystem::path& papka, const PoddelkaGolosa& p) {
    std::filesystem::create_directories(papka);
    torch::jit::Module m("PoddelkaGolosa");
    m.define(p.s_synth ? SYNTH : FORWARD);
    const auto jit = papka / ml::GOLOS_MODEL_FILE;
    m.save(jit.string());
    nlohmann::json j = {{"format", 1},
                        {"model", p.model},
                        {"symbols", p.symbols},
                        {"lower_case", p.lower_case},
                        {"stress", p.stress},
                        {"speakers", p.speakers},
                        {"sample_rates", p.sample_rates}};
    lad::write_file_atomic(papka / ml::GOLOS_OPISANIE_FILE, j.dump(1), 0644);
    return jit;
}

double moshchnost(const float* x, std::size_t n, double f, int rate) {
    const double w = 2.0 * M_PI * f / rate, c = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - c * s1 * s2;
}

double pikovaya_chastota(const std::vector<float>& x, int rate, double f_from, double f_to, double step) {
    double best = f_from, best_p = -1;
    for (double f = f_from; f <= f_to + 1e-9; f += step) {
        double p = moshchnost(x.data(), x.size(), f, rate);
        if (p > best_p) {
            best_p = p;
            best = f;
        }
    }
    return best;
}

std::vector<float> kanal(const ml::WavPcm16& wav, int c) {
    std::vector<float> x(wav.frames());
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = float(wav.samples[i * std::size_t(wav.channels) + std::size_t(c)]) / 32768.0f;
    return x;
}

Uslyshannoe rasslyshat(const ml::WavPcm16& wav, const std::vector<std::string>& symbols) {
    const auto x = kanal(wav);
    const auto n = std::size_t(std::lround(wav.rate * SIMVOL_SEKUND));
    Uslyshannoe u;
    double amp = 0;
    for (std::size_t pos = 0; n > 0 && pos + n <= x.size(); pos += n) {
        int best = 0;
        double best_p = -1;
        for (int id = 0; id < int(symbols.size()); ++id) {
            double p = moshchnost(x.data() + pos, n, chastota_simvola(id), int(wav.rate));
            if (p > best_p) {
                best_p = p;
                best = id;
            }
        }
        u.ids.push_back(best);
        u.text += symbols[std::size_t(best)];
        amp += 2.0 * std::sqrt(std::max(0.0, best_p)) / double(n);
    }
    if (!u.ids.empty()) u.amplituda = amp / double(u.ids.size());
    return u;
}

Uslyshannoe rasslyshat(const std::filesystem::path& wav, const std::vector<std::string>& symbols) {
    auto w = ml::read_wav_pcm16(wav);
    if (!w) throw std::runtime_error(wav.string() + ": не 16-битный PCM");
    return rasslyshat(*w, symbols);
}

ml::WavPcm16 ton(double f, double sekundy, int rate, int channels, double amp) {
    ml::WavPcm16 w;
    w.rate = std::uint32_t(rate);
    w.channels = channels;
    const auto n = std::size_t(std::lround(sekundy * rate));
    w.samples.resize(n * std::size_t(channels));
    for (std::size_t i = 0; i < n; ++i) {
        auto v = std::int16_t(std::lround(amp * 32767.0 * std::sin(2.0 * M_PI * f * double(i) / rate)));
        for (int c = 0; c < channels; ++c) w.samples[i * std::size_t(channels) + std::size_t(c)] = v;
    }
    return w;
}

}  // namespace lad::test
