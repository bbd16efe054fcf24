// Замер пути диктовки на настоящих частях (стенд tests/dictation_e2e): от
// отпускания клавиши (удержание) или от решения сторожа о конце паузы
// (касание) до вставки текста в окно другого процесса. Распознаватель — по
// сценарию, мгновенный: видна доля самой программы. Запускать в
// scripts/test-env:
//
//   scripts/test-env build/<папка>/bench/recording/bench_recording [раундов [asr|small [тишина [пауза]]]]
//
// тишина — секунд тишины перед отпусканием в удержании (1,5), пауза — пауза
// автоостановки касания (4, как у программы по умолчанию).
// С «asr» распознаёт настоящее распознавание на маленькой обученной модели
// (../shared/models/asr, фраза «Привет, мир.»): путь с настоящим разбором.
// С «small» — на случайной модели формы small (ширина 768, 12 + 12 слоёв) на
// 4 потоках, ровно 24 токена на окно. С моделью видно и раннее
// распознавание в паузе (сколько раз его результат взят), и процессор
// отменённых ранних прогонов в диктовке с паузами посреди речи.
#include <sys/resource.h>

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

double cpu_s() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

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
    // Пауза автоостановки — как у программы по умолчанию (стенд проверок ставит короче).
    st.app->cfg().set("auto_stop_sec", argc > 4 ? std::atof(argv[4]) : 4.0);
    const std::filesystem::path fraza =
        model == "asr" ? std::filesystem::path(LAD_SHARED_MODELS) / "asr" / "audio" / "phrase1.wav"
                       : std::filesystem::path();
    // Тишина перед отпусканием в удержании, с.
    const double derzhat = argc > 3 ? std::atof(argv[3]) : 1.5;
    const std::string ZARANEE = "Текст распознан заранее";
    Ryad hold_total, hold_stop, hold_rasp, hold_clip, hold_paste;
    Ryad tap_total, tap_clip;
    int hold_zaranee = 0, tap_zaranee = 0;
    for (int i = 0; i < raundov; ++i) {
        // Удержание: нажать, сказать, отпустить.
        st.palcy->nazhat_diktovku();
        st.palcy->pauza(0.2);
        skazat(fraza)->dozhdatsya();
        st.palcy->pauza(derzhat);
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
            if (st.logs.kogda(ZARANEE, log_bylo)) ++hold_zaranee;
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
            if (st.logs.kogda(ZARANEE, log_bylo)) ++tap_zaranee;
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
    std::printf(
        "тишина перед отпусканием %.1f с; ранний результат взят: удержание %d из %zu, касание %d из %zu\n",
        derzhat, hold_zaranee, hold_total.v.size(), tap_zaranee, tap_total.v.size());

    // Диктовка с паузами посреди речи: ранние прогоны этих пауз отменяются.
    // Процессор всей диктовки с ранним распознаванием и без него, на минуту диктовки.
    if (s_modelyu) {
        double na_minutu[2] = {0, 0};
        for (int s_rannim = 1; s_rannim >= 0; --s_rannim) {
            st.app->cfg().set("early_recognition_sec", s_rannim ? 0.6 : 0.0);
            double cpu = 0, dlina = 0;
            for (int i = 0; i < raundov; ++i) {
                std::size_t okno_bylo = st.priemnik->stroki().size();
                const double c0 = cpu_s();
                auto t0 = SClock::now();
                st.palcy->nazhat_diktovku();
                st.palcy->pauza(0.1);
                st.palcy->otpustit_diktovku();
                for (int k = 0; k < 3; ++k) {
                    skazat(fraza)->dozhdatsya();
                    if (k < 2) st.palcy->pauza(1.2);
                }
                st.priemnik->zhdat("PASTE ", 120, okno_bylo);
                cpu += cpu_s() - c0;
                dlina += ms(t0, SClock::now()) / 1000.0;
                st.palcy->pauza(0.5);
            }
            na_minutu[s_rannim] = cpu / (dlina / 60.0);
            std::printf(
                "диктовка с паузами 1,2 с, раннее %s: %.1f с процессора на минуту (%.0f с диктовки)\n",
                s_rannim ? "включено" : "выключено", na_minutu[s_rannim], dlina);
        }
        std::printf("отменённые ранние прогоны: %.1f с процессора на минуту диктовки\n",
                    na_minutu[1] - na_minutu[0]);
    }
    return 0;
}
