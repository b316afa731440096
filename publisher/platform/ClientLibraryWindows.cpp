#include "platform/ClientLibrary.h"

#include "platform/System.h"
#include "text/CommandLine.h"

#include <string>
#include <windows.h>

namespace platform {

namespace {

constexpr char kLibraryName[] = "fbclient.dll";

// A library that cannot be loaded must give an error, never a system box
// that waits for the user.
HMODULE loadQuietly(const std::string& path, DWORD flags) {
    DWORD previous = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous);
    const HMODULE module = LoadLibraryExA(path.c_str(), nullptr, flags);
    const DWORD error = GetLastError();
    SetThreadErrorMode(previous, nullptr);
    SetLastError(error);
    return module;
}

// The copy beside the program comes first, with its own folder searched for
// the libraries it needs; then the system's search path. The library must
// outlive every interface taken from it, so it is never freed.
HMODULE library() {
    static const HMODULE handle = [] {
        const std::string beside =
            text::programFolder(runningProgramPath(), text::PathStyle::Windows) + kLibraryName;
        HMODULE loaded = loadQuietly(beside, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!loaded) {
            loaded = loadQuietly(kLibraryName, 0);
        }
        if (!loaded) {
            const DWORD error = GetLastError();
            throw ClientLibraryError(std::string("Cannot load the database client library ") +
                                     kLibraryName + ": " + statusDescription(error));
        }
        return loaded;
    }();
    return handle;
}

} // namespace

void* clientLibraryEntry(const char* name) {
    const FARPROC entry = GetProcAddress(library(), name);
    if (!entry) {
        throw ClientLibraryError(std::string("The database client library ") + kLibraryName +
                                 " has no entry point " + name);
    }
    return reinterpret_cast<void*>(entry);
}

} // namespace platform
