// paldrin-cli.exe's messages as a console shows them: a console's own code
// page is the OEM one (850 in Brazil), not the ANSI one of the program's
// texts, so there they must go as wide characters; redirected, they stay
// ANSI bytes. (Wine's C runtime already widens what it writes to a console,
// which Windows' does not: the platform's own tests check that the program
// does it itself.)

#include "WindowDriver.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

using windowtest::programsFolder;

// "Execução não autorizada!", the refused start's message.
constexpr wchar_t kShown[] = L"Execu\u00E7\u00E3o n\u00E3o autorizada!";
constexpr char kAnsi[] = "Execu\xE7\xE3o n\xE3o autorizada!";

// Runs paldrin-cli.exe refused, its standard output and error on `output`;
// returns its exit status.
DWORD runRefused(HANDLE output) {
    const std::string program = programsFolder() + "paldrin-cli.exe";
    std::string commandLine = "\"" + program + "\" Caption srv db pasta WRONGTOK";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
        ADD_FAILURE() << "cannot start " << program;
        return 0xFFFFFFFF;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return status;
}

TEST(PaldrinCliOutput, AConsoleShowsTheMessageWithItsAccents) {
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << "no console (error " << GetLastError() << ")";
    SetConsoleOutputCP(850);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE screen =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE) << GetLastError();
    CONSOLE_SCREEN_BUFFER_INFO before{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &before))
        << "the console has no screen (under Wine it needs a display)";

    EXPECT_EQ(runRefused(screen), 2u);
    const std::wstring expected = kShown;
    std::wstring shown(expected.size(), L'\0');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()),
                                            before.dwCursorPosition, &read));
    shown.resize(read);
    EXPECT_TRUE(shown == expected) << "the console shows other letters";
    CloseHandle(screen);
    FreeConsole();
}

TEST(PaldrinCliOutput, APipeTakesTheAnsiBytes) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    const DWORD status = runRefused(writeEnd);
    CloseHandle(writeEnd);
    std::string bytes;
    char buffer[512];
    DWORD n = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        bytes.append(buffer, n);
    }
    CloseHandle(readEnd);
    EXPECT_EQ(status, 2u);
    EXPECT_EQ(bytes, std::string(kAnsi) +
                         "\r\npaldrin-cli --help tells the seven arguments and the options\r\n");
}

} // namespace
