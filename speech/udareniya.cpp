#include "speech/udareniya.h"

#include <sqlite3.h>

#include <istream>
#include <memory>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "core/log.h"
#include "text/text.h"

namespace lad {

namespace {

const char* SQL_OMOGRAF = "SELECT 1 FROM omografy WHERE s = ?1";
const char* SQL_SLOVO = "SELECT u FROM slova WHERE s = ?1";

std::atomic<std::uint64_t> g_nomer{0};

bool glasnaya(char32_t c) {
    switch (text::lower(c)) {
        case U'а':
        case U'е':
        case U'ё':
        case U'и':
        case U'о':
        case U'у':
        case U'ы':
        case U'э':
        case U'ю':
        case U'я':
            return true;
        default:
            return false;
    }
}

[[noreturn]] void oshibka(sqlite3* db, const std::string& chto) {
    throw std::runtime_error(chto + ": " + (db ? sqlite3_errmsg(db) : "нет памяти"));
}

sqlite3_stmt* prigotovit(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        sqlite3_finalize(st);
        oshibka(db, "словарь ударений: запрос не готовится");
    }
    return st;
}

// Ищет ли запрос по ключу, а не перебором.
bool poisk_po_klyuchu(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = prigotovit(db, std::string("EXPLAIN QUERY PLAN ") + sql);
    bool search = false, scan = false;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        std::string_view d(reinterpret_cast<const char*>(sqlite3_column_text(st, 3)));
        if (d.starts_with("SEARCH")) search = true;
        if (d.starts_with("SCAN")) scan = true;
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) oshibka(db, "словарь ударений: план запроса");
    return search && !scan;
}

}  // namespace

// Соединение одного потока с одним словарём.
struct Udareniya::Svyaz {
    sqlite3* db = nullptr;
    sqlite3_stmt* omograf = nullptr;
    sqlite3_stmt* slovo = nullptr;
    const Sled* sled = nullptr;

    ~Svyaz() {
        sqlite3_finalize(omograf);
        sqlite3_finalize(slovo);
        sqlite3_close_v2(db);
    }

    // Один запрос по слову; есть ли строка (и её первый столбец в u).
    bool nayti(sqlite3_stmt* st, const std::string& word, std::string* u) {
        sqlite3_bind_text(st, 1, word.data(), int(word.size()), SQLITE_STATIC);
        int rc = sqlite3_step(st);
        bool est = rc == SQLITE_ROW;
        if (est && u) {
            auto p = sqlite3_column_text(st, 0);
            *u = p ? reinterpret_cast<const char*>(p) : "";
        }
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) oshibka(db, "словарь ударений: поиск слова");
        return est;
    }
};

namespace {
// Соединения потока: ключ — номер словаря (адрес объекта может достаться
// новому словарю). Закрываются, когда поток кончается. Сама таблица — по
// указателю: словарь, который живёт дольше потоковых объектов (статический, в
// главном потоке при выходе), не должен трогать уже разрушенную таблицу.
using Svyazi = std::unordered_map<std::uint64_t, std::unique_ptr<Udareniya::Svyaz>>;
thread_local Svyazi* t_svyazi = nullptr;
struct Uborka {
    ~Uborka() {
        delete t_svyazi;
        t_svyazi = nullptr;
    }
};
thread_local Uborka t_uborka;

Svyazi& svyazi_potoka() {
    if (!t_svyazi) {
        (void)&t_uborka;  // уборка при конце потока
        t_svyazi = new Svyazi;
    }
    return *t_svyazi;
}
}  // namespace

std::string uri_slovarya(const std::filesystem::path& db_path) {
    auto p = std::filesystem::absolute(db_path);
    auto u8 = p.generic_u8string();
    std::string path(u8.begin(), u8.end());
#ifdef _WIN32
    if (p.has_root_name()) path.insert(0, "/");
#endif
    static const char* HEX = "0123456789ABCDEF";
    std::string out = "file:";
    for (unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~' || c == '/' || c == ':') {
            out += char(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out + "?mode=ro&immutable=1";
}

Udareniya::Udareniya(std::filesystem::path db_path) : db_path_(std::move(db_path)), nomer_(++g_nomer) {}

Udareniya::~Udareniya() {
    // Соединения других потоков закроются с их концом; номер не повторится.
    if (t_svyazi) t_svyazi->erase(nomer_);
}

Udareniya::Svyaz& Udareniya::_svyaz() const {
    auto& svyazi = svyazi_potoka();
    auto it = svyazi.find(nomer_);
    if (it != svyazi.end()) return *it->second;
    auto s = std::make_unique<Svyaz>();
    const std::string uri = uri_slovarya(db_path_);
    int rc = sqlite3_open_v2(uri.c_str(), &s->db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) oshibka(s->db, "словарь ударений не открылся");
    if (!(poisk_po_klyuchu(s->db, SQL_OMOGRAF) && poisk_po_klyuchu(s->db, SQL_SLOVO)) &&
        !bez_indeksa_skazano_.exchange(true))
        log_line("Словарь ударений без индекса — каждое слово ищется перебором");
    s->omograf = prigotovit(s->db, SQL_OMOGRAF);
    s->slovo = prigotovit(s->db, SQL_SLOVO);
    if (sled_) {
        s->sled = &sled_;
        sqlite3_trace_v2(
            s->db, SQLITE_TRACE_STMT,
            [](unsigned, void* ctx, void* p, void*) -> int {
                char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(p));
                if (sql) (*static_cast<const Sled*>(ctx))(sql);
                sqlite3_free(sql);
                return 0;
            },
            const_cast<Sled*>(&sled_));
    }
    return *svyazi.emplace(nomer_, std::move(s)).first->second;
}

std::string Udareniya::process(std::string_view text) const {
    const std::u32string t = text::from_utf8(text);
    std::u32string out;
    out.reserve(t.size() + t.size() / 4);
    Svyaz* s = nullptr;
    std::string u;
    for (std::size_t i = 0; i < t.size();) {
        if (!text::is_russian_letter(t[i])) {
            out += t[i++];
            continue;
        }
        std::size_t j = i;
        int glasnye = 0;
        for (; j < t.size() && text::is_russian_letter(t[j]); ++j) glasnye += glasnaya(t[j]);
        const std::u32string_view word(t.data() + i, j - i);
        const bool u_plyusa = (i > 0 && t[i - 1] == U'+') || (j < t.size() && t[j] == U'+');
        std::size_t nachalo = i;
        i = j;
        if (u_plyusa || word.size() < 2 || glasnye < 2) {
            out += word;
            continue;
        }
        if (!s) s = &_svyaz();
        const std::string key = text::to_utf8(text::to_lower(word));
        if (s->nayti(s->omograf, key, nullptr) || !s->nayti(s->slovo, key, &u) || u.empty()) {
            out += word;
            continue;
        }
        std::u32string forma = text::to_lower(text::from_utf8(u));
        if (text::is_upper(t[nachalo])) {
            std::size_t k = (forma.size() > 1 && forma[0] == U'+') ? 1 : 0;
            forma[k] = text::upper(forma[k]);
        }
        out += forma;
    }
    return text::to_utf8(out);
}

SborkaUdareniy sobrat_udareniya(std::istream& spisok, const std::filesystem::path& db_path) {
    auto tmp = db_path;
    tmp += ".tmp";
    std::filesystem::remove(tmp);
    sqlite3* db = nullptr;
    auto zakryt = [&] {
        sqlite3_close_v2(db);
        db = nullptr;
    };
    if (sqlite3_open_v2(tmp.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        std::string e = db ? sqlite3_errmsg(db) : "нет памяти";
        zakryt();
        throw std::runtime_error("словарь ударений не создаётся: " + e);
    }
    SborkaUdareniy itog;
    sqlite3_stmt* v_slova = nullptr;
    sqlite3_stmt* v_omografy = nullptr;
    try {
        auto exec = [&](const char* sql) {
            if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
                oshibka(db, "словарь ударений");
        };
        exec(
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
            "CREATE TABLE slova(s TEXT PRIMARY KEY, u TEXT) WITHOUT ROWID;"
            "CREATE TABLE omografy(s TEXT PRIMARY KEY, varianty TEXT) WITHOUT ROWID;"
            "BEGIN;");
        v_slova = prigotovit(db, "INSERT OR REPLACE INTO slova(s, u) VALUES (?1, ?2)");
        v_omografy = prigotovit(db, "INSERT OR REPLACE INTO omografy(s, varianty) VALUES (?1, ?2)");
        auto vstavit = [&](sqlite3_stmt* st, const std::string& a, const std::string& b) {
            sqlite3_bind_text(st, 1, a.data(), int(a.size()), SQLITE_STATIC);
            sqlite3_bind_text(st, 2, b.data(), int(b.size()), SQLITE_STATIC);
            int rc = sqlite3_step(st);
            sqlite3_reset(st);
            if (rc != SQLITE_DONE) oshibka(db, "словарь ударений: запись слова");
        };
        std::string line;
        while (std::getline(spisok, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            std::u32string slovo, formy;
            auto tab = line.find('\t');
            if (tab == std::string::npos) {
                formy = text::from_utf8(line);
            } else {
                slovo = text::to_lower(text::from_utf8(line.substr(0, tab)));
                formy = text::from_utf8(line.substr(tab + 1));
            }
            std::set<std::u32string> raznye;
            std::vector<std::u32string> varianty;
            std::size_t p = 0;
            while (p <= formy.size()) {
                auto q = formy.find(U'|', p);
                if (q == std::u32string::npos) q = formy.size();
                auto f = text::to_lower(text::trim(std::u32string_view(formy).substr(p, q - p)));
                if (!f.empty() && raznye.insert(f).second) varianty.push_back(f);
                p = q + 1;
            }
            if (slovo.empty() && !varianty.empty()) {
                slovo = varianty[0];
                std::erase(slovo, U'+');
            }
            if (slovo.empty() || varianty.empty()) {
                ++itog.propushcheno;
                continue;
            }
            if (varianty.size() == 1) {
                vstavit(v_slova, text::to_utf8(slovo), text::to_utf8(varianty[0]));
                ++itog.slova;
            } else {
                std::u32string vse;
                for (const auto& v : varianty) vse += (vse.empty() ? U"" : U"|") + v;
                vstavit(v_omografy, text::to_utf8(slovo), text::to_utf8(vse));
                ++itog.omografy;
            }
        }
        sqlite3_finalize(v_slova);
        sqlite3_finalize(v_omografy);
        v_slova = v_omografy = nullptr;
        exec("COMMIT;");
        if (sqlite3_close(db) != SQLITE_OK) oshibka(db, "словарь ударений не закрывается");
        db = nullptr;
        std::filesystem::rename(tmp, db_path);
    } catch (...) {
        sqlite3_finalize(v_slova);
        sqlite3_finalize(v_omografy);
        zakryt();
        std::error_code ec;
        std::filesystem::remove(tmp, ec);
        throw;
    }
    return itog;
}

}  // namespace lad
