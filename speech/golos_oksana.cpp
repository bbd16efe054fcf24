#include "speech/golos_oksana.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "core/log.h"
#include "core/paths.h"
#include "ml/golos.h"
#include "ml/wav.h"
#include "speech/udareniya.h"
#include "text/text.h"

namespace lad::golos_oksana {

namespace fs = std::filesystem;

namespace {

void zapisat(const LogFn& log, const std::string& line) {
    log ? log(line) : log_line(line);
}

bool razreshyonnyy_znak(char32_t c) {
    static constexpr std::u32string_view ZNAKI = U".,!?;:()[]«»\"'—–-+=%№#$&/*@";
    return ZNAKI.find(c) != std::u32string_view::npos;
}

}  // namespace

fs::path papka_golosa(const fs::path& base_dir) {
    const auto golos = base_dir / "golos";
    if (fs::exists(golos / ml::GOLOS_MODEL_FILE)) return golos;
    if (fs::exists(base_dir / ml::GOLOS_MODEL_FILE)) return base_dir;
    // Пакета программы нет: папка с непереведённым пакетом, чтобы сказать о нём.
    if (!fs::exists(golos / PT_FILE) && fs::exists(base_dir / PT_FILE)) return base_dir;
    return golos;
}

std::string _ochistit(std::string_view text) {
    const std::u32string vhod = text::from_utf8(text);
    std::u32string t;
    for (char32_t c : text::trim(vhod)) {
        switch (c) {
            case U'^':
                t += U" в степени ";
                break;
            case U'~':
                t += U" примерно ";
                break;
            case U'|':
            case U'\\':
                t += U' ';
                break;
            case U'`':
                break;
            default:
                t += c;
        }
    }
    std::u32string out;
    bool probel = false;
    for (char32_t c : t) {
        if (!(text::is_word_char(c) || razreshyonnyy_znak(c))) c = U' ';
        if (text::is_space(c)) {
            probel = true;
            continue;
        }
        if (probel && !out.empty()) out += U' ';
        probel = false;
        out += c;
    }
    return text::to_utf8(out);
}

std::vector<std::int64_t> nomera_simvolov(const ml::GolosOpisanie& o, std::string_view text) {
    std::u32string t = text::from_utf8(text);
    if (o.lower_case) t = text::to_lower(t);
    if (!o.stress) std::erase(t, U'+');
    std::vector<std::u32string> symbols;
    symbols.reserve(o.symbols.size());
    for (const auto& s : o.symbols) symbols.push_back(text::from_utf8(s));
    std::vector<std::int64_t> ids;
    ids.reserve(t.size());
    for (std::size_t i = 0; i < t.size();) {
        std::size_t best_len = 0;
        std::int64_t best = -1;
        for (std::size_t k = 0; k < symbols.size(); ++k) {
            const auto& s = symbols[k];
            if (s.size() > best_len && t.compare(i, s.size(), s) == 0) {
                best_len = s.size();
                best = std::int64_t(k);
            }
        }
        if (best < 0) {
            ++i;
            continue;
        }
        ids.push_back(best);
        i += best_len;
    }
    return ids;
}

int _procent(std::string_view rate) {
    std::string s;
    for (char c : rate)
        if ((c >= '0' && c <= '9') || c == '+' || c == '-') s += c;
    // Как целое Python: один знак в начале, дальше только цифры.
    std::string_view v = s;
    const bool plyus = v.starts_with('+');
    if (plyus) v.remove_prefix(1);
    const std::size_t cifry = !plyus && v.starts_with('-') ? 1 : 0;
    if (v.size() <= cifry || v.find_first_not_of("0123456789", cifry) != std::string_view::npos) return 0;
    long long x = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), x);
    if (p != v.data() + v.size()) return 0;
    if (ec == std::errc::result_out_of_range) return v[0] == '-' ? -1000000 : 1000000;
    if (ec != std::errc()) return 0;
    return int(std::clamp(x, -1000000LL, 1000000LL));
}

GolosOksana::GolosOksana(fs::path papka, std::optional<fs::path> slovar)
    : papka_(std::move(papka)), slovar_(std::move(slovar)) {}

GolosOksana::~GolosOksana() = default;

bool GolosOksana::dostupen() const {
    const auto jit = papka_ / ml::GOLOS_MODEL_FILE;
    if (fs::exists(jit) && fs::exists(papka_ / ml::GOLOS_OPISANIE_FILE)) return true;
    if (!fs::exists(jit) && fs::exists(papka_ / PT_FILE) && !pro_pt_skazano_.exchange(true))
        log_line("Голос Оксана: v5_cis_base.pt нужно перевести в TorchScript (как — в README)");
    return false;
}

std::shared_ptr<ml::Golos> GolosOksana::_zagruzit(const LogFn& log) {
    if (zagruzhen_.load(std::memory_order_acquire)) return model_;
    if (ne_zagruzilsya_) return nullptr;
    std::lock_guard lock(zagruzka_mu_);
    if (zagruzhen_.load(std::memory_order_acquire)) return model_;
    if (ne_zagruzilsya_) return nullptr;
    try {
        if (!dostupen())
            throw std::runtime_error("в " + papka_.string() + " нет " + ml::GOLOS_MODEL_FILE + " и " +
                                     ml::GOLOS_OPISANIE_FILE);
        // Потоки исполнителя задаёт сам загрузчик (один раз на процесс).
        auto model = ml::Golos::load(papka_ / ml::GOLOS_MODEL_FILE);
        const fs::path slovar = slovar_.value_or(papka_ / SLOVAR_FILE);
        if (fs::exists(slovar)) udareniya_ = std::make_unique<Udareniya>(slovar);
        model_ = std::move(model);
        zagruzhen_.store(true, std::memory_order_release);
        zapisat(log, udareniya_ ? "Голос Оксана загружен" : "Голос Оксана загружен (без словаря ударений)");
        return model_;
    } catch (const std::exception& e) {
        ne_zagruzilsya_ = true;
        udareniya_.reset();
        zapisat(log, "Голос Оксана не загрузился, работаю прежним: " + cut_text(e.what(), 150));
        return nullptr;
    }
}

fs::path GolosOksana::ozvuchit(std::string_view text, const fs::path& path, const std::string& golos,
                               std::string_view rate, const LogFn& log) {
    auto model = _zagruzit(log);
    if (!model) throw std::runtime_error("голос Оксана недоступен");
    if (text::trim(text::from_utf8(text)).empty()) throw std::runtime_error("пустой текст");
    std::string t = _ochistit(text);
    if (t.empty()) throw std::runtime_error("после чистки текста не осталось");
    if (udareniya_) {
        try {
            t = udareniya_->process(t);
        } catch (const std::exception& e) {
            zapisat(log, "Ударения не расставились: " + cut_text(e.what(), 100));
        }
    }
    const int procent = _procent(rate);
    const auto x = model->synth(nomera_simvolov(model->opisanie(), t), golos, GOLOS_RATE);
    ml::WavPcm16 w;
    w.rate = GOLOS_RATE;
    w.channels = 1;
    w.samples.resize(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        float v = std::isfinite(x[i]) ? std::clamp(x[i], -1.0f, 1.0f) : 0.0f;
        w.samples[i] = std::int16_t(std::lround(v * 32767.0f));
    }
    ml::write_wav_pcm16(path, w);
    if (procent != 0) _uskorit(path, 1.0 + procent / 100.0, log);
    return path;
}

GolosOksana& golos_programmy() {
    static GolosOksana g(papka_golosa(paths().BASE_DIR));
    return g;
}

bool dostupen() {
    return golos_programmy().dostupen();
}

fs::path ozvuchit(std::string_view text, const fs::path& path, const std::string& golos,
                  std::string_view rate, const LogFn& log) {
    return golos_programmy().ozvuchit(text, path, golos, rate, log);
}

}  // namespace lad::golos_oksana
