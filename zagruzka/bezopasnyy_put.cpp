#include "zagruzka/bezopasnyy_put.h"

#include <array>
#include <vector>

namespace lad {

namespace {

std::string strochnye(std::string_view s) {
    std::string r(s);
    for (auto& ch : r) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    return r;
}

bool imya_ustroystva(std::string_view komp) {
    // Имя устройства с любым расширением: часть до первой точки, без хвостовых пробелов.
    std::string base = strochnye(komp.substr(0, komp.find('.')));
    while (!base.empty() && base.back() == ' ') base.pop_back();
    static const std::array<const char*, 4> prostye = {"con", "nul", "aux", "prn"};
    for (const char* p : prostye)
        if (base == p) return true;
    if (base.size() == 4 && (base.rfind("com", 0) == 0 || base.rfind("lpt", 0) == 0) && base[3] >= '1' &&
        base[3] <= '9')
        return true;
    return false;
}

bool komponent_goden(std::string_view k) {
    if (k.empty() || k == "." || k == "..") return false;
    if (k.back() == '.' || k.back() == ' ') return false;
    for (unsigned char ch : k) {
        if (ch < 0x20 || ch == 0x7f) return false;
        if (std::string_view("<>:\"|?*").find(static_cast<char>(ch)) != std::string_view::npos) return false;
    }
    return !imya_ustroystva(k);
}

}  // namespace

bool bezopasnyy_put(std::string_view name) {
    std::string s(name);
    for (auto& ch : s)
        if (ch == '\\') ch = '/';
    if (s.empty() || s.front() == '/') return false;
    if (s.back() == '/') s.pop_back();
    std::size_t pos = 0;
    for (;;) {
        std::size_t end = s.find('/', pos);
        if (!komponent_goden(std::string_view(s).substr(pos, end == std::string::npos ? end : end - pos)))
            return false;
        if (end == std::string::npos) return true;
        pos = end + 1;
    }
}

bool bezopasnyy_komponent(std::string_view name) {
    return name.find_first_of("/\\") == std::string_view::npos && bezopasnyy_put(name);
}

bool vnutri_papki(const std::filesystem::path& base, std::string_view rel) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path b = fs::weakly_canonical(base, ec);
    if (ec) return false;
    fs::path p = fs::weakly_canonical(b / fs::path(std::string(rel)), ec);
    if (ec) return false;
    auto bi = b.begin(), pi = p.begin();
    for (; bi != b.end(); ++bi, ++pi) {
        if (bi->empty() && std::next(bi) == b.end()) break;  // «/» в конце base
        if (pi == p.end() || *bi != *pi) return false;
    }
    return p != b;
}

}  // namespace lad
