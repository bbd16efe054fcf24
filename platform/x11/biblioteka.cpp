// Linux: dlopen с RTLD_LOCAL | RTLD_DEEPBIND — библиотека со своими копиями
// OpenSSL и zlib берёт их у себя, а не у системы (и наоборот).
#include "platform/biblioteka.h"

#include <dlfcn.h>

namespace lad::platform {

namespace {

class BibliotekaDl final : public Biblioteka {
  public:
    explicit BibliotekaDl(void* h) : h_(h) {}
    // Библиотеку не выгружаем: её потоки и обработчики atexit могут жить до
    // конца процесса.
    ~BibliotekaDl() override = default;
    void* simvol(const char* imya) override { return dlsym(h_, imya); }

  private:
    void* h_;
};

}  // namespace

std::unique_ptr<Biblioteka> otkryt_biblioteku(const std::filesystem::path& put, std::string& oshibka) {
    if (!put.is_absolute()) {
        oshibka = "путь библиотеки не полный: " + put.string();
        return nullptr;
    }
    void* h = dlopen(put.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    if (!h) {
        const char* e = dlerror();
        oshibka = e ? e : "dlopen";
        return nullptr;
    }
    return std::make_unique<BibliotekaDl>(h);
}

}  // namespace lad::platform
