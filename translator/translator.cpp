#include "translator/translator.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "core/fayly.h"
#include "core/log.h"
#include "ml/beam.h"
#include "text/text.h"

namespace lad {

namespace {

// Без пробельных символов по краям.
std::string obrezat(std::string_view s) {
    return text::to_utf8(text::trim(text::from_utf8(s)));
}

constexpr const char* TOKENIZATORY[] = {"sentencepiece.bpe.model", "flores200_sacrebleu_tokenizer_spm.model",
                                        "spm.model"};

std::string dve_cifry(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", x);
    return buf;
}

std::vector<std::string> stroki(const std::string& text) {
    std::vector<std::string> out;
    size_t b = 0;
    while (true) {
        size_t e = text.find('\n', b);
        if (e == std::string::npos) {
            out.push_back(text.substr(b));
            break;
        }
        out.push_back(text.substr(b, e - b));
        b = e + 1;
    }
    return out;
}

}  // namespace

std::string kod_dlya_modeli(const std::string& code) {
    if (code == "ara_Arab") return "arb_Arab";
    return code;
}

bool sluzhebnyy_token(const std::string& t) {
    if (t == "<s>" || t == "</s>" || t == "<pad>" || t == "<unk>") return true;
    // Коды языков вида «eng_Latn».
    if (t.size() == 8 && t[3] == '_') {
        for (int i = 0; i < 3; ++i)
            if (t[i] < 'a' || t[i] > 'z') return false;
        if (t[4] < 'A' || t[4] > 'Z') return false;
        for (int i = 5; i < 8; ++i)
            if (t[i] < 'a' || t[i] > 'z') return false;
        return true;
    }
    return false;
}

Translator::Translator(std::filesystem::path model_dir, std::string device,
                       std::shared_ptr<PerevodZagruzchik> zagruzchik, std::shared_ptr<Clock> clock)
    : model_dir_(std::move(model_dir)),
      device_(device.empty() ? "auto" : std::move(device)),
      zagruzchik_(zagruzchik ? std::move(zagruzchik) : nllb_zagruzchik()),
      clock_(clock ? std::move(clock) : real_clock()) {}

Translator::~Translator() = default;

bool Translator::available() const {
    std::error_code ec;
    return std::filesystem::is_regular_file(model_dir_ / "model.bin", ec);
}

bool Translator::loaded() const {
    std::lock_guard lock(mu_);
    return model_ != nullptr;
}
std::string Translator::device_used() const {
    std::lock_guard lock(mu_);
    return device_used_;
}
std::string Translator::compute_type() const {
    std::lock_guard lock(mu_);
    return ctype_;
}
int Translator::beam() const {
    std::lock_guard lock(mu_);
    return beam_;
}
double Translator::probe_time() const {
    std::lock_guard lock(mu_);
    return probe_time_;
}

void Translator::_log(const std::string& line) const {
    if (logger) logger(line);
}

void Translator::ensure_loaded() {
    std::lock_guard lock(mu_);
    _ensure_loaded_locked();
}

void Translator::_ensure_loaded_locked() {
    if (model_) return;
    // Неудачную загрузку не повторяем на каждый кусок речи: ждём паузу.
    if (oshibka_kogda_ && clock_->now() - *oshibka_kogda_ < PAUZA_POSLE_OSHIBKI)
        throw std::runtime_error(oshibka_);

    std::string dev = device_;
    if (dev == "auto") {
        dev = "cpu";
        try {
            if (zagruzchik_->cuda_device_count() >= 1) dev = "cuda";
        } catch (...) {
        }
    }
    std::vector<std::pair<std::string, std::string>> popytki;
    if (dev == "cuda")
        for (const char* t : {"float16", "int8_float16", "int8"}) popytki.emplace_back("cuda", t);
    popytki.emplace_back("cpu", "int8");

    std::unique_ptr<PerevodModel> m;
    std::string poslednyaya;
    for (const auto& [d, t] : popytki) {
        try {
            m = zagruzchik_->load(model_dir_, d, t);
            if (!m) throw std::runtime_error("модель не создана");
            device_used_ = d;
            ctype_ = t;
            break;
        } catch (const std::exception& e) {
            poslednyaya = e.what();
            _log("Переводчик: не удалось на " + d + " (" + t + "): " + cut_text(poslednyaya, 120));
        }
    }
    if (!m) {
        oshibka_ = "переводчик не загрузился: " + poslednyaya;
        oshibka_kogda_ = clock_->now();
        throw std::runtime_error(oshibka_);
    }
    if (device_used_ == "cuda" && ctype_ != "float16")
        _log("Переводчик: видеокарта старая, работаем в " + ctype_);

    try {
        _load_tokenizer();
    } catch (const std::exception& e) {
        oshibka_ = std::string("переводчик не загрузился: ") + e.what();
        oshibka_kogda_ = clock_->now();
        throw std::runtime_error(oshibka_);
    }
    model_ = std::move(m);
    oshibka_kogda_.reset();
    beam_ = _pick_beam();
}

std::filesystem::path Translator::fayl_tokenizatora(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const char* imya : TOKENIZATORY)
        if (fs::is_regular_file(dir / imya, ec)) return dir / imya;
    std::vector<fs::path> vse;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".model" && e.is_regular_file(ec)) vse.push_back(e.path());
    std::sort(vse.begin(), vse.end());
    return vse.empty() ? fs::path() : vse.front();
}

void Translator::_load_tokenizer() {
    auto put = fayl_tokenizatora(model_dir_);
    if (put.empty()) throw std::runtime_error("в папке модели нет токенизатора (.model)");
    // Читаем файл сами: путь с русскими буквами библиотека может не открыть.
    const std::string bayty = read_file(put);
    try {
        sp_ = Tokenizator::iz_baytov(bayty);
    } catch (const std::exception& e) {
        throw std::runtime_error(put.filename().string() + ": " + e.what());
    }
}

void Translator::zadat_predel_tokenov(int n) {
    std::lock_guard lock(mu_);
    predel_tokenov_ = std::clamp(n, 1, MAX_TOKENOV);
}

void Translator::zadat_beam(int beam) {
    std::lock_guard lock(mu_);
    beam_zadan_ = ml::beam_v_predelah(beam);
    if (beam_zadan_ != beam)
        _log("Переводчик: ширина поиска " + std::to_string(beam) + " вне пределов 1…" +
             std::to_string(ml::BEAM_MAX) + ", берётся " + std::to_string(beam_zadan_));
    if (model_) beam_ = beam_zadan_;
}

int Translator::_pick_beam() {
    if (beam_zadan_ > 0) return beam_zadan_;
    if (device_used_ == "cuda") return 4;
    try {
        double best = -1;
        for (int i = 0; i < 2; ++i) {
            double t0 = clock_->now();
            _translate_sentences({PROBNAYA_FRAZA}, "rus_Cyrl", "eng_Latn", 4, 64);
            double dt = clock_->now() - t0;
            if (best < 0 || dt < best) best = dt;
        }
        probe_time_ = best;
        int beam = best < 0.45 ? 4 : best < 1.2 ? 2 : 1;
        _log("Переводчик: пробная фраза за " + dve_cifry(best) + " с на процессоре — ширина поиска " +
             std::to_string(beam));
        return beam;
    } catch (const std::exception& e) {
        _log("Переводчик: пробная фраза не удалась: " + cut_text(e.what(), 120));
        return 2;
    }
}

std::vector<std::string> Translator::tokens_for(const std::string& sentence, const std::string& source_code) {
    std::vector<std::string> t;
    t.push_back(kod_dlya_modeli(source_code));
    auto kuski = sp_->encode(sentence);
    t.insert(t.end(), kuski.begin(), kuski.end());
    t.push_back("</s>");
    return t;
}

std::string Translator::decode_tokens(const std::vector<std::string>& tokens) {
    std::vector<std::string> kuski;
    for (const auto& t : tokens)
        if (!sluzhebnyy_token(t)) kuski.push_back(t);
    return sp_->decode(kuski);
}

std::vector<std::string> Translator::_translate_sentences(const std::vector<std::string>& sentences,
                                                          const std::string& source,
                                                          const std::string& target, int beam, int max_len) {
    std::vector<std::vector<std::string>> src;
    src.reserve(sentences.size());
    for (const auto& s : sentences) src.push_back(tokens_for(s, source));
    PoiskOptions opts;
    opts.beam_size = ml::beam_v_predelah(beam);
    opts.max_decoding_length = max_len;
    opts.max_batch_size = 16;
    opts.no_repeat_ngram_size = 3;
    auto res = model_->translate_batch(src, {kod_dlya_modeli(target)}, opts);
    if (res.size() != sentences.size())
        throw std::runtime_error("модель вернула не столько фраз, сколько дали");
    std::vector<std::string> out;
    out.reserve(res.size());
    for (const auto& r : res) out.push_back(obrezat(decode_tokens(r)));
    return out;
}

std::string Translator::translate(const std::string& text, const std::string& target_code,
                                  const std::string& source_code) {
    std::string t = obrezat(text);
    if (t.empty()) return "";
    // Язык сравниваем до загрузки: перевод на тот же язык модели не требует.
    std::string src = source_code.empty() ? guess_source_lang(t) : source_code;
    if (src == target_code) return t;

    std::lock_guard lock(mu_);
    _ensure_loaded_locked();
    std::vector<std::string> out;
    for (const auto& line : stroki(t)) {
        auto frazy = split_sentences(line);
        if (frazy.empty()) {
            out.emplace_back();
            continue;
        }
        auto per = _translate_sentences(frazy, src, target_code, beam_, predel_tokenov_);
        std::string s;
        for (const auto& p : per) {
            if (p.empty()) continue;
            if (!s.empty()) s += ' ';
            s += p;
        }
        out.push_back(std::move(s));
    }
    std::string res;
    for (size_t i = 0; i < out.size(); ++i) {
        if (i) res += '\n';
        res += out[i];
    }
    return res;
}

}  // namespace lad
