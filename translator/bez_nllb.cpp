// Сборка без нейросети перевода: загрузчик честно отказывает.
#include <stdexcept>

#include "translator/model.h"

namespace lad {

namespace {
class BezNllb : public PerevodZagruzchik {
  public:
    int cuda_device_count() override { return 0; }
    std::unique_ptr<PerevodModel> load(const std::filesystem::path&, const std::string&,
                                       const std::string&) override {
        throw std::runtime_error("нейросеть перевода не собрана в эту программу");
    }
};
}  // namespace

std::shared_ptr<PerevodZagruzchik> nllb_zagruzchik() {
    return std::make_shared<BezNllb>();
}

}  // namespace lad
