#pragma once

#include "text/VersionStamp.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the publisher asks of the operating system besides its files and the
// database client: the command line, the environment, the system's texts and
// separators, and the console. One implementation per system
// (SystemPosix.cpp, SystemWindows.cpp); what both share is in System.cpp.
namespace platform {

// --- The program and its command line

// The program's command line as 8-bit arguments: on Windows the raw command
// line split by text::splitCommandLine, elsewhere argv as given. Element 0 is
// the full path of the running program.
std::vector<std::string> programArguments(int argc, char** argv);

// The folder of the program path in element 0 of `args`, up to and including
// its last separator; empty text when it has none.
std::string programFolder(const std::vector<std::string>& args);

// A folder given on the command line in programFolder()'s form: ending in a separator.
std::string asProgramFolder(std::string_view folder);

// The arguments with element 0 replaced by the running program's full path
// (kept when the system cannot tell it).
std::vector<std::string> withRunningProgram(std::vector<std::string> args, std::string program);

// The running program's full path, in the system's 8-bit code page on
// Windows; empty text where the system cannot tell it.
std::string runningProgramPath();

// The value of one of the program's environment variables; nothing when it
// is not set.
std::optional<std::string> environmentVariable(const std::string& name);

// --- The system's own texts and settings

// The operating system's own description of a status code, without its
// trailing line break and full stop; empty where the system has none.
std::string statusDescription(std::uint32_t status);

// The separators of the system's date and time settings: the C locale's on
// Linux, the user's settings on Windows.
text::LocaleSeparators localeSeparators();

// The program's 8-bit texts are in the system's own encoding: the ANSI code
// page on Windows, the locale's encoding (UTF-8) elsewhere. This is such a
// text as the screen (a terminal, the window toolkit's 8-bit text) takes it.
// On Windows that is the text itself. Elsewhere, a byte that is not valid
// UTF-8 is shown as Windows-1252; the text itself is never changed.
std::string screenText(std::string_view text);

// --- Text output to a console

// How the program's texts reach standard output or standard error.
enum class TextRoute {
    // A file, a pipe, a device, or any terminal outside Windows: the bytes
    // as they are.
    Bytes,
    // A Windows console: it shows 8-bit text in its own code page (the OEM
    // one, 850 in Brazil), not in the ANSI code page that the program's
    // texts are in, so they go as wide characters converted from that.
    WideConsole,
};

TextRoute textRoute(std::FILE* stream);

// Writes a program text (bytes in the system's own encoding) to the stream
// by its route, after whatever the stream still holds. False when the write
// failed.
bool writeText(std::FILE* stream, std::string_view text);

// True when the stream writes to an interactive terminal.
bool isTerminal(std::FILE* stream);

// The width in columns of the terminal the stream writes to, as the terminal
// reports it; nothing when it does not.
std::optional<int> reportedColumns(std::FILE* stream);
// That width, else the COLUMNS variable's, else 80.
int terminalColumns(std::FILE* stream);

// Makes a write to a closed output (a pipe whose reader has gone) fail like
// any other write, instead of ending the program.
void keepRunningOnClosedOutput();

// Ends the program at once with `status`, after writing out what the
// standard streams still hold, but without the clean-up of the libraries it
// loaded: for a program that left a thread waiting inside one (the database
// client making an attachment that was given up), whose clean-up would wait
// for that thread without end.
[[noreturn]] void endAtOnce(int status);

// --- Requests to stop

// The requests to stop that a console program can be sent: Ctrl-C, and a
// termination request (SIGTERM).
enum class StopSignal { Interrupt, Terminate };

// Makes each watched signal only a request that stopRequested() then answers,
// instead of ending the program; call it first thing, before any other
// thread starts.
void watchStopSignals(std::initializer_list<StopSignal> watched);
// True once a watched signal has arrived.
bool stopRequested(StopSignal signal);

// While it lives, keeps the program's own handling of Ctrl-C and termination
// requests: the database client library's first connection installs handlers
// of its own for them, which shut every connection and the embedded engine
// down and leave the program running. On destruction SIGINT and SIGTERM get
// back the handling they had at construction. Nothing to keep on Windows.
class SignalHandlingKept {
public:
    SignalHandlingKept();
    ~SignalHandlingKept();
    SignalHandlingKept(const SignalHandlingKept&) = delete;
    SignalHandlingKept& operator=(const SignalHandlingKept&) = delete;

    struct Saved;

private:
    std::unique_ptr<Saved> saved_;
};

// A thread of its own for what must happen while the program's one thread
// is blocked inside a call that only another thread can end: it calls
// `onTick` about ten times a second, and `onStop` as soon as a watched stop
// signal arrives (watchStopSignals() comes first). Both run on that thread
// and must do nothing but what is safe beside the blocked one. Ends when
// destroyed.
class StopWatcher {
public:
    StopWatcher(std::function<void(StopSignal)> onStop, std::function<void()> onTick);
    ~StopWatcher();
    StopWatcher(const StopWatcher&) = delete;
    StopWatcher& operator=(const StopWatcher&) = delete;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace platform
