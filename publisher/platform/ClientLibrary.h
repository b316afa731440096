#pragma once

#include <stdexcept>

namespace platform {

// The database client library cannot be loaded, or lacks an entry point; the
// message names the library and the system's reason.
class ClientLibraryError : public std::runtime_error {
    using runtime_error::runtime_error;
};

// The address of an entry point of the Firebird client library. The library
// is loaded on first use, so that a machine without it still runs the
// program up to its first connection, and it stays loaded until the program
// ends. Windows looks for fbclient.dll in the program's folder first, then
// along the system's search path; elsewhere the system's libfbclient.so.2 is
// used.
void* clientLibraryEntry(const char* name);

} // namespace platform
