// Шаблоны PCRE2: 32-битная библиотека, UTF и UCP, JIT, предел совпадений.
#define PCRE2_CODE_UNIT_WIDTH 32
#include <pcre2.h>

#include <atomic>
#include <stdexcept>

#include "core/log.h"
#include "text/text.h"

namespace lad::text {

namespace {

// Предел шагов одного поиска: шаблон с бурным перебором на длинном тексте
// остановится, а не повиснет.
constexpr uint32_t PREDEL_SOVPADENIY = 5'000'000;
constexpr uint32_t PREDEL_GLUBINY = 250'000;

// Свой стек JIT у каждого потока: общий контекст поиска можно делить.
pcre2_jit_stack* jit_stack_potoka(void*) {
    struct Stack {
        pcre2_jit_stack* s = pcre2_jit_stack_create(64 * 1024, 8 * 1024 * 1024, nullptr);
        ~Stack() {
            if (s) pcre2_jit_stack_free(s);
        }
    };
    thread_local Stack st;
    return st.s;
}

std::string oshibka_pcre(int code) {
    switch (code) {
        case PCRE2_ERROR_MATCHLIMIT:
            return "превышен предел шагов поиска";
        case PCRE2_ERROR_DEPTHLIMIT:
            return "превышен предел глубины поиска";
        case PCRE2_ERROR_JIT_STACKLIMIT:
            return "не хватило стека JIT";
        case PCRE2_ERROR_NOMEMORY:
            return "не хватило памяти";
        default:
            break;
    }
    PCRE2_UCHAR buf[256];
    int n = pcre2_get_error_message(code, buf, 256);
    if (n < 0) return "ошибка " + std::to_string(code);
    return to_utf8(std::u32string_view(reinterpret_cast<const char32_t*>(buf), static_cast<std::size_t>(n)));
}

bool pravilnyy(std::u32string_view s) {
    for (char32_t c : s)
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    return true;
}

std::u32string ispravit(std::u32string_view s) {
    std::u32string out(s);
    for (char32_t& c : out)
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    return out;
}

struct MatchData {
    pcre2_match_data* md;
    explicit MatchData(const pcre2_code* code) : md(pcre2_match_data_create_from_pattern(code, nullptr)) {
        if (!md) throw std::bad_alloc();
    }
    ~MatchData() { pcre2_match_data_free(md); }
};

}  // namespace

struct Pattern::Impl {
    pcre2_code* code = nullptr;
    pcre2_match_context* mctx = nullptr;
    std::u32string source;
    mutable std::atomic<bool> predel_zapisan{false};

    ~Impl() {
        if (mctx) pcre2_match_context_free(mctx);
        if (code) pcre2_code_free(code);
    }

    // Один поиск; -1 — нет совпадения (или предел), иначе число пар.
    int run(std::u32string_view subject, std::size_t start, pcre2_match_data* md) const {
        int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                             PCRE2_NO_UTF_CHECK, md, mctx);
        if (rc >= 0) return rc == 0 ? static_cast<int>(pcre2_get_ovector_count(md)) : rc;
        if (rc != PCRE2_ERROR_NOMATCH && !predel_zapisan.exchange(true)) {
            lad::log_error("Шаблон текста не досчитал:",
                           oshibka_pcre(rc) + " — " + lad::cut_text(to_utf8(source), 60));
        }
        return -1;
    }

    void fill(pcre2_match_data* md, int pairs, Match& m) const {
        PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
        uint32_t count = pcre2_get_ovector_count(md);
        m.groups.assign(count, {Match::npos, Match::npos});
        for (int g = 0; g < pairs && g < static_cast<int>(count); ++g) {
            if (ov[2 * g] == PCRE2_UNSET) continue;
            m.groups[g] = {ov[2 * g], ov[2 * g + 1]};
        }
    }
};

Pattern::Pattern(std::u32string_view pattern, unsigned flags) : impl_(std::make_unique<Impl>()) {
    impl_->source = pattern;
    uint32_t opts = PCRE2_UTF | PCRE2_UCP;
    if (flags & caseless) opts |= PCRE2_CASELESS;
    if (flags & multiline) opts |= PCRE2_MULTILINE;
    if (flags & dotall) opts |= PCRE2_DOTALL;
    int err = 0;
    PCRE2_SIZE off = 0;
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), opts, &err,
                                &off, nullptr);
    if (!impl_->code)
        throw std::invalid_argument("шаблон «" + to_utf8(pattern) + "» не собрался: " + oshibka_pcre(err) +
                                    " (символ " + std::to_string(off) + ")");
    pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);  // без JIT шаблон всё равно работает
    impl_->mctx = pcre2_match_context_create(nullptr);
    if (!impl_->mctx) throw std::bad_alloc();
    pcre2_set_match_limit(impl_->mctx, PREDEL_SOVPADENIY);
    pcre2_set_depth_limit(impl_->mctx, PREDEL_GLUBINY);
    pcre2_jit_stack_assign(impl_->mctx, jit_stack_potoka, nullptr);
}

Pattern::Pattern(std::string_view utf8_pattern, unsigned flags) : Pattern(from_utf8(utf8_pattern), flags) {}

Pattern::~Pattern() = default;
Pattern::Pattern(Pattern&&) noexcept = default;
Pattern& Pattern::operator=(Pattern&&) noexcept = default;

bool Pattern::find(std::u32string_view subject, std::size_t start, Match& m) const {
    std::u32string fixed;
    if (!pravilnyy(subject)) {
        fixed = ispravit(subject);
        subject = fixed;
    }
    if (start > subject.size()) return false;
    MatchData md(impl_->code);
    int pairs = impl_->run(subject, start, md.md);
    if (pairs < 0) return false;
    impl_->fill(md.md, pairs, m);
    return true;
}

bool Pattern::contains(std::u32string_view subject) const {
    Match m;
    return find(subject, 0, m);
}

std::u32string Pattern::replace(std::u32string_view subject, const Zamena& add, bool* changed) const {
    if (changed) *changed = false;
    std::u32string fixed;
    if (!pravilnyy(subject)) {
        fixed = ispravit(subject);
        subject = fixed;
    }
    MatchData md(impl_->code);
    int pairs = impl_->run(subject, 0, md.md);
    if (pairs < 0) return std::u32string(subject);
    if (changed) *changed = true;
    std::u32string out;
    out.reserve(subject.size() + 16);
    std::size_t copied = 0;
    Match m;
    while (pairs >= 0) {
        impl_->fill(md.md, pairs, m);
        std::size_t b = m.begin(), e = m.end();
        out.append(subject.substr(copied, b - copied));
        add(m, subject, out);
        copied = e;
        std::size_t next = e;
        if (e == b) {
            // Пустое совпадение: переносим один символ и ищем дальше.
            if (e >= subject.size()) break;
            out += subject[e];
            copied = e + 1;
            next = e + 1;
        }
        if (next > subject.size()) break;
        pairs = impl_->run(subject, next, md.md);
    }
    if (copied < subject.size()) out.append(subject.substr(copied));
    return out;
}

std::u32string Pattern::replace_literal(std::u32string_view subject, std::u32string_view replacement) const {
    return replace(subject, [replacement](const Match&, std::u32string_view, std::u32string& out) {
        out += replacement;
    });
}

std::u32string Pattern::replace_group(std::u32string_view subject, std::size_t g) const {
    return replace(subject,
                   [g](const Match& m, std::u32string_view s, std::u32string& out) { out += m.str(s, g); });
}

std::u32string escape_literal(std::u32string_view literal) {
    std::u32string out;
    out.reserve(literal.size() * 2);
    for (char32_t c : literal) {
        bool ascii_alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (c < 0x80 && !ascii_alnum && c >= 0x20 && c != 0x7F) {
            out += U'\\';
            out += c;
        } else if (c < 0x20 || c == 0x7F) {
            // Управляющие символы — через \x{..}, чтобы ни один не стал частью разметки шаблона.
            static const char32_t* hex = U"0123456789abcdef";
            out += U"\\x{";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
            out += U'}';
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace lad::text
