// Проверочный голос и «слух» для проверок чтения вслух (библиотека lad_test_golos).
//
// Поддельный голос — настоящий пакет голоса (модуль TorchScript, собранный из
// C++ через define, и описание .json рядом), который читает настоящий
// загрузчик ml::Golos. Его synth выдаёт на каждый номер символа id 40 мс синуса
// частотой 300 + 25·id Гц; амплитуда зависит от диктора: 0,1·(номер диктора + 1).
//
//   zapisat_poddelku(papka, opts)   — пишет v5_cis_base.jit и v5_cis_base.json в папку;
//   SIMVOLY_PODDELKI                — символы описания по умолчанию (номер — место в списке);
//   DIKTORY_PODDELKI                — дикторы по умолчанию (восемь русских, номера 0…7);
//   nomera(text)                    — номера символов текста по SIMVOLY_PODDELKI (знак в знак, без правил);
//   rasslyshat(wav, symbols)        — «слух»: WAV → строка символов, их номера и средняя амплитуда
//                                     (алгоритм Гёрцеля по кускам в 40 мс);
//   moshchnost(x, n, f, rate)       — мощность частоты f в куске (Гёрцель);
//   pikovaya_chastota(x, rate, …)   — частота с наибольшей мощностью на сетке;
//   ton(f, sekundy, rate, channels) — чистый тон 16 бит (для проверок скорости).
// Проверочный словарь ударений — udareniya/proverochnyy_slovar.h (библиотека lad_test_udareniya).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ml/wav.h"
#include "udareniya/proverochnyy_slovar.h"

namespace lad::test {

inline constexpr double SIMVOL_SEKUND = 0.04;
inline double chastota_simvola(int id) {
    return 300.0 + 25.0 * id;
}
inline double amplituda_diktora(int speaker) {
    return 0.1 * (speaker + 1);
}

extern const std::vector<std::string> SIMVOLY_PODDELKI;
extern const std::map<std::string, int> DIKTORY_PODDELKI;

// Номера символов текста (UTF-8) по SIMVOLY_PODDELKI; чужой знак — исключение.
std::vector<std::int64_t> nomera(const std::string& text);

struct PoddelkaGolosa {
    std::vector<std::string> symbols = SIMVOLY_PODDELKI;
    std::map<std::string, int> speakers = DIKTORY_PODDELKI;
    std::vector<int> sample_rates = {8000, 24000, 48000};
    bool lower_case = true;
    bool stress = true;
    bool s_synth = true;  // false — в модуле только forward, без synth
    std::string model = "v5_cis_base";
};

// Пишет пакет голоса в папку (создаёт её). Возвращает путь к .jit.
std::filesystem::path zapisat_poddelku(const std::filesystem::path& papka, const PoddelkaGolosa& p = {});

struct Uslyshannoe {
    std::string text;      // символы подряд, как в описании
    std::vector<int> ids;  // номера символов
    double amplituda = 0;  // средняя амплитуда кусков (0…1)
};

// Разбирает первый канал 16-битного WAV кусками по 40 мс; кусок — символ с
// самой сильной частотой; неполный хвост отбрасывается.
Uslyshannoe rasslyshat(const ml::WavPcm16& wav, const std::vector<std::string>& symbols = SIMVOLY_PODDELKI);
Uslyshannoe rasslyshat(const std::filesystem::path& wav,
                       const std::vector<std::string>& symbols = SIMVOLY_PODDELKI);

// Мощность частоты f (Гц) в n отсчётах (алгоритм Гёрцеля).
double moshchnost(const float* x, std::size_t n, double f, int rate);
// Частота с наибольшей мощностью среди f_from, f_from + step, … ≤ f_to.
double pikovaya_chastota(const std::vector<float>& x, int rate, double f_from, double f_to, double step);
// Первый канал 16-битного звука в −1…1.
std::vector<float> kanal(const ml::WavPcm16& wav, int c = 0);

// Тон частоты f, sekundy длиной, амплитуда amp (доля от 32767), все каналы одинаковы.
ml::WavPcm16 ton(double f, double sekundy, int rate = 48000, int channels = 1, double amp = 0.5);

}  // namespace lad::test
