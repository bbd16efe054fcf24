// Ползунки, колесо и клавиши панели: чистые правила — где лежат дорожки,
// значение из положения указателя и обратно, тексты подсказок, шаг паузы,
// шаг языка по кольцу недавних.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "panel/geometriya.h"

namespace lad::panel {

inline constexpr double AUTO_STOP_MAX = 31;  // «не выключается сам»
inline constexpr double AVTO_MAX = 30;
inline constexpr double AVTO_VYKL = -1;  // «не отправлять»
inline constexpr double WAIT_MAX_ = 61;  // «только команды»

// Три ползунка: верхний (auto_stop_sec), нижний правый (auto_send_sec),
// нижний левый (listen_after_dictate_sec).
enum class Polzunok { verh, pravyi, levyi };

struct Dorozhka {
    int x0 = 0, x1 = 0, y = 0;
    int snap = 0;  // длина концевой зоны
};
struct Polzunki {
    Dorozhka verh, levyi, pravyi;
    int T = 4;        // толщина дорожки
    int r = 4;        // радиус ручки
    int obvodka = 2;  // толщина обводки ручки
};
Polzunki polzunki(const Razmery& r, double k);
const Dorozhka& dorozhka(const Polzunki& p, Polzunok kakoi);

// Ключ настроек ползунка.
const char* klyuch(Polzunok p);
// Значение по x указателя (в точках окна; прижимается к дорожке).
double znachenie_iz_x(Polzunok p, const Dorozhka& d, int x);
// x середины ручки для значения.
int x_iz_znacheniya(Polzunok p, const Dorozhka& d, double v);
// Подсказка ползунка для значения.
std::string tekst_polzunka(Polzunok p, double v);

// Кратчайшая запись числа (2 → «2», 1.5 → «1,5» с запятой zpt).
std::string korotko(double v, char razdelitel);
// Шаг паузы до остановки записи колесом или клавишами (+1 / −1).
double pauza_shag(double tekushchee, int shag);
// Подсказка паузы над плиткой микрофона.
std::string pauza_tip(double v);
// Подсказка скорости чтения; klavishi — с хвостом «клавиши + и −».
std::string rate_tip(int rate, bool klavishi);
// Скан-код клавиши «+» (13, 78) → +1, «−» (12, 74) → −1, иначе 0.
int shag_klavishi(int scan_code);

// Языки. Пара (мой, собеседника) после выбора code для стороны mine/theirs:
// стороны никогда не держат один язык.
struct Para {
    std::string mine, theirs;
    bool operator==(const Para&) const = default;
};
Para vybrat_yazyk(Para p, const std::string& code, bool dlya_moego);
// Список недавних с code впереди, без повторов, не длиннее 5.
std::vector<std::string> zapomnit_yazyk(const std::vector<std::string>& nedavnie, const std::string& code);
// Кольцо колеса: недавние стороны, её текущий язык в конце (если нет),
// без языка другой стороны, не длиннее 5.
std::vector<std::string> kolco_yazykov(const std::vector<std::string>& nedavnie,
                                       const std::string& tekushchii, const std::string& drugoi);
// Следующий язык кольца (шаг +1 / −1); nullopt — не меняется.
std::optional<std::string> shag_kolca(const std::vector<std::string>& kolco, const std::string& tekushchii,
                                      int shag);

}  // namespace lad::panel
