// Замер перевода вслух на модели в размерах NLLB-200 600M (случайные веса):
// через сколько первый кусок уходит в синтез и сколько занимает весь перевод
// шести фраз (куски — как их режет чтение, каждый переводится один раз).
//
//   perevod_vslukh_bench [ПАПКА] [ТОКЕНОВ] — папка модели (создаётся, если её
//   нет; ~1,2 ГБ) и предел токенов ответа на фразу (по умолчанию 24: столько
//   примерно и выходит у настоящей модели на такие фразы; случайные веса
//   конца фразы не выдают и без предела всегда декодировали бы 256).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/log.h"
#include "core/test_app.h"
#include "ml/threads.h"
#include "nllb/nllb_pisatel.h"
#include "speech/tekst.h"
#include "translator/potoki.h"
#include "translator/spm.h"
#include "translator/spm_uchitel.h"

using namespace lad;
namespace fs = std::filesystem;
using Chasy = std::chrono::steady_clock;

namespace {
double s_(Chasy::time_point a) {
    return std::chrono::duration<double>(Chasy::now() - a).count();
}
}  // namespace

int main(int argc, char** argv) {
    log_set_observer([](const std::string&) {});
    fs::path dir = argc >= 2 ? fs::path(argv[1]) : fs::temp_directory_path() / "lad_nllb600m_bench";
    if (!fs::exists(dir / "model.bin")) testy::napisat_nllb_600m(dir);
    const std::string text =
        "Сегодня в городе очень тёплая погода. Мы пойдём гулять в большой парк вечером. "
        "Потом мы вернёмся домой и выпьем чаю. Завтра утром нужно рано встать на работу. "
        "В пятницу к нам приедут друзья из другого города. Мы покажем им набережную и музей.";
    if (!fs::exists(dir / "sentencepiece.bpe.model"))
        std::ofstream(dir / "sentencepiece.bpe.model", std::ios::binary) << testy::nauchit_spm({text}, 120);
    const int tokenov = argc >= 3 ? std::atoi(argv[2]) : 24;
    ml::set_threads(4);
    auto tr = std::make_shared<Translator>(dir, "cpu", nllb_zagruzchik());
    tr->zadat_beam(2);
    tr->zadat_predel_tokenov(tokenov);
    auto t = Chasy::now();
    tr->ensure_loaded();
    std::printf("загрузка %.1f с\n", s_(t));
    // Прогрев, как проба переводчика при загрузке в программе: веса уже в памяти.
    t = Chasy::now();
    tr->translate("Проверка связи.", "eng_Latn", "rus_Cyrl");
    std::printf("прогрев %.1f с\n", s_(t));

    test::TestApp app(real_clock());
    std::mutex mu;
    std::condition_variable cv;
    bool konets = false;
    double pervyi = 0;
    Chasy::time_point t0;
    PotokiSvyazi s;
    s.kuski = [](const std::string& x) { return split_for_tts(x); };
    s.speak = [&](const std::string& x, const std::string&, PodgotovkaKuska prepare,
                  std::function<void()> on_end) {
        // Как чтение: кусок 0 один, затем остальные; конец — полный перевод.
        auto kuski = split_for_tts(x);
        prepare(kuski[0]);
        pervyi = s_(t0);
        for (size_t i = 1; i < kuski.size(); ++i) prepare(kuski[i]);
        on_end();
    };
    s.v_bufer = [&](const std::string&) {
        std::lock_guard lock(mu);
        konets = true;
        cv.notify_all();
    };
    PotokiPerevoda p(app, std::move(s));
    t0 = Chasy::now();
    p._speak_translated(text, tr, "rus_Cyrl", "eng_Latn", "Перевод");
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return konets; });
    double vse = s_(t0);
    double nagruzka[3] = {0, 0, 0};
    getloadavg(nagruzka, 3);
    const auto kuski = split_for_tts(text);
    std::printf("первый кусок: \"%s\"\n", kuski[0].c_str());
    std::printf(
        "перевод вслух, %zu кусков, до %d токенов на фразу: первый кусок в синтез через %.2f с, "
        "весь перевод %.2f с (%.0f%%); нагрузка %.1f %.1f %.1f\n",
        kuski.size(), tokenov, pervyi, vse, 100.0 * pervyi / vse, nagruzka[0], nagruzka[1], nagruzka[2]);
    return 0;
}
