// Вид окон нового образца: одна палитра, один масштаб, при котором размеры
// замысла остаются теми же в миллиметрах на любом экране, свои шрифты по
// ролям и картинки скруглённых сглаженных фигур для рисованных элементов.
// Всё — только из потока окон.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/shrifty.h"
#include "ui/tk.h"

namespace lad::vid {

// Палитра: имя → «#rrggbb».
extern const std::map<std::string, std::string> C;
// Цвет палитры по имени (неизвестное имя — std::out_of_range).
const std::string& cvet(const std::string& imya);

// Точек на миллиметр у экрана замысла (2560 точек на 597 мм).
inline constexpr double BAZA_TOCHEK_V_MM = 4.288107202680067;

// Ширина экрана в миллиметрах и точках — та же, что у размера букв окон,
// и то же правило правдоподобия.
using Ekran = ShirinaEkrana;
using lad::razmery_pravdopodobny;

// Что вид берёт у программы: экран и регистрацию своих шрифтов (их даёт
// сборка программы из слоя платформы), папки шрифтов и значков.
struct Okruzhenie {
    std::function<Ekran()> ekran;  // пусто — экран неизвестен, K = 1
    // Регистрирует файлы шрифтов только для процесса; пусто — не регистрировать.
    std::function<void(const std::vector<std::filesystem::path>&)> zaregistrirovat_shrifty;
    std::filesystem::path papka_shriftov;  // пусто — _papka_ryadom("shrifty")
    std::filesystem::path papka_znachkov;  // пусто — _papka_ryadom("znachki")
    std::size_t predel_kesha = 1024;       // картинок в кэше, не больше
};
void zadat_okruzhenie(Okruzhenie o);

// Масштаб по размерам экрана и множителю пользователя (чистая функция).
double vychislit_K(const Ekran& ekran, double mnozhitel);

// Регистрирует шрифты (один раз за процесс), считает K, очищает кэши и
// обновляет признаки семейств. Возвращает новый K.
double nastroit(ui::Tk& tk, double mnozhitel = 0);
double K();
// Точки замысла → точки экрана: к ближайшему (половина — к чётному), не меньше 1.
int p(double tochek);
// Имя шрифта Tk для роли (высота в точках: -size отрицательный).
std::string shrift(const std::string& rol = "tekst");

struct Semeystva {
    bool sans = false, display = false, mono = false;
};
Semeystva semeystva();

// Фото-картинка Tk, которую держат кэш и показывающие её элементы. Удаляется,
// когда её больше никто не держит.
class Foto {
  public:
    Foto(ui::Tk& tk, std::string imya, int w, int h);
    ~Foto();
    Foto(const Foto&) = delete;
    Foto& operator=(const Foto&) = delete;
    const std::string& imya() const { return imya_; }
    int w() const { return w_; }
    int h() const { return h_; }

  private:
    ui::Tk& tk_;
    std::weak_ptr<void> zhizn_;
    std::string imya_;
    int w_, h_;
};
using FotoPtr = std::shared_ptr<const Foto>;

// Скруглённый прямоугольник. Пустые ramka и fon — без рамки и прозрачно за углами.
FotoPtr pryam(int w, int h, double r, const std::string& zalivka, const std::string& ramka = "",
              double tolshchina = 1, const std::string& fon = "");
// Значок imya-48.png из «znachki» размером p(razmer); нет файла — прозрачный квадрат.
FotoPtr znachok(const std::string& imya, double razmer = 20, const std::string& fon = "");
// Кружок состояния p(razmer) на непрозрачном fon; znak — «galochka», «strelka», «vosklic».
FotoPtr kruzhok(double razmer, const std::string& zalivka, const std::string& fon,
                const std::string& ramka = "", const std::string& znak = "",
                const std::string& cvet_znaka = "#ffffff");
// Картинок в кэше сейчас (для проверок и замеров).
std::size_t kartinok_v_keshe();

// Цвет Tk любого вида («white», «#d9d9d9») → «#rrggbb».
std::string v_hex(ui::Tk& tk, const std::string& cvet_tk);
// Фон виджета (-background), «#rrggbb»; нет такого параметра — C["fon"].
std::string fon_rodya(ui::Tk& tk, const std::string& rod);
// Число для слова Tcl (координаты, размеры): коротко, без лишних нулей.
std::string chislo(double v);
// Новое имя ребёнка виджета rod.
std::string imya_rebenka(const std::string& rod, const std::string& vid = "vid");

// Собирает окно нового вида; сборка бросила — в журнал «{chto} в новом виде
// не собралось, показываю прежнее:» с ошибкой, и показывается прежнее окно.
bool sobrat_ostorozhno(const std::string& chto, const std::function<void()>& sobrat,
                       const std::function<void()>& prezhnee);

}  // namespace lad::vid
