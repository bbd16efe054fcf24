// Лента переписки: сообщения пузырями — свои справа на светло-зелёном,
// чужие слева на сером фоне, с подписью под пузырём.
#pragma once

#include <string>
#include <vector>

#include "ui/vid/vid.h"
#include "ui/vid/vidzhet.h"

namespace lad::okna {

struct Soobshchenie {
    std::string side;  // «user» — своё
    std::string text;
    std::string podpis;  // подпись под пузырём; пусто — нет
};

class Lenta : public vid::Vidzhet {
  public:
    struct Opcii {
        int shirina = 420;  // точки замысла
        std::string fon;    // пусто — bel
    };
    static std::shared_ptr<Lenta> sozdat(ui::Tk& tk, const std::string& rod, Opcii o);
    void postavit(std::vector<Soobshchenie> soobshcheniya, std::string pusto_tekst = "");
    // Вертикальная полоса прокрутки, которую присоединил вызывающий (пусто — нет).
    void polzunok(const std::string& put);
    // Высота прокручиваемой области после последней отрисовки.
    int vysota_oblasti() const { return oblast_; }
    int puzyrey() const { return puzyrey_; }

    Lenta(ui::Tk& tk, std::string put, Opcii o);

  private:
    void postroit();
    void narisovat();
    void v_konec();
    Opcii o_;
    std::vector<Soobshchenie> soobshcheniya_;
    std::string pusto_, polzunok_, menedzher_;
    std::vector<vid::FotoPtr> foto_;
    int oblast_ = 0, puzyrey_ = 0;
};

}  // namespace lad::okna
