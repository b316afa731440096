#pragma once

// The test server as scripts/firebird-server.sh runs it, for the tests that
// stop or kill it. They act only on the server that the script started from
// the settings its `env` exported (folder, port, version), and only when the
// tests' databases are on that server.

#include "ChildProcess.h"
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include <sys/types.h>

namespace faulttest {

inline clitest::ProcessOutcome serverScript(const std::string& command,
                                            std::chrono::seconds deadline) {
    return clitest::ChildProcess(PALDRIN_SOURCE_DIR "/scripts/firebird-server.sh", {command}, {},
                                 deadline)
        .wait();
}

// The pid of the running server that the script started with the exported
// settings; 0 when there is none, or the tests' databases are elsewhere.
inline pid_t scriptServerPid() {
    const char* state = std::getenv("PALDRIN_FIREBIRD_STATE");
    const char* server = std::getenv("PALDRIN_TEST_SERVER");
    const auto port = testsupport::serverPort();
    if (state == nullptr || *state == '\0' || server == nullptr || !port ||
        std::string(server) != "localhost/" + std::to_string(*port)) {
        return 0;
    }
    const auto outcome = serverScript("pid", std::chrono::seconds(30));
    if (!outcome.exited || outcome.exitCode != 0 || outcome.out.empty() ||
        outcome.out.find_first_not_of("0123456789\n") != std::string::npos) {
        return 0;
    }
    return static_cast<pid_t>(std::stol(outcome.out));
}

} // namespace faulttest

// Skips the test, or fails it under CI, unless the test server is one that
// scripts/firebird-server.sh started with the exported settings.
#define PALDRIN_REQUIRE_SCRIPT_SERVER()                                                            \
    do {                                                                                           \
        if (::faulttest::scriptServerPid() == 0) {                                                 \
            const char* why = "this test stops the test server, so it runs only against one that " \
                              "scripts/firebird-server.sh started with the settings of its env "   \
                              "(PALDRIN_FIREBIRD_STATE, PALDRIN_FIREBIRD_PORT)";                   \
            if (::testsupport::ciRun())                                                            \
                FAIL() << why;                                                                     \
            GTEST_SKIP() << why;                                                                   \
        }                                                                                          \
    } while (false)
