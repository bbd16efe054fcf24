#include "core/config.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/fayly.h"
#include "core/log.h"

namespace lad {
namespace fs = std::filesystem;

const char* const DEFAULT_INITIAL_PROMPT =
    "Привет! Это текст с правильной пунктуацией. Где вопрос — там вопросительный знак, верно? Где "
    "восклицание — восклицательный!";

const char* const STARYE_PROMPTY[] = {
    "Привет. Это текст с правильной пунктуацией, запятыми и точками.",
    nullptr,
};

const Json& DEFAULT_CONFIG() {
    static const Json d = [] {
        Json j = Json::object();
        j["model"] = "auto";
        j["device"] = "auto";
        j["language"] = "ru";
        j["hotkey_record"] = "windows+alt";
        j["hotkey_speak"] = "windows+ctrl";
        j["hotkey_screenshot"] = "windows+space";
        j["hotkey_screentranslate"] = "windows+shift+space";
        j["hotkey_translate"] = "ctrl+alt+t";
        j["hotkey_window"] = "alt+1";
        j["lang_mine"] = "rus_Cyrl";
        j["lang_theirs"] = "eng_Latn";
        j["translate_to"] = "rus_Cyrl";
        j["translate_action"] = "paste_and_speak";
        j["speak_translation"] = true;
        j["voice"] = "ru-RU-DmitryNeural";
        j["rate"] = "+20%";
        j["tts_engine"] = "auto";
        j["local_voice"] = "irina";
        j["golos_oksana"] = true;
        j["oksana_golos"] = "ru_oksana";
        j["razmer_okon"] = 0;
        j["cel_bukvy_mm"] = 4.6;
        j["beep"] = true;
        j["beep_volume"] = 0.18;
        j["paste"] = true;
        j["keep_in_clipboard"] = true;
        j["trailing_space"] = true;
        j["auto_period"] = true;
        j["paste_warn"] = true;
        j["voice_commands"] = true;
        j["conversation_enabled"] = false;
        j["tg_vklyuchen"] = false;
        j["tg_api_id"] = "";
        j["tg_api_hash"] = "";
        j["tg_telefon"] = "";
        j["tg_rezhim"] = "lichnye";
        j["tg_spisok"] = Json::array();
        j["tg_govorit_kto"] = true;
        j["tg_chitat_srazu"] = true;
        j["tg_perevod_vsegda"] = true;
        j["svoi_komandy"] = Json::object();
        j["listen_after_dictate_sec"] = 15;
        j["auto_send_sec"] = -1;
        j["hold_threshold_sec"] = 0.4;
        j["auto_stop_sec"] = 4;
        j["speech_level"] = 0.02;
        j["speech_over_noise"] = 3.0;
        j["command_level"] = 0.02;
        j["panel_shown"] = true;
        j["mikrofon_vyklyuchen"] = false;
        j["panel_scale"] = 1.0;
        j["panel_pos"] = Json::array();
        j["tips_enabled"] = true;
        j["tips_used"] = Json::object();
        j["mic_warn"] = true;
        j["mic_silence_warn_sec"] = 6;
        j["mic_dead_level"] = 0.002;
        j["beam_size"] = 5;
        j["tts_parallel"] = 3;
        j["tts_timeout_sec"] = 20;
        j["prebuffer_sec"] = 3.0;
        j["initial_prompt"] = DEFAULT_INITIAL_PROMPT;
        return j;
    }();
    return d;
}

Config::Config(fs::path path, Json values) : path_(std::move(path)), values_(std::move(values)) {}

Json Config::get(std::string_view key) const {
    std::lock_guard lock(mu_);
    auto it = values_.find(key);
    return it == values_.end() ? Json() : *it;
}

bool Config::contains(std::string_view key) const {
    std::lock_guard lock(mu_);
    return values_.contains(key);
}

void Config::set(std::string_view key, Json value) {
    std::lock_guard lock(mu_);
    values_[std::string(key)] = std::move(value);
    kept_.erase(std::string(key));
}

void Config::erase(std::string_view key) {
    std::lock_guard lock(mu_);
    values_.erase(std::string(key));
    kept_.erase(std::string(key));
}

void Config::keep_file_value(std::string_view key, Json value) {
    std::lock_guard lock(mu_);
    kept_[std::string(key)] = std::move(value);
}

std::string Config::get_str(std::string_view key, std::string_view fallback) const {
    Json v = get(key);
    return v.is_string() ? v.get<std::string>() : std::string(fallback);
}

double Config::get_num(std::string_view key, double fallback) const {
    Json v = get(key);
    if (v.is_number()) {
        double d = v.get<double>();
        return std::isfinite(d) ? d : fallback;
    }
    if (v.is_boolean()) return v.get<bool>() ? 1.0 : 0.0;
    if (v.is_string()) {
        try {
            std::size_t used = 0;
            std::string s = v.get<std::string>();
            double d = std::stod(s, &used);
            if (used == s.size() && std::isfinite(d)) return d;
        } catch (...) {
        }
    }
    return fallback;
}

long long Config::get_int(std::string_view key, long long fallback) const {
    Json v = get(key);
    if (v.is_number_unsigned()) {
        auto u = v.get<unsigned long long>();
        return u > static_cast<unsigned long long>(LLONG_MAX) ? LLONG_MAX : static_cast<long long>(u);
    }
    if (v.is_number_integer()) return v.get<long long>();
    if (v.is_number()) {
        // Дробное число обрезается; вне пределов long long — ближайший предел.
        double d = v.get<double>();
        if (!std::isfinite(d)) return fallback;
        if (d >= 9.2e18) return LLONG_MAX;
        if (d <= -9.2e18) return LLONG_MIN;
        return static_cast<long long>(d);
    }
    return fallback;
}

bool Config::get_bool(std::string_view key, bool fallback) const {
    Json v = get(key);
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_null()) return fallback;
    if (v.is_string()) return !v.get<std::string>().empty();
    if (v.is_array() || v.is_object()) return !v.empty();
    return fallback;
}

Json Config::snapshot() const {
    std::lock_guard lock(mu_);
    return values_;
}

namespace {

std::shared_ptr<Config>& current_ref() {
    static std::shared_ptr<Config> c;
    return c;
}
std::mutex g_current_mu;

}  // namespace

void Config::save() {
    std::lock_guard save_lock(save_mu_);
    // Снимок берётся под замком сохранения: кто сохранил позже, тот и записал
    // более новое состояние.
    Json out = snapshot();
    {
        std::lock_guard lock(mu_);
        for (auto& [k, v] : kept_.items()) out[k] = v;
    }
    write_file_atomic(path_, out.dump(2, ' ', false, Json::error_handler_t::replace));
    if (auto self = weak_from_this().lock()) set_tekushchie_nastroyki(self);
}

std::shared_ptr<Config> tekushchie_nastroyki() {
    std::lock_guard lock(g_current_mu);
    return current_ref();
}

void set_tekushchie_nastroyki(std::shared_ptr<Config> cfg) {
    std::lock_guard lock(g_current_mu);
    current_ref() = std::move(cfg);
}

namespace {

std::string strip(const std::string& s) {
    const char* ws = " \t\r\n\f\v";
    auto a = s.find_first_not_of(ws);
    if (a == std::string::npos) return "";
    auto b = s.find_last_not_of(ws);
    return s.substr(a, b - a + 1);
}

// Вид значения по таблице: строка, да/нет, число, список, словарь.
bool tot_zhe_vid(const Json& obrazec, const Json& v) {
    if (obrazec.is_number()) return v.is_number();
    return obrazec.type() == v.type();
}

void save_quietly(Config& cfg) {
    try {
        cfg.save();
    } catch (...) {
    }
}

}  // namespace

std::shared_ptr<Config> load_config(const fs::path& path) {
    auto cfg = std::make_shared<Config>(path, DEFAULT_CONFIG());
    std::error_code ec;
    if (!fs::exists(path, ec)) {
        try {
            cfg->save();
        } catch (const std::exception& e) {
            // Программа работает на значениях по умолчанию в памяти.
            log_error("config.json не записан:", e.what());
        }
    } else {
        try {
            Json file = Json::parse(read_file(path));
            if (!file.is_object()) throw std::runtime_error("в файле не объект JSON");
            const Json& d = DEFAULT_CONFIG();
            for (auto& [k, v] : file.items()) {
                auto def = d.find(k);
                if (def != d.end() && !tot_zhe_vid(*def, v)) {
                    log("config.json: у «" + k + "» значение " +
                        cut_text(v.dump(-1, ' ', false, Json::error_handler_t::replace), 60) +
                        " не того вида, взято значение по умолчанию " + def->dump());
                    cfg->keep_file_value(k, v);
                    continue;
                }
                cfg->set(k, v);
            }
        } catch (const std::exception& e) {
            log_error("config.json не прочитан:", e.what());
            // Испорченный файл не пропадает: его можно разобрать руками.
            // Прежние копии (.bad, .bad2…) остаются.
            fs::path bad = svobodnoe_imya_bad(path);
            fs::rename(path, bad, ec);
            if (ec)
                log("config.json не отложен (" + ec.message() + "), действуют настройки по умолчанию");
            else
                log("config.json отложен в " + bad.string() + ", действуют настройки по умолчанию");
            cfg = std::make_shared<Config>(path, DEFAULT_CONFIG());
        }
        std::string prompt = strip(cfg->get_str("initial_prompt"));
        for (const char* const* p = STARYE_PROMPTY; *p; ++p) {
            if (prompt == *p) {
                cfg->set("initial_prompt", DEFAULT_INITIAL_PROMPT);
                save_quietly(*cfg);
                log("Подсказка распознаванию обновлена: теперь ставятся знаки вопроса");
                break;
            }
        }
        Json marker = cfg->get("tg_lichnye_23_10");
        if (!(marker.is_boolean() && marker.get<bool>())) {
            cfg->set("tg_lichnye_23_10", true);
            if (cfg->get_str("tg_rezhim") == "vse") {
                cfg->set("tg_rezhim", "lichnye");
                log("Телеграм: теперь читаются только личные чаты (группы — в настройках)");
            }
            save_quietly(*cfg);
        }
    }
    set_tekushchie_nastroyki(cfg);
    return cfg;
}

int rate_to_int(const Json& rate) {
    std::string s;
    if (rate.is_string())
        s = rate.get<std::string>();
    else if (rate.is_number_integer())
        return static_cast<int>(rate.get<long long>());
    else if (rate.is_number())
        s = rate.dump();
    else
        return 0;
    s = strip(s);
    std::string t;
    for (char c : s)
        if (c != '%' && c != '+') t += c;
    t = strip(t);
    if (t.empty()) return 0;
    std::size_t i = (t[0] == '-') ? 1 : 0;
    if (i == t.size()) return 0;
    for (std::size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') return 0;
    try {
        return std::stoi(t);
    } catch (...) {
        return 0;
    }
}

std::string int_to_rate(double v) {
    long long n = static_cast<long long>(std::trunc(v));
    return (n >= 0 ? "+" : "") + std::to_string(n) + "%";
}

}  // namespace lad
