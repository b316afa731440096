/*
 * Loads the Firebird client library with dlopen on the first request for an entry point and looks
 * up names in that one handle from then on.
 */
#include "platform/ClientLibrary.h"

#include <dlfcn.h>
#include <string>

namespace platform {

namespace {

constexpr char kLibraryName[] = "libfbclient.so.2";

std::string lastError() {
    // dlerror() clears the message it returns, so it is called once and the result kept.
    const char* reason = ::dlerror();
    return reason ? reason : "unknown reason";
}

// The library must outlive every interface taken from it, so it is never
// closed.
void* library() {
    // A throw leaves the static uninitialised, so the next call tries to load again.
    static void* const handle = [] {
        void* loaded = ::dlopen(kLibraryName, RTLD_NOW | RTLD_GLOBAL);
        if (!loaded) {
            throw ClientLibraryError(std::string("Cannot load the database client library ") +
                                     kLibraryName + ": " + lastError());
        }
        return loaded;
    }();
    return handle;
}

} // namespace

void* clientLibraryEntry(const char* name) {
    void* const entry = ::dlsym(library(), name);
    if (!entry) {
        throw ClientLibraryError(std::string("The database client library ") + kLibraryName +
                                 " has no entry point " + name);
    }
    return entry;
}

} // namespace platform
