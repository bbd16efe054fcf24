// Системное Win32: замок одного экземпляра (в том же процессе и из другого),
// автозапуск через ключ Run, идентификатор машины.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>

#include "platform/system.h"
#include "win_sreda.h"

namespace lad::platform {
namespace {

using R = SingleInstance::Result;

// Второй процесс — эта же программа с ключом --vtoroy-ekzemplyar: его код
// выхода — ответ замка (10 первый, 11 уже запущен, 12 ошибка).
int vtoroy_process(const std::string& name) {
    std::wstring cmd = L"\"" + executable_path().wstring() + L"\" --vtoroy-ekzemplyar \"" +
                       win_test::shirokaya(name) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    DWORD code = 0;
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 99);
        code = DWORD(-2);
    } else {
        GetExitCodeProcess(pi.hProcess, &code);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return int(code);
}

TEST(Win32SingleInstance, SecondHolderIsRefusedInProcessAndFromChild) {
    // Замок держится до конца процесса: имя своё на каждый прогон теста.
    static int n = 0;
    std::string name = "Ладослов.тест." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(++n);
    // Пока замок свободен, другой процесс — первый (и отпускает его, выходя).
    EXPECT_EQ(vtoroy_process(name), 10);

    auto first = make_single_instance(name);
    ASSERT_EQ(first->acquire(), R::FIRST);
    EXPECT_EQ(make_single_instance(name)->acquire(), R::ALREADY_RUNNING);
    EXPECT_EQ(vtoroy_process(name), 11);
    // Другое имя — другой замок.
    EXPECT_EQ(make_single_instance(name + ".другой")->acquire(), R::FIRST);
}

TEST(Win32SingleInstance, BadNameFailsWithSystemCode) {
    // Обратная косая черта в имени объекта ядра — неверный путь.
    auto bad = make_single_instance("Нет\\такого\\пространства");
    EXPECT_EQ(bad->acquire(), R::FAILED);
    EXPECT_NE(bad->error_code(), 0);
}

std::wstring run_value(const std::string& app_id) {
    wchar_t buf[1024];
    DWORD size = sizeof buf;
    LONG rc = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                           win_test::shirokaya(app_id).c_str(), RRF_RT_REG_SZ, nullptr, buf, &size);
    return rc == ERROR_SUCCESS ? std::wstring(buf) : L"<нет>";
}

TEST(Win32Autostart, RunKeySetGetDeleteWithCyrillicName) {
    const std::string id = "Ладослов тест";
    const std::string cmd = "\"C:\\Программы\\Ладослов\\ladoslov.exe\" --тихо";
    set_autostart(id, false, "");  // остаток прошлого прогона
    EXPECT_FALSE(get_autostart(id));

    set_autostart(id, true, cmd);
    EXPECT_TRUE(get_autostart(id));
    EXPECT_EQ(run_value(id), win_test::shirokaya(cmd));
    EXPECT_FALSE(get_autostart("Ладослов"));  // другое имя не задето

    set_autostart(id, false, "");
    EXPECT_FALSE(get_autostart(id));
    EXPECT_EQ(run_value(id), L"<нет>");
    EXPECT_NO_THROW(set_autostart(id, false, ""));  // удалить нечего — не ошибка
}

TEST(Win32System, MachineIdIsStableAndNamesAreKnown) {
    auto a = machine_guid();
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->size(), 36u) << *a;  // GUID: 8-4-4-4-12
    EXPECT_EQ(machine_guid(), a);
    EXPECT_FALSE(computer_name().empty());
    EXPECT_FALSE(user_name().empty());

    auto exe = executable_path();
    EXPECT_TRUE(exe.is_absolute());
    EXPECT_EQ(exe.filename(), "lad_win32_tests.exe");
}

TEST(Win32System, OpenLinkRefusesOtherSchemes) {
    for (const char* url : {"http://example.org", "file:///C:/windows/win.ini", "calc.exe", "", "HTTPS//x"})
        EXPECT_FALSE(open_link(url)) << url;
    EXPECT_FALSE(open_folder("C:\\нет\\такой\\папки"));
}

// Боковой канал замка («ladoslov --quit»): пока первый не слушает, просьба
// не проходит; потом доходит в его поток канала.
TEST(Win32SingleInstance, VtoroyPrositPervyyCherezKanal) {
    std::string name = "Ладослов.канал." + std::to_string(GetCurrentProcessId());
    auto first = make_single_instance(name);
    ASSERT_EQ(first->acquire(), R::FIRST);
    auto second = make_single_instance(name);
    ASSERT_EQ(second->acquire(), R::ALREADY_RUNNING);
    EXPECT_FALSE(second->poprosit("quit"));
    std::atomic<int> prosby{0};
    first->slushat([&](const std::string& p) {
        if (p == "quit") ++prosby;
    });
    EXPECT_TRUE(second->poprosit("quit"));
    EXPECT_TRUE(win_test::zhdat([&] { return prosby == 1; }));
}

}  // namespace
}  // namespace lad::platform
