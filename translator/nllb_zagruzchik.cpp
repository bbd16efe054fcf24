// Настоящий загрузчик: модель NLLB из папки model.bin на исполнителе ml/.
#include "ml/nllb.h"
#include "translator/model.h"

namespace lad {

namespace {

class NllbPerevod : public PerevodModel {
  public:
    explicit NllbPerevod(std::unique_ptr<ml::NllbModel> m) : m_(std::move(m)) {}
    std::vector<std::vector<std::string>> translate_batch(const std::vector<std::vector<std::string>>& source,
                                                          const std::vector<std::string>& target_prefix,
                                                          const PoiskOptions& opts) override {
        ml::NllbPoisk o;
        o.beam_size = std::max(1, opts.beam_size);
        o.max_length = opts.max_decoding_length;
        o.max_batch_size = opts.max_batch_size;
        o.no_repeat_ngram_size = opts.no_repeat_ngram_size;
        return m_->translate(source, target_prefix, o);
    }

  private:
    std::unique_ptr<ml::NllbModel> m_;
};

class NllbZagruzchik : public PerevodZagruzchik {
  public:
    int cuda_device_count() override { return ml::nllb_cuda_device_count(); }
    std::unique_ptr<PerevodModel> load(const std::filesystem::path& dir, const std::string& device,
                                       const std::string& compute_type) override {
        return std::make_unique<NllbPerevod>(ml::NllbModel::load(dir, device, compute_type));
    }
};

}  // namespace

std::shared_ptr<PerevodZagruzchik> nllb_zagruzchik() {
    return std::make_shared<NllbZagruzchik>();
}

}  // namespace lad
