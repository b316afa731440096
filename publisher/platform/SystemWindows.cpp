/*
 * Serves the program's platform calls through the Win32 API and the C run-time. Text output takes
 * one of two ways: textRoute() decides whether a stream is a console, and writeText() then sends
 * it UTF-16 or plain bytes. Stop requests pass through two flags: watchStopSignals() installs
 * handlers that set them, stopRequested() reads them, and a StopWatcher thread polls them and
 * calls back. Without watchStopSignals() the flags stay at zero, so it has to come before either
 * reader is of use.
 */
#include "platform/System.h"

#include "text/Ascii.h"
#include "text/CommandLine.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>

#include <io.h>
#include <windows.h>

namespace platform {

std::string runningProgramPath() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        // A path that does not fit is cut off and the call returns the full buffer size, so only a
        // smaller result is known to be complete. The buffer then doubles, from 260 to 520 and so
        // on, until the path fits.
        const DWORD n = GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return {};
        }
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The arguments that the C run-time hands to main are split by other rules
// (backslashes before quotes), so the raw command line is split here.
std::vector<std::string> programArguments(int, char**) {
    return withRunningProgram(text::splitCommandLine(GetCommandLineA()), runningProgramPath());
}

std::string programFolder(const std::vector<std::string>& args) {
    return text::programFolder(text::argumentAt(args, 0), text::PathStyle::Windows);
}

std::string asProgramFolder(std::string_view folder) {
    return text::asProgramFolder(folder, text::PathStyle::Windows);
}

std::string statusDescription(std::uint32_t status) {
    char* text = nullptr;
    // The system allocates the text and stores its address through the fifth argument, hence the
    // cast. Inserts such as %1 stay as they are, because no values are passed for them.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, status, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    // An unknown status leaves the pointer null and the length 0, which gives an empty result. The
    // text is copied before its buffer is released.
    std::string result(text ? text : "", length);
    LocalFree(text);
    // System messages usually end in a full stop and a line break; both kinds of ending come off
    // in whatever order they stand.
    while (!result.empty() && (text::isBlankOrControl(result.back()) || result.back() == '.')) {
        result.pop_back();
    }
    return result;
}

namespace {

// The first character of a locale setting, or `fallback` when it is unset.
char localeCharacter(LCTYPE item, char fallback) {
    char value[8] = {};
    // The count returned includes the closing null, so 1 means an empty setting and 0 a failed
    // call; both give the fallback. Of a longer separator, such as ". ", the first character is
    // taken.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, item, value, sizeof value) > 1) {
        return value[0];
    }
    return fallback;
}

} // namespace

text::LocaleSeparators localeSeparators() {
    const text::LocaleSeparators defaults;
    return {localeCharacter(LOCALE_SDATE, defaults.date),
            localeCharacter(LOCALE_STIME, defaults.time),
            localeCharacter(LOCALE_SDECIMAL, defaults.decimal)};
}

// The console and the ANSI functions of the window system take the program's
// texts in the ANSI code page as they are.
std::string screenText(std::string_view text) {
    return std::string(text);
}

namespace {

HANDLE streamHandle(std::FILE* stream) {
    // A stream without an open file, as in a program started without a console, has a negative
    // descriptor, which must not reach _get_osfhandle().
    const int descriptor = _fileno(stream);
    return descriptor < 0 ? INVALID_HANDLE_VALUE
                          : reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

std::wstring fromAnsi(std::string_view text) {
    // The conversion treats a length of 0 as an error, so an empty text is answered here.
    // Otherwise the first call measures and the second converts.
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    std::wstring wide(
        static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0)),
        L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), size, wide.data(), static_cast<int>(wide.size()));
    return wide;
}

} // namespace

// A console answers GetConsoleMode; the NUL device, also a character
// device, does not.
TextRoute textRoute(std::FILE* stream) {
    const HANDLE handle = streamHandle(stream);
    DWORD mode = 0;
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR &&
        GetConsoleMode(handle, &mode)) {
        return TextRoute::WideConsole;
    }
    return TextRoute::Bytes;
}

bool writeText(std::FILE* stream, std::string_view text) {
    if (textRoute(stream) == TextRoute::Bytes) {
        return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    }
    // WriteConsoleW bypasses the stream's buffer, so bytes still waiting there go out first to
    // keep the output in order.
    if (std::fflush(stream) != 0) {
        return false;
    }
    const HANDLE handle = streamHandle(stream);
    const std::wstring wide = fromAnsi(text);
    std::size_t written = 0;
    while (written < wide.size()) {
        DWORD n = 0;
        // The console may take just part of the text, so the loop goes on from where it stopped. A
        // call that writes nothing counts as a failure, or the loop would not end.
        if (!WriteConsoleW(handle, wide.data() + written, static_cast<DWORD>(wide.size() - written),
                           &n, nullptr) ||
            n == 0) {
            return false;
        }
        written += n;
    }
    return true;
}

namespace {

// Nothing sets these flags back to zero, so a request that has arrived stays visible to
// stopRequested() and to each later watcher.
volatile std::sig_atomic_t interruptArrived = 0;
volatile std::sig_atomic_t terminateArrived = 0;

extern "C" void onInterrupt(int) {
    interruptArrived = 1;
}

extern "C" void onTerminate(int) {
    terminateArrived = 1;
}

} // namespace

bool isTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}

std::optional<int> reportedColumns(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    if (!GetConsoleScreenBufferInfo(handle, &info)) {
        return std::nullopt;
    }
    // The visible window counts, not the wider scroll buffer. Both edges are inclusive: Left 0 and
    // Right 119 make 120 columns.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? std::optional<int>(columns) : std::nullopt;
}

void watchStopSignals(std::initializer_list<StopSignal> watched) {
    for (const StopSignal signal : watched) {
        if (signal == StopSignal::Interrupt) {
            std::signal(SIGINT, onInterrupt);
        } else {
            std::signal(SIGTERM, onTerminate);
        }
    }
}

bool stopRequested(StopSignal signal) {
    return (signal == StopSignal::Interrupt ? interruptArrived : terminateArrived) != 0;
}

// A closed output already makes writes fail on Windows.
void keepRunningOnClosedOutput() {}

// Nothing is saved or restored here; the empty type is defined so that the destructor below can
// destroy the pointer to it.
struct SignalHandlingKept::Saved {};

SignalHandlingKept::SignalHandlingKept() = default;

SignalHandlingKept::~SignalHandlingKept() = default;

// Unlike ExitProcess, this tells no library that the program ends.
void endAtOnce(int status) {
    // TerminateProcess drops whatever the streams still buffer, so they are flushed first. The
    // _Exit call is reached just when terminating fails.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
    std::_Exit(status);
}

struct StopWatcher::State {
    std::function<void(StopSignal)> onStop;
    std::function<void()> onTick;
    std::atomic<bool> done{false};
    HANDLE thread = nullptr;
};

namespace {

// The handlers only set flags; this thread passes them on, once each.
DWORD WINAPI watch(LPVOID parameter) {
    auto& state = *static_cast<StopWatcher::State*>(parameter);
    bool interruptSeen = false;
    bool terminateSeen = false;
    while (!state.done) {
        // Sleeping first means a signal is passed on after up to about 100 ms. A round that has
        // begun is finished even when `done` is set meanwhile, so both callbacks must stay usable
        // until the destructor returns.
        Sleep(100);
        if (interruptArrived && !interruptSeen) {
            interruptSeen = true;
            state.onStop(StopSignal::Interrupt);
        }
        if (terminateArrived && !terminateSeen) {
            terminateSeen = true;
            state.onStop(StopSignal::Terminate);
        }
        state.onTick();
    }
    return 0;
}

} // namespace

StopWatcher::StopWatcher(std::function<void(StopSignal)> onStop, std::function<void()> onTick)
    : state_(std::make_unique<State>()) {
    state_->onStop = std::move(onStop);
    state_->onTick = std::move(onTick);
    // The callbacks are in place before the thread starts, since it reads them through this
    // pointer without a lock.
    state_->thread = CreateThread(nullptr, 0, watch, state_.get(), 0, nullptr);
}

StopWatcher::~StopWatcher() {
    state_->done = true;
    if (state_->thread) {
        // The thread uses the state until it returns, so the state may be freed only after this
        // wait. Destroying the watcher from one of its own callbacks would wait forever.
        WaitForSingleObject(state_->thread, INFINITE);
        CloseHandle(state_->thread);
    }
}

} // namespace platform
