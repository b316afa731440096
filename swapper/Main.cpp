// Corvell: installs a replacement file over its target and opens the result.
// Usage: corvell <target path> <replacement path>. Shows nothing, ends with 0;
// on Linux, standard error says when the result cannot be opened.

#include "swapper/CommandLine.h"
#include "swapper/Swap.h"

#include <string>
#include <vector>

#ifdef _WIN32
#include "swapper/FileSystemWindows.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    try {
        const std::vector<std::wstring> arguments = corvell::splitCommandLine(GetCommandLineW());
        corvell::WindowsFileSystem fs;
        corvell::swapAndOpen(fs, corvell::argumentAt(arguments, 1),
                             corvell::argumentAt(arguments, 2));
    } catch (...) {
        // Only running out of memory gets here, and the swapper reports nothing.
    }
    return 0;
}
#else
#include "swapper/FileSystemPosix.h"

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> arguments(argv, argv + argc);
        corvell::PosixFileSystem fs;
        corvell::swapAndOpen(fs, corvell::argumentAt(arguments, 1),
                             corvell::argumentAt(arguments, 2));
    } catch (...) {
        // Only running out of memory gets here, and the swapper reports nothing.
    }
    return 0;
}
#endif
