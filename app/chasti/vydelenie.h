// Сборка чтения и перевода выделенного: выделенный текст любой программы,
// свежая копия пользователя, перевод выделенного и перевод вслух, перевод
// диктовки. Деструктор — порядок остановки.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "app/chasti/diktovka.h"
#include "app/chasti/perevod.h"
#include "core/services.h"
#include "speech/vydelenie.h"
#include "translator/potoki.h"

namespace lad {

struct VydelenieVhod {
    AppServices& app;
    DiktovkaChasti& diktovka;  // клавиатура, буфер обмена программы, словарь пользователя
    PerevodChasti& perevod;
    SistemaChasti& sistema;
    // Горячие клавиши снимаются на время синтетических клавиш.
    std::function<void()> suspend_hotkeys;
    std::function<void()> resume_hotkeys;
    std::function<void()> snyat_zanyatost;
    // Повтор на потоке окон через ms (слежение за буфером).
    std::function<void(int ms, std::function<void()>)> after;
    // Чтение вслух: текст, язык, подготовка куска, конец чтения.
    std::function<void(const std::string&, const std::string&, PodgotovkaKuska, std::function<void()>)> speak;
    std::function<void()> stop_speaking;
    // Сколько чтений начато; прежнее чтение и его замена полным переводом.
    std::function<long()> schet_chteniy;
    std::function<std::pair<std::string, std::string>()> proshloe_chtenie;
    std::function<void(const std::string&, const std::string&)> zapomnit_prochitannoe;
    // X11 читает выделение из PRIMARY; Win32 копирует его Ctrl+C.
#ifdef _WIN32
    bool primary = false;
#else
    bool primary = true;
#endif
};

struct VydelenieChasti {
    VydelenieChasti() = default;
    VydelenieChasti(const VydelenieChasti&) = delete;
    VydelenieChasti& operator=(const VydelenieChasti&) = delete;
    ~VydelenieChasti();

    std::unique_ptr<Vydelenie> vydelenie;
    std::unique_ptr<PotokiPerevoda> perevod;  // берёт выделение: уходит первым
};

std::unique_ptr<VydelenieChasti> sobrat_vydelenie(VydelenieVhod vhod);

}  // namespace lad
