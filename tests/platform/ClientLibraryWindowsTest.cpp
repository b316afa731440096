#include "platform/ClientLibrary.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The test machine has no Firebird client: neither beside this program nor
// on the search path. Asking for it must give an error naming the library,
// and asking again must look again rather than remember a half-made load.
TEST(ClientLibrary, MissingLibraryIsAnErrorNamingIt) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            platform::clientLibraryEntry("fb_get_master_interface");
            FAIL() << "a client library was found";
        } catch (const platform::ClientLibraryError& error) {
            const std::string message = error.what();
            EXPECT_EQ(message.rfind("Cannot load the database client library fbclient.dll: ", 0),
                      0u)
                << message;
        }
    }
}

} // namespace
