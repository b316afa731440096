// A Windows program that plays the other processes of the Wine tests:
//   hold <file> <ready> <release>  opens <file> without any sharing, creates
//                                  <ready>, and keeps it open until <release> exists
//   wait <ready> <release>         creates <ready> and runs until <release> exists
//   exists <path>                  prints the attributes error (0 if none) and
//                                  what the swapper's existence test says
//   copy-name <path>               prints, in UTF-8, where the swapper copies a
//                                  replacement for the target <path>
//   (no arguments)                 writes the version tag found at the end of its own
//                                  file to "<own path>.ran": the program the swapper opens

#include "swapper/CommandLine.h"
#include "swapper/FileSystemWindows.h"
#include "swapper/Swap.h"

#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

namespace {

void create(const std::wstring& path, const std::string& content) {
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        CloseHandle(file);
    }
}

void waitFor(const std::wstring& path) {
    while (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        Sleep(10);
    }
}

std::string ownVersionTag() {
    std::vector<wchar_t> name(32768);
    GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    const HANDLE file =
        CreateFileW(name.data(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::string content;
    if (file != INVALID_HANDLE_VALUE) {
        char buffer[65536];
        DWORD got = 0;
        while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            content.append(buffer, got);
        }
        CloseHandle(file);
    }
    const std::string marker = "VERSION:";
    const auto at = content.rfind(marker);
    return at == std::string::npos ? "untagged" : content.substr(at + marker.size());
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    const std::vector<std::wstring> args = corvell::splitCommandLine(GetCommandLineW());
    const std::wstring mode = corvell::argumentAt(args, 1);
    if (mode == L"hold") {
        const HANDLE file =
            CreateFileW(args.at(2).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            return 1;
        }
        create(args.at(3), "held");
        waitFor(args.at(4));
        CloseHandle(file);
        return 0;
    }
    if (mode == L"wait") {
        create(args.at(2), "running");
        waitFor(args.at(3));
        return 0;
    }
    if (mode == L"exists") {
        const DWORD attributes = GetFileAttributesW(args.at(2).c_str());
        const DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
        corvell::WindowsFileSystem fs;
        std::printf("%lu %d\n", static_cast<unsigned long>(error), fs.exists(args.at(2)) ? 1 : 0);
        std::fflush(stdout);
        return 0;
    }
    if (mode == L"copy-name") {
        const std::wstring copy = corvell::copyFileOf(args.at(2));
        std::string text(copy.size() * 3, '\0');
        text.resize(static_cast<std::size_t>(
            WideCharToMultiByte(CP_UTF8, 0, copy.data(), static_cast<int>(copy.size()), text.data(),
                                static_cast<int>(text.size()), nullptr, nullptr)));
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
        return 0;
    }
    wchar_t name[32768];
    GetModuleFileNameW(nullptr, name, 32768);
    create(std::wstring(name) + L".ran", ownVersionTag());
    return 0;
}
