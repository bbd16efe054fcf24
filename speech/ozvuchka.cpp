#include "speech/ozvuchka.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "core/log.h"
#include "speech/golosa.h"
#include "speech/oblako.h"
#include "speech/papka.h"
#include "speech/tekst.h"
#include "text/text.h"

namespace lad {

namespace fs = std::filesystem;

namespace {

constexpr double NIKOGDA = -std::numeric_limits<double>::infinity();
const char* const NET_MESTNOGO = "местный голос не прочитал, а другого местного голоса нет";
const char* const NET_GOLOSA_BEZ_INTERNETA =
    "Локальный голос не установлен, а в настройках выбрано читать без интернета.";

std::string odna_cifra(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", s);
    return buf;
}

std::string rate_tekst(const Config& cfg) {
    Json r = cfg.get("rate");
    return int_to_rate(rate_to_int(r.is_null() ? Json("+0%") : r));
}

int minuty(double s) {
    return static_cast<int>(s / 60);
}

}  // namespace

std::string udarenie_dlya_oblaka(std::string_view t) {
    static const std::u32string glasnye = U"аеёиоуыэюяАЕЁИОУЫЭЮЯ";
    std::u32string s = text::from_utf8(t), out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == U'+' && i + 1 < s.size() && glasnye.find(s[i + 1]) != std::u32string::npos) {
            out += s[i + 1];
            out += U'\u0301';
            ++i;
        } else {
            out += s[i];
        }
    }
    return text::to_utf8(out);
}

Ozvuchka::Ozvuchka(AppServices& app, OzvuchkaSvyazi svyazi)
    : app_(app), s_(std::move(svyazi)), warm_at_(NIKOGDA), oksana_warned_(NIKOGDA) {}

Ozvuchka::~Ozvuchka() {
    std::vector<std::thread> fon;
    {
        std::lock_guard lock(fon_mu_);
        fon.swap(fon_);
    }
    for (auto& t : fon) t.join();
}

void Ozvuchka::v_fone(std::function<void()> f) {
    std::lock_guard lock(fon_mu_);
    fon_.emplace_back(std::move(f));
}

void Ozvuchka::set_speak_lang(const std::string& lang) {
    std::lock_guard lock(lang_mu_);
    speak_lang_ = lang;
}

std::string Ozvuchka::speak_lang() {
    std::lock_guard lock(lang_mu_);
    return speak_lang_;
}

fs::path Ozvuchka::_tts_dir() {
    if (s_.tts_dir) return s_.tts_dir();
    return tts_dir_dlya(real_env());
}

bool Ozvuchka::piper_available() {
    std::error_code ec;
    return !s_.piper_exe.empty() && fs::exists(s_.piper_exe, ec);
}

bool Ozvuchka::mestnyy_golos_est(const std::string&) {
    return s_.golos_dostupen && s_.golos_dostupen();
}

bool Ozvuchka::_oblako_molchit() {
    // Без местного голоса облако — единственный голос: молчать ему нельзя.
    if (!mestnyy_golos_est()) return false;
    if (_oblako_otkazov.load() < OBLAKO_OTKAZOV_HVATIT) return false;
    double now = app_.clock().now();
    if (now - _oblako_posledniy_otkaz.load() > OBLAKO_PROBOVAT_CHEREZ) {
        log("Пробую облачный голос снова — прошло " + std::to_string(minuty(OBLAKO_PROBOVAT_CHEREZ)) +
            " мин (одна проба, не три)");
        _oblako_posledniy_otkaz = now;
        _oblako_proba = true;
        return false;
    }
    return true;
}

void Ozvuchka::_oblako_otkaz() {
    _oblako_posledniy_otkaz = app_.clock().now();
    if (_oblako_proba.exchange(false)) {
        log("Проба облачного голоса не удалась — читаю местным, следующая проба через " +
            std::to_string(minuty(OBLAKO_PROBOVAT_CHEREZ)) + " мин");
        return;
    }
    int n = _oblako_otkazov.fetch_add(1) + 1;
    if (n == OBLAKO_OTKAZOV_HVATIT && mestnyy_golos_est()) {
        log("Облачный голос молчит " + std::to_string(n) +
            " раза подряд — читаю местным, облако попробую через " +
            std::to_string(minuty(OBLAKO_PROBOVAT_CHEREZ)) + " мин");
        app_.notify("Интернет-голос не отвечает — читаю местным, так быстрее");
    }
}

void Ozvuchka::_oblako_uspekh() {
    _oblako_proba = false;
    if (_oblako_otkazov.exchange(0) > 0) log("Облачный голос ожил — снова читаю им");
}

std::string Ozvuchka::pick_engine() {
    std::string mode = app_.cfg().get_str("tts_engine", "auto");
    // «Без интернета» — значит ничего в облако, есть местный голос или нет.
    if (mode == "local") return "local";
    if (mode == "auto") return _oblako_molchit() ? "local" : "cloud";
    return "cloud";
}

std::string Ozvuchka::_voice_for(const std::string& lang) {
    std::string voice = app_.cfg().get_str("voice", "ru-RU-DmitryNeural");
    auto it = VOICE_BY_LANG.find(lang);
    if (it == VOICE_BY_LANG.end()) return voice;
    auto dve = [](const std::string& v) {
        return text::to_utf8(text::to_lower(text::from_utf8(v.substr(0, 2))));
    };
    if (voice.size() >= 2 && dve(voice) == dve(it->second)) return voice;
    return it->second;
}

void Ozvuchka::oblako(const std::string& text, const fs::path& path) {
    int popytok = _oblako_otkazov.load() > 0 ? 1 : 3;
    std::string last;
    for (int a = 1; a <= popytok; ++a) {
        try {
            std::string t = udarenie_dlya_oblaka(dlya_golosa(text));
            std::string voice = _voice_for(speak_lang());
            auto limit = std::chrono::duration<double>(app_.cfg().get_num("tts_timeout_sec", 20));
            auto deadline = std::chrono::steady_clock::now() +
                            std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit);
            if (!s_.ws) throw std::runtime_error("облачный голос недоступен");
            std::string mp3 =
                oblako_zvuk(*s_.ws, oblako_adres(app_.cfg()), t, voice, rate_tekst(app_.cfg()), deadline);
            zapisat_gotovyi(path, mp3);
            if (a > 1) log("Облачный голос ответил с " + std::to_string(a) + "-й попытки");
            _oblako_uspekh();
            return;
        } catch (const std::exception& e) {
            last = e.what();
            if (a < popytok) app_.clock().sleep(0.4);
        }
    }
    _oblako_otkaz();
    throw std::runtime_error(last);
}

void Ozvuchka::_mestnyi_golos(const std::string& text, const fs::path& path) {
    if (!text::has_word_char(text)) throw std::runtime_error("нечего читать: в куске нет ни одной буквы");
    Config& cfg = app_.cfg();
    bool vklyuchen = cfg.get_bool("golos_oksana", true);
    if (!vklyuchen || !mestnyy_golos_est() || !s_.golos_ozvuchit) {
        if (cfg.get_str("tts_engine", "auto") == "local") throw std::runtime_error(NET_GOLOSA_BEZ_INTERNETA);
        throw std::runtime_error(NET_MESTNOGO);
    }
    std::string t = latinica_russkimi(numbers_to_words(dlya_golosa(text)));
    std::string golos = cfg.get_str("oksana_golos", "ru_oksana");
    if (golos.empty()) golos = "ru_oksana";
    std::string err;
    for (int a = 1; a <= 2; ++a) {
        fs::path tmp = vremennoe_imya(path);
        try {
            s_.golos_ozvuchit(t, tmp, golos, rate_tekst(cfg));
            fs::rename(tmp, path);
            if (a == 2) log("Оксана прочитала со второй попытки");
            return;
        } catch (const std::exception& e) {
            std::error_code ec;
            fs::remove(tmp, ec);
            if (err.empty()) err = e.what();
            if (a == 1) app_.clock().sleep(0.15);
        }
    }
    log_error("Оксана не смогла, читаю прежним голосом:", err, 120);
    double now = app_.clock().now();
    if (now - oksana_warned_.load() >= 600) {
        oksana_warned_ = now;
        app_.notify(
            "Голос Оксана не справился с этим текстом. Запасной убран по вашей просьбе — поэтому тишина. "
            "Скажите, если так повторяется.");
    }
    throw std::runtime_error(NET_MESTNOGO);
}

void Ozvuchka::synthesize(const std::string& text, const fs::path& path, const std::string& engine) {
    if (engine == "local") return _mestnyi_golos(text, path);
    oblako(text, path);
}

void Ozvuchka::warmup_tts(bool quiet) {
    if (app_.cfg().get_str("tts_engine", "auto") == "local") return;
    double t0 = app_.clock().now();
    try {
        synthesize("Привет.", _tts_dir() / "warmup.mp3", "cloud");
        warm_at_ = app_.clock().now();
        if (!quiet) log("Прогрев озвучки: " + odna_cifra(app_.clock().now() - t0) + " с");
    } catch (const std::exception& e) {
        if (!quiet) log_error("Прогрев озвучки не удался (нет интернета?):", e.what());
    }
}

void Ozvuchka::warm_if_stale() {
    if (app_.cfg().get_str("tts_engine", "auto") == "local" || !piper_available()) return;
    double now = app_.clock().now();
    if (now - warm_at_.load() < OBLAKO_PROBOVAT_CHEREZ) return;
    warm_at_ = now;
    v_fone([this] { warmup_tts(true); });
}

void Ozvuchka::_tts_failed(const std::string& err) {
    log_error("Ошибка озвучки:", err);
    app_.beep(330, 140);
    std::string text = "Ошибка озвучки (нужен интернет): " + cut_text(err, 200);
    if (s_.soobshchenie_avtora) {
        try {
            std::u32string m = text::from_utf8(s_.soobshchenie_avtora());
            std::string msg = text::to_utf8(text::trim(m));
            if (!msg.empty()) text = "Озвучка не сработала. Сообщение от автора:\n" + msg;
        } catch (const std::exception&) {
        }
    }
    app_.notify(text);
}

}  // namespace lad
