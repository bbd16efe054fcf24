// Рисованные элементы окон нового вида: кнопка, поле, карточка, галочка,
// полоса хода и ползунок. Каждый — холст или рамка Tk; fon — цвет за
// скруглёнными углами (по умолчанию фон родителя).
#pragma once

#include <optional>

#include "ui/vid/vid.h"
#include "ui/vid/vidzhet.h"

namespace lad::vid {

class Knopka : public Vidzhet {
  public:
    struct Opcii {
        std::string text;
        std::function<void()> command;
        std::string vid = "obychnaya";  // glavnaya, obychnaya, tihaya, svetlaya
        std::string fon;
        int vysota = 36;
        double shirina = 0;    // наименьшая ширина; 0 — нет
        std::string kartinka;  // значок; пусто — нет
        bool malaya = false;
        std::string rol;  // роль шрифта; пусто — по размеру
    };
    static std::shared_ptr<Knopka> sozdat(ui::Tk& tk, const std::string& rod, Opcii o);

    struct Izmeneniya {
        std::optional<std::string> text, vid;
        std::optional<bool> vkl;
        std::optional<std::function<void()>> command;
    };
    void nastroit(const Izmeneniya& izm);
    void invoke();
    // Параметры обычной кнопки Tk: text и command (имя команды Tcl)
    // берутся, state включает или выключает, оформление молча отбрасывается,
    // прочее уходит холсту. Имена с «-» и без.
    void config(const std::vector<std::pair<std::string, std::string>>& opcii);
    void configure(const std::vector<std::pair<std::string, std::string>>& opcii) { config(opcii); }
    std::string cget(const std::string& opciya);
    bool vkl() const { return vkl_; }

    Knopka(ui::Tk& tk, std::string put, Opcii o);

  private:
    void postroit();
    void narisovat();
    Opcii o_;
    bool vkl_ = true, nad_ = false, nazhata_ = false;
    FotoPtr plita_, ikonka_;
    std::string razmer_klyuch_, sostoyanie_, plita_id_, ikonka_id_, tekst_id_;
    int w_ = 1, h_ = 1, tw_ = 0;
};

class Pole : public Vidzhet {
  public:
    struct Opcii {
        std::string textvariable;  // пусто — новая строковая переменная
        double shirina = 200;
        std::string fon;
        bool mono = false;
        int vysota = 32;
        std::string podskazka;
    };
    static std::shared_ptr<Pole> sozdat(ui::Tk& tk, const std::string& rod, Opcii o);
    void vklyuchit(bool da = true);
    std::string get();
    void focus_set();
    const std::string& entry() const { return entry_; }
    const std::string& textvariable() const { return o_.textvariable; }

    Pole(ui::Tk& tk, std::string put, Opcii o);

  private:
    void postroit();
    void narisovat();
    Opcii o_;
    std::string entry_, okno_;
    bool vkl_ = true, fokus_ = false;
    FotoPtr plita_;
};

class Kartochka : public Vidzhet {
  public:
    struct Opcii {
        std::string fon;
        double otstup = 16;
        std::optional<std::string> ramka;  // нет — ramka_k; пустая строка — без рамки
        double tolshchina = 1;
        std::string zalivka;  // пусто — bel
        double radius = 12;
        std::optional<double> otstup_y;  // нет — как otstup
    };
    static std::shared_ptr<Kartochka> sozdat(ui::Tk& tk, const std::string& rod, Opcii o);
    // Рамка, куда кладётся содержимое карточки.
    const std::string& telo() const { return telo_; }
    int risovanok() const { return risovanok_; }

    Kartochka(ui::Tk& tk, std::string put, Opcii o);

  private:
    void postroit();
    void plita(int w, int h);
    Opcii o_;
    std::string telo_, okno_;
    int last_w_ = -1, last_h_ = -1, risovanok_ = 0;
    FotoPtr plita_;
};

class Galochka : public Vidzhet {
  public:
    struct Opcii {
        std::string text;
        std::string variable;  // пусто — новая логическая переменная
        std::string fon;
        std::string poyasnenie;
        std::function<void()> command;
    };
    static std::shared_ptr<Galochka> sozdat(ui::Tk& tk, const std::string& rod, Opcii o);
    bool vkl() const { return vkl_; }
    void vkl(bool da);
    bool otmechena();
    const std::string& variable() const { return o_.variable; }
    const std::string& korobka() const { return korobka_; }
    const std::string& nadpis() const { return nadpis_; }

    Galochka(ui::Tk& tk, std::string put, Opcii o);

  private:
    void postroit();
    void narisovat();
    void shchelchok();
    Opcii o_;
    std::string korobka_, nadpis_, poyasnenie_;
    bool vkl_ = true;
    FotoPtr plita_;
};

class Polosa : public Vidzhet {
  public:
    struct Opcii {
        std::string fon;
        int vysota = 6;
    };
    static std::shared_ptr<Polosa> sozdat(ui::Tk& tk, const std::string& rod, Opcii o);
    void postavit(double dolya, const std::string& cvet = "");
    double dolya() const { return dolya_; }

    Polosa(ui::Tk& tk, std::string put, Opcii o);

  private:
    void postroit();
    void narisovat();
    Opcii o_;
    double dolya_ = 0;
    std::string cvet_;
    FotoPtr dorozhka_, zalivka_;
};

class Polzunok : public Vidzhet {
  public:
    struct Opcii {
        std::string variable;  // пусто — новая переменная
        double ot = 0, do_ = 100, shag = 1;
        double shirina = 160;
        std::string fon;
        bool celoe = true;  // целочисленная переменная
        std::function<void()> izmenil;
    };
    static std::shared_ptr<Polzunok> sozdat(ui::Tk& tk, const std::string& rod, Opcii o);
    const std::string& variable() const { return o_.variable; }
    // Значение для точки x холста (по правилам щелчка).
    double znachenie_v(double x);
    // Положение ручки, как нарисовано последний раз.
    double ruchka_x() const { return ruchka_x_; }

    Polzunok(ui::Tk& tk, std::string put, Opcii o);

  private:
    void postroit();
    void narisovat();
    void shchelchok(double x);
    Opcii o_;
    double ruchka_x_ = 0;
};

}  // namespace lad::vid
