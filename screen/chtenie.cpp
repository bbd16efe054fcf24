#include "screen/chtenie.h"

#include <chrono>
#include <cstdio>
#include <set>

#include "core/log.h"
#include "screen/vybor.h"

namespace lad::screen {

std::string gde_drugie_yazyki() {
#ifdef _WIN32
    return "Другие языки — файлы .traineddata в папке tessdata программы.";
#else
    return "Другие языки ставятся пакетами tesseract-ocr-… (например, tesseract-ocr-deu — немецкий).";
#endif
}

ChtenieSEkrana::ChtenieSEkrana(AppServices& app, platform::Ekran& ekran, platform::Pointer* pointer,
                               platform::OknaSistemy* okna, OcrDvizhki& dvizhki, EkranSvyazi svyazi)
    : app_(app), ekran_(ekran), pointer_(pointer), okna_(okna), dvizhki_(dvizhki), sv_(std::move(svyazi)) {}

ChtenieSEkrana::~ChtenieSEkrana() {
    zhizn_.reset();
    std::lock_guard lock(potoki_mu_);
    for (auto& p : potoki_)
        if (p.t.joinable()) p.t.join();
}

void ChtenieSEkrana::zapustit(std::function<void()> f) {
    std::lock_guard lock(potoki_mu_);
    std::erase_if(potoki_, [](Potok& p) {
        if (!p.gotov->load()) return false;
        p.t.join();
        return true;
    });
    auto gotov = std::make_shared<std::atomic<bool>>(false);
    potoki_.push_back({std::thread([f = std::move(f), gotov] {
                           f();
                           *gotov = true;
                       }),
                       gotov});
}

void ChtenieSEkrana::_screenshot(bool perevod) {
    if (sv_.chitaet && sv_.chitaet()) {
        if (sv_.ostanovit) sv_.ostanovit();
        return;
    }
    if (perevod && !(sv_.est_perevodchik && sv_.est_perevodchik())) {
        app_.notify("Перевод недоступен: модель не установлена");
        return;
    }
    // Выделение модально внутри действия очереди окон: вторая просьба
    // открыла бы второе окно сразу после первого. Одна за раз.
    if (zapros_.exchange(true)) {
        log("Выделение области уже открыто — повторная просьба пропущена");
        return;
    }
    // Движок создаётся, пока пользователь тянет рамку.
    zapustit([this, lang = app_.cfg().get_str("language", "ru")] { dvizhki_.prigotovit(lang); });
    std::weak_ptr<int> zhiv = zhizn_;
    app_.post_ui([this, zhiv, perevod] {
        if (zhiv.expired()) return;
        _vybor(perevod);
    });
}

void ChtenieSEkrana::_vybor(bool perevod) {
    std::optional<platform::OblastEkrana> r;
    Kartinka k;
    try {
        ui::Tk* tk = sv_.tk ? sv_.tk() : nullptr;
        if (!tk) throw std::runtime_error("окна программы не запущены");
        RegionSelector sel(*tk, ekran_, pointer_, okna_);
        r = sel.select();
        // Окна под закрытым выделением перерисовываются не сразу: текст
        // берётся из застывшего кадра, а не новым снимком.
        if (r) k = sel.vyrezat(*r);
    } catch (const std::exception& e) {
        zapros_ = false;
        log("Ошибка выделения области:", e.what());
        app_.notify("Не удалось открыть выделение области");
        return;
    }
    zapros_ = false;
    if (!r || k.empty()) {
        log("Скриншот-чтение отменено");
        return;
    }
    _start_screenshot_read(std::move(k), perevod);
}

void ChtenieSEkrana::_start_screenshot_read(Kartinka k, bool perevod) {
    app_.beep(523, 85);
    app_.busy_on("screen", "Читаю текст с экрана…");
    app_.set_status(perevod ? "перевожу с экрана..." : "распознаю текст с экрана...");
    zapustit([this, k = std::move(k), perevod] { _ocr_and_speak(k, perevod); });
}

void ChtenieSEkrana::_ocr_and_speak(const Kartinka& k, bool perevod) {
    auto ochistit = [this] {
        if (sv_.busy_off) sv_.busy_off();
        app_.set_icon(Icon::IDLE);
    };
    try {
        auto t0 = std::chrono::steady_clock::now();
        std::string lang = app_.cfg().get_str("language", "ru");
        if (lang.empty()) lang = "ru";
        OcrItog itog = dvizhki_.raspoznat_s_zapasom(k, lang);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        char sek[32];
        std::snprintf(sek, sizeof sek, "%.1f", s);
        log(std::string("OCR за ") + sek + " с:", quoted(itog.tekst));
        if (itog.tekst.empty()) {
            app_.beep(330, 140);
            std::string imena;
            std::set<std::string> byli;
            for (const auto& y : dvizhki_._yazyki_ocr()) {
                std::string imya = imya_yazyka(y);
                if (!byli.insert(imya).second) continue;
                imena += (imena.empty() ? "" : ", ") + imya;
            }
            if (imena.empty()) imena = "нет ни одного";
            app_.notify("В выделенной области не нашёлся текст.\n\nПрограмма умеет читать с экрана: " +
                        imena + ".\n" + gde_drugie_yazyki());
            app_.set_status("текст не найден");
            ochistit();
            return;
        }
        if (perevod) {
            auto [src, dst] = sv_.pick_dir ? sv_.pick_dir(itog.tekst) : std::pair<std::string, std::string>{};
            if (!sv_.speak_translated) throw std::runtime_error("перевод вслух не встроен");
            sv_.speak_translated(itog.tekst, src, dst, "Перевод с экрана");
        } else {
            if (!sv_.speak) throw std::runtime_error("чтение вслух не встроено");
            sv_.speak(itog.tekst, sv_.detect_lang ? sv_.detect_lang(itog.tekst) : std::nullopt);
        }
        if (sv_.busy_off) sv_.busy_off();
    } catch (const std::exception& e) {
        log("Ошибка распознавания текста:", e.what());
        app_.notify(std::string("Ошибка распознавания текста: ") + e.what());
        app_.set_status("ошибка");
        ochistit();
    }
}

std::string ChtenieSEkrana::ocr_for_conversation(const Kartinka& k) {
    try {
        std::string lang = app_.cfg().get_str("lang_mine") == "rus_Cyrl" ? "ru" : "en";
        return po_strokam(dvizhki_.raspoznat(k, lang).syroy);
    } catch (const std::exception& e) {
        log("Разговор: не удалось распознать область:", e.what());
        return {};
    }
}

}  // namespace lad::screen
