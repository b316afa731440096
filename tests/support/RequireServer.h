#pragma once

#include "TestDatabase.h"

#include <gtest/gtest.h>

// Skips the test when no server is configured, or fails it under CI.
#define PALDRIN_REQUIRE_SERVER()                                                                   \
    do {                                                                                           \
        if (!::testsupport::serverAvailable()) {                                                   \
            if (::testsupport::ciRun())                                                            \
                FAIL() << "PALDRIN_TEST_SERVER / PALDRIN_TEST_SERVER_DIR are not set; run "        \
                          "eval \"$(scripts/firebird-server.sh env)\"";                            \
            GTEST_SKIP() << "no Firebird server configured (scripts/firebird-server.sh)";          \
        }                                                                                          \
    } while (false)
