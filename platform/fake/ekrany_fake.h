// Подделка экранов: мониторы задаёт проверка, их можно сменить на ходу.
#pragma once

#include <mutex>

#include "platform/ekrany.h"

namespace lad::platform {

class EkranyFake final : public EkranyIstochnik {
  public:
    explicit EkranyFake(std::vector<Pryamougolnik> monitory = {{0, 0, 1280, 1024}}, int glavnyi = 0) {
        zadat(std::move(monitory), glavnyi);
    }
    void zadat(std::vector<Pryamougolnik> monitory, int glavnyi = 0) {
        std::lock_guard lock(mu_);
        e_.monitory = std::move(monitory);
        e_.glavnyi = glavnyi;
        e_.virtualnyi = obshchiy(e_.monitory);
    }
    Ekrany ekrany() override {
        std::lock_guard lock(mu_);
        return e_;
    }

  private:
    std::mutex mu_;
    Ekrany e_;
};

}  // namespace lad::platform
