#include "translator/spm.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>

namespace lad {

namespace {

struct Most {
    void* lib = nullptr;
    std::string oshibka;
    void (*free_)(void*) = nullptr;
    void* (*load)(const char*, std::size_t, char**) = nullptr;
    void (*close)(void*) = nullptr;
    char* (*encode)(void*, const char*, std::size_t, std::size_t*, char**) = nullptr;
    char* (*decode)(void*, const char*, std::size_t, char**) = nullptr;
    char* (*train)(const char*, std::size_t, std::size_t*, char**) = nullptr;
};

std::filesystem::path papka_programmy() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p.parent_path();
}

const Most& most() {
    static Most m = [] {
        Most r;
        std::vector<std::filesystem::path> mesta{papka_programmy() / LAD_SPM_MOST_IMYA};
#ifdef LAD_SPM_MOST_PUT
        mesta.emplace_back(LAD_SPM_MOST_PUT);
#endif
        for (const auto& p : mesta) {
            std::error_code ec;
            if (!std::filesystem::is_regular_file(p, ec)) continue;
            r.lib = dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
            if (r.lib) break;
            const char* e = dlerror();
            r.oshibka = e ? e : "dlopen";
        }
        if (!r.lib) {
            if (r.oshibka.empty()) r.oshibka = std::string("нет библиотеки ") + LAD_SPM_MOST_IMYA;
            return r;
        }
        auto sym = [&](const char* imya) { return dlsym(r.lib, imya); };
        r.free_ = reinterpret_cast<void (*)(void*)>(sym("lad_spm_free"));
        r.load = reinterpret_cast<void* (*)(const char*, std::size_t, char**)>(sym("lad_spm_load"));
        r.close = reinterpret_cast<void (*)(void*)>(sym("lad_spm_close"));
        r.encode = reinterpret_cast<char* (*)(void*, const char*, std::size_t, std::size_t*, char**)>(
            sym("lad_spm_encode"));
        r.decode =
            reinterpret_cast<char* (*)(void*, const char*, std::size_t, char**)>(sym("lad_spm_decode"));
        r.train =
            reinterpret_cast<char* (*)(const char*, std::size_t, std::size_t*, char**)>(sym("lad_spm_train"));
        if (!r.free_ || !r.load || !r.close || !r.encode || !r.decode || !r.train) {
            r.oshibka = "в библиотеке токенизатора нет нужных функций";
            r.lib = nullptr;
        }
        return r;
    }();
    if (!m.lib) throw std::runtime_error("токенизатор недоступен: " + m.oshibka);
    return m;
}

[[noreturn]] void brosit(const Most& m, char* err, const char* chto) {
    std::string s = err ? err : "неизвестная ошибка";
    if (err) m.free_(err);
    throw std::runtime_error(std::string(chto) + ": " + s);
}

}  // namespace

std::unique_ptr<Tokenizator> Tokenizator::iz_baytov(const std::string& bytes) {
    const auto& m = most();
    char* err = nullptr;
    void* h = m.load(bytes.data(), bytes.size(), &err);
    if (!h) brosit(m, err, "токенизатор не читается");
    std::unique_ptr<Tokenizator> t(new Tokenizator());
    t->h_ = h;
    return t;
}

Tokenizator::~Tokenizator() {
    if (h_) most().close(h_);
}

std::vector<std::string> Tokenizator::encode(const std::string& text) const {
    const auto& m = most();
    char* err = nullptr;
    std::size_t len = 0;
    char* p = m.encode(h_, text.data(), text.size(), &len, &err);
    if (!p) brosit(m, err, "токенизатор");
    std::vector<std::string> out;
    std::size_t b = 0;
    for (std::size_t i = 0; i < len; ++i)
        if (p[i] == '\0') {
            out.emplace_back(p + b, i - b);
            b = i + 1;
        }
    m.free_(p);
    return out;
}

std::string Tokenizator::decode(const std::vector<std::string>& pieces) const {
    const auto& m = most();
    std::string buf;
    for (const auto& s : pieces) {
        buf += s;
        buf.push_back('\0');
    }
    char* err = nullptr;
    char* p = m.decode(h_, buf.data(), buf.size(), &err);
    if (!p) brosit(m, err, "токенизатор");
    std::string out(p);
    m.free_(p);
    return out;
}

std::string spm_nauchit(const std::vector<std::string>& stroki,
                        const std::map<std::string, std::string>& param) {
    const auto& m = most();
    // Обучатель читает файл: пишем строки во временный.
    auto put = std::filesystem::temp_directory_path() /
               ("lad_spm_" + std::to_string(::getpid()) + "_" +
                std::to_string(reinterpret_cast<std::uintptr_t>(&stroki)) + ".txt");
    {
        std::ofstream f(put, std::ios::binary);
        for (const auto& s : stroki) f << s << "\n";
    }
    std::string args = "input=" + put.string();
    args.push_back('\0');
    for (const auto& [k, v] : param) {
        args += k + "=" + v;
        args.push_back('\0');
    }
    char* err = nullptr;
    std::size_t len = 0;
    char* p = m.train(args.data(), args.size(), &len, &err);
    std::error_code ec;
    std::filesystem::remove(put, ec);
    if (!p) brosit(m, err, "обучение SentencePiece");
    std::string out(p, len);
    m.free_(p);
    return out;
}

}  // namespace lad
