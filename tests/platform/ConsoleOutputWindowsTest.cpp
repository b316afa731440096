#include "platform/ConsoleOutput.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using platform::TextRoute;

// "Não foi possível" in the ANSI code page, Windows-1252.
const std::string kAnsiText = "N\xE3o foi poss\xEDvel\n";

std::string readAll(std::FILE* stream) {
    std::string bytes;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
        bytes.append(buffer, n);
    }
    return bytes;
}

TEST(ConsoleOutput, AFileTakesTheBytesAsTheyAre) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(platform::textRoute(file), TextRoute::Bytes);
    ASSERT_TRUE(platform::writeText(file, kAnsiText));
    std::rewind(file);
    EXPECT_EQ(readAll(file), kAnsiText);
    std::fclose(file);
}

TEST(ConsoleOutput, APipeTakesTheBytesAsTheyAre) {
    int ends[2];
    ASSERT_EQ(_pipe(ends, 4096, _O_BINARY), 0);
    std::FILE* writer = _fdopen(ends[1], "wb");
    std::FILE* reader = _fdopen(ends[0], "rb");
    ASSERT_NE(writer, nullptr);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(platform::textRoute(writer), TextRoute::Bytes);
    ASSERT_TRUE(platform::writeText(writer, kAnsiText));
    std::fclose(writer);
    EXPECT_EQ(readAll(reader), kAnsiText);
    std::fclose(reader);
}

// The NUL device is a character device as a console is, but no console.
TEST(ConsoleOutput, TheNullDeviceIsNoConsole) {
    std::FILE* device = std::fopen("NUL", "wb");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(platform::textRoute(device), TextRoute::Bytes);
    EXPECT_TRUE(platform::writeText(device, kAnsiText));
    std::fclose(device);
}

// The console's own screen shows the accented letters, whatever its code page.
TEST(ConsoleOutput, AConsoleShowsTheTextInWideCharacters) {
    // A console of this test's own, whatever this program was started with.
    FreeConsole();
    ASSERT_TRUE(AllocConsole()) << "no console (error " << GetLastError() << ")";
    const HANDLE screen =
        CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE) << GetLastError();
    // An OEM code page, in which the ANSI bytes would show other letters.
    SetConsoleOutputCP(850);
    CONSOLE_SCREEN_BUFFER_INFO before{};
    if (!GetConsoleScreenBufferInfo(screen, &before)) {
        CloseHandle(screen);
        GTEST_SKIP() << "the console has no screen to read back: under Wine a console needs a "
                        "display (DISPLAY)";
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(screen), _O_WRONLY);
    std::FILE* console = _fdopen(descriptor, "w");
    ASSERT_NE(console, nullptr);
    EXPECT_EQ(platform::textRoute(console), TextRoute::WideConsole);

    ASSERT_TRUE(platform::writeText(console, "N\xE3o poss\xEDvel"));
    wchar_t shown[16] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(screen, shown, 12, before.dwCursorPosition, &read));
    EXPECT_EQ(std::wstring(shown, read), L"N\u00E3o poss\u00EDvel");
    std::fclose(console);
}

} // namespace
