// Замер пути диктовки на настоящих частях (стенд tests/dictation_e2e): от
// отпускания клавиши (удержание) или от решения сторожа о конце паузы
// (касание) до вставки текста в окно другого процесса. Распознаватель — по
// сценарию, мгновенный: видна доля самой программы. Запускать в
// scripts/test-env:
//
//   scripts/test-env build/<папка>/bench/recording/bench_recording [раундов [asr|small]]
//
// С «asr» распознаёт настоящее распознавание на маленькой обученной модели
// (../shared/models/asr, фраза «Привет, мир.»): путь с настоящим разбором.
// С «small» — на случайной модели формы small (ширина 768, 12 + 12 слоёв) на
// 4 потоках; на случайных весах распознавание перебирает все температуры и
// идёт минутами, так что это замер модели, а не программы.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "dictation/recognition.h"
#include "dictation_e2e/stend.h"
#include "ml/threads.h"
#include "model_writer.h"

using namespace lad::test;
using SClock = std::chrono::steady_clock;

namespace {

double ms(SClock::time_point a, SClock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct Ryad {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double med() const {
        auto s = v;
        std::sort(s.begin(), s.end());
        return s.empty() ? 0 : s[s.size() / 2];
    }
    double min() const { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
    double max() const { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
};

void pechat(const char* chto, const Ryad& r) {
    std::printf("| %-52s | %7.1f | %7.1f | %7.1f | %zu |\n", chto, r.med(), r.min(), r.max(), r.v.size());
}

}  // namespace

int main(int argc, char** argv) {
    int raundov = argc > 1 ? std::atoi(argv[1]) : 5;
    std::string model = argc > 2 ? argv[2] : "";
    bool s_modelyu = model == "small" || model == "asr";
    std::optional<DiktovkaStend::Model> m;
    if (s_modelyu) {
        namespace fs = std::filesystem;
        fs::path root =
            model == "asr" ? fs::path(LAD_SHARED_MODELS) : fs::temp_directory_path() / "lad_bench_recording";
        fs::create_directories(root);
        if (model == "small" && !fs::exists(root / "small" / "model.bin")) {
            lad::testing::write_random_whisper(root / "small", lad::testing::WhisperShape::small(), false, 11,
                                               fs::path(LAD_SHARED_MODELS) / "asr");
        }
        std::error_code ec;  // определитель речи записи — из той же папки
        fs::create_symlink(fs::path(LAD_SHARED_MODELS) / "silero_vad.jit", root / "silero_vad.jit", ec);
        // Случайная модель не кончает фразу сама: число токенов задано.
        m = DiktovkaStend::Model{
            lad::whisper_loader(fs::path(LAD_SHARED_MODELS) / "silero_vad.jit", model == "small" ? 24 : 0),
            root, model};
    }
    DiktovkaStend st;
    std::string e = st.sobrat(m);
    if (!e.empty()) {
        std::printf("замер не запущен: %s\n", e.c_str());
        return 0;
    }
    if (s_modelyu) lad::ml::set_threads(4);
    const std::filesystem::path fraza =
        model == "asr" ? std::filesystem::path(LAD_SHARED_MODELS) / "asr" / "audio" / "phrase1.wav"
                       : std::filesystem::path();
    Ryad hold_total, hold_stop, hold_rasp, hold_clip, hold_paste;
    Ryad tap_total, tap_clip;
    for (int i = 0; i < raundov; ++i) {
        // Удержание: нажать, сказать, отпустить.
        st.palcy->nazhat_diktovku();
        st.palcy->pauza(0.2);
        skazat(fraza)->dozhdatsya();
        st.palcy->pauza(1.5);
        std::size_t okno_bylo = st.priemnik->stroki().size(), log_bylo = st.logs.size();
        auto t0 = SClock::now();
        st.palcy->otpustit_diktovku();
        auto paste = st.priemnik->zhdat("PASTE ", 60, okno_bylo);
        auto t_paste = st.priemnik->kogda("PASTE ", okno_bylo);
        auto t_stop = st.logs.kogda("Запись остановлена", log_bylo);
        auto t_clip = st.logs.kogda("Буфер: пишу", log_bylo);
        auto t_rasp = st.logs.kogda("Распознано за", log_bylo);
        if (paste && t_paste && t_stop && t_clip && t_rasp) {
            hold_rasp.add(ms(t0, *t_rasp));
            hold_total.add(ms(t0, *t_paste));
            hold_stop.add(ms(t0, *t_stop));
            hold_clip.add(ms(t0, *t_clip));
            hold_paste.add(ms(*t_clip, *t_paste));
        }
        st.palcy->pauza(0.5);

        // Касание: сказать, пауза; отсчёт — от решения сторожа.
        okno_bylo = st.priemnik->stroki().size();
        log_bylo = st.logs.size();
        {
            auto p = skazat(fraza);
            st.palcy->pauza(0.35);
            st.palcy->nazhat_diktovku();
            st.palcy->pauza(0.1);
            st.palcy->otpustit_diktovku();
            p->dozhdatsya();
        }
        paste = st.priemnik->zhdat("PASTE ", 60, okno_bylo);
        t_paste = st.priemnik->kogda("PASTE ", okno_bylo);
        auto t_tishina = st.logs.kogda("Тишина ", log_bylo);
        t_clip = st.logs.kogda("Буфер: пишу", log_bylo);
        if (paste && t_paste && t_tishina && t_clip) {
            tap_total.add(ms(*t_tishina, *t_paste));
            tap_clip.add(ms(*t_tishina, *t_clip));
        }
        st.palcy->pauza(0.5);
    }
    std::printf("Диктовка до окна другого процесса, мс (%s, %d раундов)\n",
                model == "small" ? "случайная модель формы small, 4 потока"
                : model == "asr" ? "маленькая обученная модель"
                                 : "распознаватель по сценарию",
                raundov);
    std::printf("| %-52s | медиана | мин     | макс    | n |\n", "отрезок");
    std::printf("|%s|---------|---------|---------|---|\n", std::string(54, '-').c_str());
    pechat("удержание: отпускание → текст в окне", hold_total);
    pechat("  отпускание → запись остановлена", hold_stop);
    pechat("  отпускание → распознано", hold_rasp);
    pechat("  отпускание → текст в буфере", hold_clip);
    pechat("  буфер → вставка в окне (50 мс пауза + Ctrl+V)", hold_paste);
    pechat("касание: конец паузы → текст в окне", tap_total);
    pechat("  конец паузы → текст в буфере", tap_clip);
    std::printf("цель: меньше 300 мс; медиана удержания / цель = %.2f\n", hold_total.med() / 300.0);
    return 0;
}
