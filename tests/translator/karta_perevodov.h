// Переводчик для проверок потоков: модель знает готовые переводы фраз и
// считает, сколько раз переводилась каждая. Токенизатор учится в проверке.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "translator/model.h"
#include "translator/spm.h"
#include "translator/spm_uchitel.h"
#include "translator/translator.h"

namespace lad::testy {

struct KartaPerevodov {
    // (фраза, код цели) → перевод.
    std::map<std::pair<std::string, std::string>, std::string> karta;
    std::mutex mu;
    std::map<std::string, int> vyzovy;   // фраза → сколько раз переведена
    std::vector<std::string> vse_frazy;  // все фразы, ушедшие в модель
    std::unique_ptr<Tokenizator> sp;

    int skolko(const std::string& fraza) {
        std::lock_guard lock(mu);
        auto it = vyzovy.find(fraza);
        return it == vyzovy.end() ? 0 : it->second;
    }
};

class KartaModel final : public PerevodModel {
  public:
    explicit KartaModel(std::shared_ptr<KartaPerevodov> k) : k_(std::move(k)) {}
    std::vector<std::vector<std::string>> translate_batch(const std::vector<std::vector<std::string>>& source,
                                                          const std::vector<std::string>& prefix,
                                                          const PoiskOptions&) override {
        std::vector<std::vector<std::string>> out;
        std::string cel = prefix.empty() ? "" : prefix[0];
        for (const auto& s : source) {
            std::vector<std::string> kuski;
            for (size_t i = 1; i + 1 < s.size(); ++i) kuski.push_back(s[i]);
            std::string fraza = k_->sp->decode(kuski);
            std::string perevod;
            {
                std::lock_guard lock(k_->mu);
                ++k_->vyzovy[fraza];
                k_->vse_frazy.push_back(fraza);
                auto it = k_->karta.find({fraza, cel});
                perevod = it == k_->karta.end() ? "" : it->second;
            }
            std::vector<std::string> h = prefix;
            for (auto& p : k_->sp->encode(perevod)) h.push_back(p);
            h.push_back("</s>");
            out.push_back(h);
        }
        return out;
    }

  private:
    std::shared_ptr<KartaPerevodov> k_;
};

class KartaZagruzchik final : public PerevodZagruzchik {
  public:
    explicit KartaZagruzchik(std::shared_ptr<KartaPerevodov> k) : k_(std::move(k)) {}
    int cuda_device_count() override { return 0; }
    std::unique_ptr<PerevodModel> load(const std::filesystem::path&, const std::string&,
                                       const std::string&) override {
        return std::make_unique<KartaModel>(k_);
    }

  private:
    std::shared_ptr<KartaPerevodov> k_;
};

// Папка модели с токенизатором на всех фразах карты и Translator над ней.
inline std::shared_ptr<Translator> perevodchik_po_karte(const std::filesystem::path& dir,
                                                        std::shared_ptr<KartaPerevodov> k) {
    std::vector<std::string> stroki;
    for (const auto& [kl, v] : k->karta) {
        stroki.push_back(kl.first);
        stroki.push_back(v);
    }
    std::string spm = nauchit_spm(stroki, 200);
    k->sp = Tokenizator::iz_baytov(spm);
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "model.bin") << "x";
    std::ofstream(dir / "sentencepiece.bpe.model", std::ios::binary) << spm;
    auto tr = std::make_shared<Translator>(dir, "cpu", std::make_shared<KartaZagruzchik>(k));
    tr->zadat_beam(1);
    return tr;
}

}  // namespace lad::testy
