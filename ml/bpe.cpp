#include "ml/bpe.h"

#include "core/fayly.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace lad::ml {

namespace {

void put_utf8(std::string& s, char32_t c) {
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xF0 | (c >> 18));
        s += char(0x80 | ((c >> 12) & 0x3F));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
}

// Соответствие байт ↔ печатный символ побайтового BPE.
struct ByteMap {
    std::string byte_to_str[256];
    std::unordered_map<char32_t, std::uint8_t> cp_to_byte;
    ByteMap() {
        std::vector<int> bs;
        for (int b = '!'; b <= '~'; ++b) bs.push_back(b);
        for (int b = 0xA1; b <= 0xAC; ++b) bs.push_back(b);
        for (int b = 0xAE; b <= 0xFF; ++b) bs.push_back(b);
        std::vector<char32_t> cs(bs.begin(), bs.end());
        int n = 0;
        for (int b = 0; b < 256; ++b) {
            bool found = false;
            for (int x : bs)
                if (x == b) found = true;
            if (!found) {
                bs.push_back(b);
                cs.push_back(256 + n++);
            }
        }
        for (std::size_t i = 0; i < bs.size(); ++i) {
            put_utf8(byte_to_str[bs[i]], cs[i]);
            cp_to_byte[cs[i]] = std::uint8_t(bs[i]);
        }
    }
};

const ByteMap& byte_map() {
    static const ByteMap m;
    return m;
}

// Следующая кодовая точка правильного UTF-8 (записи словаря — правильный UTF-8).
char32_t next_cp(const std::string& s, std::size_t& i) {
    unsigned char c = s[i];
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len && i + k < s.size(); ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += len;
    return cp;
}

// Байты → правильный UTF-8: неправильные последовательности заменяются на U+FFFD.
std::string sanitize_utf8(const std::string& b) {
    std::string out;
    std::size_t i = 0;
    const std::size_t n = b.size();
    while (i < n) {
        unsigned char c = b[i];
        int len = 0;
        char32_t cp = 0, min = 0;
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        } else if ((c >> 5) == 6) {
            len = 2, cp = c & 0x1F, min = 0x80;
        } else if ((c >> 4) == 14) {
            len = 3, cp = c & 0x0F, min = 0x800;
        } else if ((c >> 3) == 30) {
            len = 4, cp = c & 0x07, min = 0x10000;
        }
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            unsigned char d = b[i + k];
            if ((d >> 6) != 2) ok = false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (ok) {
            out.append(b, i, len);
            i += len;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
            // хвостовые байты оборванной последовательности — та же замена
            while (i < n && (static_cast<unsigned char>(b[i]) >> 6) == 2) ++i;
        }
    }
    return out;
}

}  // namespace

struct BpeTokenizer::Pattern {
    pcre2_code* code = nullptr;
    ~Pattern() {
        if (code) pcre2_code_free(code);
    }
};

BpeTokenizer::BpeTokenizer() = default;
BpeTokenizer::~BpeTokenizer() = default;

std::shared_ptr<const BpeTokenizer> BpeTokenizer::load(const std::filesystem::path& path) {
    const std::string text = read_file(path);
    try {
        return from_json_text(text);
    } catch (const std::exception& e) {
        throw std::runtime_error(path.string() + ": " + e.what());
    }
}

std::shared_ptr<const BpeTokenizer> BpeTokenizer::from_json_text(std::string_view text) {
    nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw std::runtime_error("tokenizer.json — не JSON");
    const auto& model = j.value("model", nlohmann::json::object());
    if (!model.is_object() || !model.contains("vocab") || !model["vocab"].is_object())
        throw std::runtime_error("в tokenizer.json нет словаря модели BPE");
    std::shared_ptr<BpeTokenizer> t(new BpeTokenizer());
    std::int64_t max_id = -1;
    for (auto it = model["vocab"].begin(); it != model["vocab"].end(); ++it) {
        if (!it.value().is_number_integer())
            throw std::runtime_error("в tokenizer.json номер токена не число");
        std::int64_t id = it.value().get<std::int64_t>();
        if (id < 0 || id > 10'000'000) throw std::runtime_error("в tokenizer.json недопустимый номер токена");
        t->vocab_[it.key()] = id;
        max_id = std::max(max_id, id);
    }
    std::vector<std::pair<std::int64_t, std::string>> added;
    if (j.contains("added_tokens") && j["added_tokens"].is_array()) {
        for (const auto& a : j["added_tokens"]) {
            if (!a.is_object() || !a.contains("id") || !a.contains("content")) continue;
            if (!a["id"].is_number_integer() || !a["content"].is_string()) continue;
            std::int64_t id = a["id"].get<std::int64_t>();
            if (id < 0 || id > 10'000'000)
                throw std::runtime_error("в tokenizer.json недопустимый номер токена");
            added.emplace_back(id, a["content"].get<std::string>());
            max_id = std::max(max_id, id);
        }
    }
    t->id_to_token_.assign(max_id + 1, std::string());
    t->special_.assign(max_id + 1, false);
    for (const auto& [tok, id] : t->vocab_) t->id_to_token_[id] = tok;
    for (const auto& [id, tok] : added) {
        t->id_to_token_[id] = tok;
        t->vocab_[tok] = id;
        t->special_[id] = true;
    }
    if (model.contains("merges") && model["merges"].is_array()) {
        int rank = 0;
        for (const auto& m : model["merges"]) {
            std::string key;
            if (m.is_string()) {
                key = m.get<std::string>();
            } else if (m.is_array() && m.size() == 2 && m[0].is_string() && m[1].is_string()) {
                key = m[0].get<std::string>() + " " + m[1].get<std::string>();
            } else {
                continue;
            }
            t->merge_rank_.emplace(std::move(key), rank++);
        }
    }
    t->compile_pattern();
    return t;
}

void BpeTokenizer::compile_pattern() {
    pattern_ = std::make_unique<Pattern>();
    const char* re = R"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";
    int err = 0;
    PCRE2_SIZE off = 0;
    pattern_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(re), PCRE2_ZERO_TERMINATED,
                                   PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &err, &off, nullptr);
    if (!pattern_->code) throw std::runtime_error("шаблон разбиения текста не собрался");
}

std::shared_ptr<const BpeTokenizer> BpeTokenizer::from_vocabulary(const std::vector<std::string>& tokens) {
    if (tokens.empty()) throw std::runtime_error("словарь модели пуст");
    std::shared_ptr<BpeTokenizer> t(new BpeTokenizer());
    t->id_to_token_ = tokens;
    t->special_.assign(tokens.size(), false);
    for (std::size_t id = 0; id < tokens.size(); ++id) {
        const std::string& tok = tokens[id];
        t->vocab_.emplace(tok, static_cast<std::int64_t>(id));
        t->special_[id] =
            tok.size() >= 4 && tok.rfind("<|", 0) == 0 && tok.compare(tok.size() - 2, 2, "|>") == 0;
    }
    t->compile_pattern();
    return t;
}

std::vector<std::string> read_vocabulary(const std::filesystem::path& path) {
    const std::string text = read_file(path);
    std::vector<std::string> v;
    if (path.extension() == ".json") {
        auto j = nlohmann::json::parse(text, nullptr, false);
        if (j.is_discarded()) throw std::runtime_error(path.string() + ": испорченный JSON");
        if (!j.is_array()) throw std::runtime_error(path.string() + ": ожидался список токенов");
        v.reserve(j.size());
        for (const auto& t : j) {
            if (!t.is_string()) throw std::runtime_error(path.string() + ": в списке токенов не строка");
            v.push_back(t.get<std::string>());
        }
        return v;
    }
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string s = text.substr(pos, end - pos);
        if (!s.empty() && s.back() == '\r') s.pop_back();
        v.push_back(std::move(s));
        pos = end + 1;
    }
    return v;
}

void BpeTokenizer::bpe(const std::string& word, std::vector<std::int64_t>& out) const {
    auto whole = vocab_.find(word);
    if (whole != vocab_.end()) {
        out.push_back(whole->second);
        return;
    }
    std::vector<std::string> sym;
    for (std::size_t i = 0; i < word.size();) {
        std::size_t s = i;
        next_cp(word, i);
        sym.push_back(word.substr(s, i - s));
    }
    while (sym.size() > 1) {
        int best = std::numeric_limits<int>::max();
        std::size_t at = 0;
        for (std::size_t i = 0; i + 1 < sym.size(); ++i) {
            auto it = merge_rank_.find(sym[i] + " " + sym[i + 1]);
            if (it != merge_rank_.end() && it->second < best) {
                best = it->second;
                at = i;
            }
        }
        if (best == std::numeric_limits<int>::max()) break;
        const std::string a = sym[at], b = sym[at + 1];
        std::vector<std::string> next;
        for (std::size_t i = 0; i < sym.size();) {
            if (i + 1 < sym.size() && sym[i] == a && sym[i + 1] == b) {
                next.push_back(a + b);
                i += 2;
            } else {
                next.push_back(sym[i++]);
            }
        }
        sym.swap(next);
    }
    for (const auto& s : sym) {
        auto it = vocab_.find(s);
        if (it != vocab_.end()) {
            out.push_back(it->second);
        } else {
            // Символа нет в словаре (не бывает у побайтового BPE) — по байтам.
            std::size_t i = 0;
            while (i < s.size()) {
                std::size_t st = i;
                next_cp(s, i);
                auto b = vocab_.find(s.substr(st, i - st));
                if (b != vocab_.end()) out.push_back(b->second);
            }
        }
    }
}

std::vector<std::int64_t> BpeTokenizer::encode(std::string_view text) const {
    std::vector<std::int64_t> out;
    const auto& bm = byte_map();
    pcre2_match_data* md = pcre2_match_data_create_from_pattern(pattern_->code, nullptr);
    PCRE2_SIZE pos = 0;
    const auto* subj = reinterpret_cast<PCRE2_SPTR>(text.data());
    while (pos < text.size()) {
        int rc = pcre2_match(pattern_->code, subj, text.size(), pos, 0, md, nullptr);
        PCRE2_SIZE s, e;
        if (rc < 0) {
            // Кусок, который шаблон не взял (неправильный UTF-8), — по одному байту.
            s = pos;
            e = pos + 1;
        } else {
            PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
            s = ov[0];
            e = ov[1];
            if (s > pos) {
                // Пропущенные байты между совпадениями (неправильный UTF-8).
                for (PCRE2_SIZE k = pos; k < s; ++k)
                    bpe(bm.byte_to_str[static_cast<unsigned char>(text[k])], out);
            }
            if (e == s) e = s + 1;
        }
        std::string word;
        for (PCRE2_SIZE k = s; k < e && k < text.size(); ++k)
            word += bm.byte_to_str[static_cast<unsigned char>(text[k])];
        bpe(word, out);
        pos = e;
    }
    pcre2_match_data_free(md);
    return out;
}

std::string BpeTokenizer::decode(const std::vector<std::int64_t>& ids, bool skip_special) const {
    const auto& bm = byte_map();
    std::string bytes;
    for (auto id : ids) {
        if (id < 0 || id >= vocab_size()) continue;
        const std::string& tok = id_to_token_[id];
        if (special_[id]) {
            if (!skip_special) bytes += tok;
            continue;
        }
        for (std::size_t i = 0; i < tok.size();) {
            char32_t cp = next_cp(tok, i);
            auto it = bm.cp_to_byte.find(cp);
            if (it != bm.cp_to_byte.end()) bytes += char(it->second);
        }
    }
    return sanitize_utf8(bytes);
}

std::optional<std::int64_t> BpeTokenizer::token_id(std::string_view token) const {
    auto it = vocab_.find(std::string(token));
    if (it == vocab_.end()) return std::nullopt;
    return it->second;
}

std::string BpeTokenizer::token(std::int64_t id) const {
    if (id < 0 || id >= vocab_size()) return {};
    return id_to_token_[id];
}

bool BpeTokenizer::is_special(std::int64_t id) const {
    return id >= 0 && id < vocab_size() && special_[id];
}

}  // namespace lad::ml
