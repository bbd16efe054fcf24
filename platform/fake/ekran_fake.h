// Подделка экрана: картинку рабочего стола задаёт проверка, запрошенные
// прямоугольники записываются.
#pragma once

#include <mutex>
#include <vector>

#include "platform/ekran.h"

namespace lad::platform {

class FakeEkran final : public Ekran {
  public:
    // Картинка стола и его левый верхний угол (может быть отрицательным).
    void zadat(Kartinka k, int left = 0, int top = 0, int primary = 0);
    std::vector<OblastEkrana> zaprosy();

    RabochiyStol virtual_desktop() override;
    int primary_width() override;
    Kartinka capture(const OblastEkrana& r) override;

  private:
    std::mutex mu_;
    Kartinka k_;
    int left_ = 0, top_ = 0, primary_ = 0;
    std::vector<OblastEkrana> zaprosy_;
};

}  // namespace lad::platform
