// Программа тестов слоя Win32. С ключом --vtoroy-ekzemplyar ИМЯ она — второй
// процесс для проверки замка одного экземпляра: код выхода — ответ замка.
#include <gtest/gtest.h>

#include <windows.h>
// shellapi.h — только после windows.h.
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "platform/system.h"

namespace {

// Имя замка из командной строки UTF-16: argv main — в кодовой странице ANSI,
// кириллица в ней теряется.
int vtoroy_ekzemplyar(const wchar_t* w) {
    int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    std::string name(std::size_t(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, -1, name.data(), n, nullptr, nullptr);
    using R = lad::platform::SingleInstance::Result;
    auto r = lad::platform::make_single_instance(name)->acquire();
    return r == R::FIRST ? 10 : r == R::ALREADY_RUNNING ? 11 : 12;
}

// Падение — код выхода, а не окно отладчика (под Wine — winedbg, который
// ждёт без конца).
LONG WINAPI upal(EXCEPTION_POINTERS* e) {
    std::fprintf(stderr, "Необработанное исключение 0x%08lx по адресу %p\n",
                 e->ExceptionRecord->ExceptionCode, e->ExceptionRecord->ExceptionAddress);
    std::fflush(stderr);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

int main(int argc, char** argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(upal);
    int wargc = 0;
    wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &wargc);
    if (wargv && wargc == 3 && std::wstring(wargv[1]) == L"--vtoroy-ekzemplyar")
        return vtoroy_ekzemplyar(wargv[2]);
    LocalFree(wargv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
