// Пара языков пользователя, выбор направления перевода, язык текста для голоса
// и единственный переводчик программы.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/config.h"
#include "translator/translator.h"

namespace lad {

// Язык, который услышал распознаватель, → код NLLB.
const std::map<std::string, std::string, std::less<>>& USLYSHAN_V_KOD();

// Что распознаватель сказал о языке последней диктовки.
struct UslyshannyYazyk {
    std::string lang;   // «ru», «en», …
    double prob = 0.0;  // уверенность 0…1
};

// (мой, собеседника) из настроек; одинаковые языки чинятся.
std::pair<std::string, std::string> lang_pair(const Config& cfg);

// (источник, цель). s_golosa — текст только что надиктован и распознан;
// heard — язык, который тогда услышал распознаватель.
std::pair<std::string, std::string> pick_dir(const std::string& text, const Config& cfg, bool s_golosa = true,
                                             const std::optional<UslyshannyYazyk>& heard = std::nullopt);

// Язык текста для выбора голоса; пусто — оставить голос из настроек.
std::optional<std::string> detect_lang(const std::string& text, const Config& cfg);

// Единственный переводчик программы; создаётся при первом обращении к модели,
// которая есть на диске. Из любого потока.
class OdinPerevodchik {
  public:
    using Sozdatel = std::function<std::shared_ptr<Translator>(const std::filesystem::path& dir,
                                                               const std::string& device)>;
    // models_dir — папка models программы; device — чтение настройки device в
    // момент создания; logger — журнал программы.
    OdinPerevodchik(std::filesystem::path models_dir, std::function<std::string()> device,
                    std::function<void(const std::string&)> logger, Sozdatel sozdatel = nullptr);

    // Переводчик или пусто, если модель не установлена или не создаётся.
    std::shared_ptr<Translator> _get_translator();

  private:
    std::filesystem::path dir_;
    std::function<std::string()> device_;
    std::function<void(const std::string&)> logger_;
    Sozdatel sozdatel_;
    std::mutex mu_;
    std::shared_ptr<Translator> tr_;
};

}  // namespace lad
