// Windows: LoadLibraryExW с поиском зависимостей только в папке самой
// библиотеки и в System32 — никаких путей поиска и текущей папки.
#include "platform/biblioteka.h"

#include <windows.h>

namespace lad::platform {

namespace {

class BibliotekaWin final : public Biblioteka {
  public:
    explicit BibliotekaWin(HMODULE h) : h_(h) {}
    ~BibliotekaWin() override = default;
    void* simvol(const char* imya) override { return reinterpret_cast<void*>(GetProcAddress(h_, imya)); }

  private:
    HMODULE h_;
};

std::string tekst_oshibki(DWORD kod) {
    wchar_t* buf = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        kod, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string out;
    if (n && buf) {
        int len = WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        out.resize(len > 0 ? len : 0);
        if (len > 0)
            WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), out.data(), len, nullptr, nullptr);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
            out.pop_back();
    }
    if (buf) LocalFree(buf);
    if (out.empty()) out = "LoadLibraryExW: " + std::to_string(kod);
    return out;
}

}  // namespace

std::unique_ptr<Biblioteka> otkryt_biblioteku(const std::filesystem::path& put, std::string& oshibka) {
    if (!put.is_absolute()) {
        oshibka = "путь библиотеки не полный: " + put.string();
        return nullptr;
    }
    HMODULE h = LoadLibraryExW(put.wstring().c_str(), nullptr,
                               LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!h) {
        oshibka = tekst_oshibki(GetLastError());
        return nullptr;
    }
    return std::make_unique<BibliotekaWin>(h);
}

}  // namespace lad::platform
