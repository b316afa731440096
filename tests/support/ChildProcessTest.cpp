#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using clitest::ChildProcess;
using namespace std::chrono_literals;

ChildProcess shell(const std::string& script) {
    return ChildProcess("/bin/sh", {"-c", script}, {}, 60s);
}

// The outcome carries the child's own resource use: a shell that holds a
// string of 30 MB has a peak resident set of at least that, and its work
// (with that of the programs it waited for) takes processor time.
TEST(ChildProcessTest, OutcomeHoldsTheChildsPeakResidentSetAndProcessorTime) {
    ChildProcess child = shell("x=$(head -c 30000000 /dev/zero | tr '\\0' a); echo ${#x}");
    const clitest::ProcessOutcome outcome = child.wait();
    ASSERT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.out, "30000000\n");
    EXPECT_GE(outcome.peakKiB, 30000000 / 1024);
    EXPECT_GT(outcome.cpuSeconds, 0.0);
}

// A long output arrives in many reads; a text that one read splits is found
// all the same, later texts after earlier ones, and a text never written is
// not found once the child has ended.
TEST(ChildProcessTest, WaitForOutputFindsTextsAcrossReadsOfALongOutput) {
    ChildProcess child = shell("seq 1 300000");
    EXPECT_TRUE(child.waitForOutput("\n150000\n150001\n"));
    EXPECT_TRUE(child.waitForOutput("\n299999\n300000\n"));
    EXPECT_FALSE(child.waitForOutput("\n300001\n"));
    const clitest::ProcessOutcome outcome = child.wait();
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exitCode, 0);
}

// A text whose two parts the child writes a while apart, so that they
// almost always arrive in two reads.
TEST(ChildProcessTest, WaitForOutputFindsATextWrittenInTwoParts) {
    ChildProcess child = shell("printf 'ready and wai'; sleep 0.5; printf 'ting\\n'");
    EXPECT_TRUE(child.waitForOutput("ready and waiting\n"));
    EXPECT_EQ(child.wait().exitCode, 0);
}

} // namespace
