// ladoslov-transcribe ПАПКА_МОДЕЛИ ФАЙЛ.wav [--language ru] [--beam N]
//     [--threads N] [--prompt ТЕКСТ] [--tokens] [--compute int8|float32]
//     [--vad ФАЙЛ_silero_vad.jit | --no-vad] [--no-timestamps]
// Фильтр речи включён, если рядом с папкой модели лежит silero_vad.jit (как в
// папке моделей программы) или он указан явно.
// Печатает текст, язык с вероятностью, куски с вероятностью отсутствия речи,
// с --tokens — номера токенов каждого куска.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "ml/threads.h"
#include "ml/vad.h"
#include "ml/wav.h"
#include "ml/whisper.h"

namespace {

// Ошибка в параметрах: что не так, затем подсказка.
int usage(const std::string& why = "") {
    if (!why.empty()) std::cerr << "Ошибка: " << why << "\n";
    std::cerr << "Использование: ladoslov-transcribe ПАПКА_МОДЕЛИ ФАЙЛ.wav [--language ru] [--beam N] "
                 "[--threads N] [--prompt ТЕКСТ] [--tokens] [--compute int8|float32] [--vad silero_vad.jit | "
                 "--no-vad] [--no-timestamps]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> pos;
    lad::ml::WhisperOptions opt;
    lad::ml::WhisperDevice dev;
    int threads = 0;
    bool tokens = false;
    std::string vad_path;
    bool no_vad = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument(a);
            return argv[++i];
        };
        try {
            if (a == "--language") {
                opt.language = next();
            } else if (a == "--beam") {
                std::string v = next();
                std::size_t used = 0;
                int b = std::stoi(v, &used);
                if (used != v.size() || b < 1 || b > lad::ml::BEAM_MAX)
                    return usage("--beam " + v + ": ширина луча бывает от 1 до " +
                                 std::to_string(lad::ml::BEAM_MAX));
                opt.beam_size = b;
            } else if (a == "--threads") {
                threads = std::stoi(next());
            } else if (a == "--prompt") {
                opt.initial_prompt = next();
            } else if (a == "--tokens") {
                tokens = true;
            } else if (a == "--compute") {
                dev.compute_type = next();
            } else if (a == "--vad") {
                vad_path = next();
            } else if (a == "--no-vad") {
                no_vad = true;
            } else if (a == "--no-timestamps") {
                opt.without_timestamps = true;
            } else if (a.rfind("--", 0) == 0) {
                return usage("неизвестный параметр " + a);
            } else {
                pos.push_back(a);
            }
        } catch (const std::exception&) {
            return usage(a + ": нет значения или оно не число");
        }
    }
    if (pos.size() != 2) return usage();
    try {
        int n = lad::ml::set_threads(threads);
        // Запись — до модели: испорченный файл не ждёт загрузки модели.
        auto audio = lad::ml::read_wav_16k(pos[1]);
        auto t0 = std::chrono::steady_clock::now();
        auto model = lad::ml::WhisperModel::load(pos[0], dev);
        auto t1 = std::chrono::steady_clock::now();
        std::shared_ptr<lad::ml::VoiceDetector> vad;
        if (vad_path.empty() && !no_vad) {
            auto near = std::filesystem::absolute(pos[0]).parent_path() / lad::ml::VAD_MODEL_FILE;
            if (std::filesystem::exists(near)) vad_path = near.string();
        }
        if (!vad_path.empty() && !no_vad) {
            vad = lad::ml::VoiceDetector::load(vad_path);
            opt.vad_filter = true;
        }
        auto r = model->transcribe(audio, opt, vad.get());
        auto t2 = std::chrono::steady_clock::now();
        std::string text;
        for (const auto& s : r.segments) {
            std::string t = s.text;
            auto b = t.find_first_not_of(' ');
            if (b == std::string::npos) continue;
            if (!text.empty()) text += ' ';
            text += t.substr(b);
        }
        std::printf("%s\n", text.c_str());
        std::printf("язык: %s (%.3f)\n", r.language.c_str(), r.language_probability);
        for (const auto& s : r.segments) {
            std::printf("[%.2f → %.2f] нет речи %.3f, ср. логарифм %.3f: %s\n", s.start, s.end,
                        s.no_speech_prob, s.avg_logprob, s.text.c_str());
            if (tokens) {
                std::printf("  токены:");
                for (auto id : s.tokens) std::printf(" %lld", static_cast<long long>(id));
                std::printf("\n");
            }
        }
        auto ms = [](auto a, auto b) { return std::chrono::duration<double>(b - a).count(); };
        std::fprintf(stderr, "загрузка %.2f с, распознавание %.2f с (%.1f с звука), потоков %d, %s\n",
                     ms(t0, t1), ms(t1, t2), r.duration, n, model->info().compute_type.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Ошибка: %s\n", e.what());
        return 1;
    }
    return 0;
}
