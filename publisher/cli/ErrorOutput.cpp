/*
 * Writes errors to the console after flushing standard output, and lets a failed write turn a
 * success status, but no other, into a failure.
 */
#include "ErrorOutput.h"

#include "ConsoleView.h"
#include "ExitStatus.h"
#include "platform/System.h"

#include <cstdio>

void printError(const std::string& text) {
    std::fflush(stdout);
    platform::writeText(stderr, forConsole(text) + "\n");
}

int withOutputFailure(int status, const std::string& failure) {
    if (failure.empty()) {
        return status;
    }
    std::fprintf(stderr, "cannot write to standard output: %s\n", failure.c_str());
    return status == exit_status::kSuccess ? exit_status::kFileFailed : status;
}
