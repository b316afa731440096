/*
 * Drives a program from outside, the way its user would: a temporary folder receives a copy of the
 * executable, a process is started there, and its windows are found by process, class and caption.
 * Keys and clicks enter the system's input queue and reach whichever window is in front, so
 * waitForMainWindow must succeed before the first press. Results are read back by sending messages
 * to the controls. The waits for windows and states share one polling loop, and the folder must
 * outlive the process started in it.
 */
#include "WindowDriver.h"

#include "text/CommandLine.h"

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace windowtest {

namespace {

// An empty folder stays empty, so that a name appended to it remains relative instead of pointing
// at the drive's root.
std::string withBackslash(std::string folder) {
    if (!folder.empty() && folder.back() != '\\') {
        folder += '\\';
    }
    return folder;
}

bool fileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Without KEYEVENTF_SCANCODE the virtual key decides which key is meant; the scan code only
// accompanies it.
INPUT keyInput(WORD key, bool up) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return input;
}

// The whole sequence goes in with one SendInput call, so no other input can fall between a key's
// press and its release.
void send(std::vector<INPUT> inputs) {
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size()) {
        throw std::runtime_error("SendInput failed: " + std::to_string(GetLastError()));
    }
}

} // namespace

std::string programsFolder() {
    // An empty variable counts as unset. A Unix path is turned into the form Wine reaches it by:
    // "/opt/p" becomes "Z:\opt\p\".
    if (const char* given = std::getenv("PALDRIN_TEST_PROGRAMS"); given && *given) {
        std::string folder = given;
        if (folder.front() == '/') {
            for (char& c : folder) {
                if (c == '/') {
                    c = '\\';
                }
            }
            folder = "Z:" + folder;
        }
        return withBackslash(folder);
    }
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    return text::programFolder(std::string(self, n), text::PathStyle::Windows);
}

ProgramFolder::ProgramFolder() {
    // The process identifier separates test programs running side by side, the counter the folders
    // within one of them: process 1234 gets "paldrin-window-1234-1", then "-2".
    static int counter = 0;
    char temp[MAX_PATH];
    const DWORD n = GetTempPathA(sizeof temp, temp);
    path_ = withBackslash(std::string(temp, n)) + "paldrin-window-" +
            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter) + "\\";
    if (!CreateDirectoryA(path_.c_str(), nullptr)) {
        throw std::runtime_error("cannot create " + path_);
    }
    const std::string from = programsFolder();
    if (!CopyFileA((from + "Paldrin.exe").c_str(), (path_ + "Paldrin.exe").c_str(), FALSE)) {
        throw std::runtime_error("cannot copy " + from + "Paldrin.exe");
    }
    // The client library is optional at this point: without it the folder is still usable for a
    // caller that needs no database.
    if (fileExists(from + "fbclient.dll")) {
        CopyFileA((from + "fbclient.dll").c_str(), (path_ + "fbclient.dll").c_str(), FALSE);
    }
}

ProgramFolder::~ProgramFolder() {
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA((path_ + "*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                DeleteFileA((path_ + found.cFileName).c_str());
            }
        } while (FindNextFileA(search, &found));
        // The search is closed first because its open handle would keep the directory from being
        // removed. RemoveDirectoryA also needs it empty, hence the deletions above.
        FindClose(search);
    }
    RemoveDirectoryA(path_.c_str());
}

void ProgramFolder::write(const std::string& name, const std::string& bytes) const {
    const HANDLE file = CreateFileA((path_ + name).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("cannot write " + path_ + name);
    }
    DWORD written = 0;
    const BOOL ok =
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    // Closed before the result is checked, so that the throw below leaves no handle open.
    CloseHandle(file);
    if (!ok || written != bytes.size()) {
        throw std::runtime_error("cannot write " + path_ + name);
    }
}

std::string windowText(HWND hwnd) {
    // WM_GETTEXT is sent directly because GetWindowText does not read a control's text in another
    // process. The buffer holds 65535 characters and the terminator; longer text is cut. The call
    // blocks until the window's thread answers.
    std::vector<char> buffer(1 << 16);
    const LRESULT n =
        SendMessageA(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()));
    return std::string(buffer.data(), static_cast<std::size_t>(n > 0 ? n : 0));
}

std::string className(HWND hwnd) {
    char buffer[256];
    const int n = GetClassNameA(hwnd, buffer, sizeof buffer);
    return std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

struct ControlSearch {
    int id;
    HWND found;
};

// EnumChildWindows also descends into children of children, so controls lying on a page are found
// too. Returning FALSE ends the search at the first match.
BOOL CALLBACK matchControl(HWND hwnd, LPARAM parameter) {
    auto& s = *reinterpret_cast<ControlSearch*>(parameter);
    if (GetDlgCtrlID(hwnd) == s.id) {
        s.found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND control(HWND window, int id) {
    ControlSearch search{id, nullptr};
    EnumChildWindows(window, matchControl, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The result is not an ordinary RECT: right and bottom carry width and height. With the parent's
// client area at (100, 50), a control at screen 110..190 by 60..85 gives {10, 10, 80, 25}.
RECT placement(HWND hwnd) {
    RECT box{};
    GetWindowRect(hwnd, &box);
    MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&box), 2);
    return {box.left, box.top, box.right - box.left, box.bottom - box.top};
}

// GetFocus would see only the calling thread's own focus, so the window's thread is queried
// instead. Null means either a failed query or no focus.
HWND focusOf(HWND window) {
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread)) {
        return nullptr;
    }
    return thread.hwndFocus;
}

HWND waitFor(const std::function<HWND()>& find) {
    HWND found = nullptr;
    waitUntil([&] { return (found = find()) != nullptr; });
    return found;
}

bool waitUntil(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // One last look after the deadline counts a condition that came true during the final sleep.
    return condition();
}

// Held keys go down in the given order and come up in reverse: F4 with VK_MENU gives Alt down, F4
// down, F4 up, Alt up.
void press(WORD key, std::initializer_list<WORD> held) {
    std::vector<INPUT> inputs;
    for (const WORD h : held) {
        inputs.push_back(keyInput(h, false));
    }
    inputs.push_back(keyInput(key, false));
    inputs.push_back(keyInput(key, true));
    for (auto h = held.end(); h != held.begin();) {
        inputs.push_back(keyInput(*--h, true));
    }
    send(inputs);
}

void click(HWND hwnd) {
    RECT box{};
    GetWindowRect(hwnd, &box);
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    // Absolute mouse positions run over 65536 steps per screen axis, whatever the resolution; half
    // the divisor is added to round. On a screen 1024 wide, a centre at 512 gives 33554944 / 1024
    // = 32768.
    input.mi.dx = ((box.left + box.right) / 2 * 65536 + width / 2) / width;
    input.mi.dy = ((box.top + box.bottom) / 2 * 65536 + height / 2) / height;
    input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
    std::vector<INPUT> inputs{input};
    input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN;
    inputs.push_back(input);
    input.mi.dwFlags = MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTUP;
    inputs.push_back(input);
    send(inputs);
}

Paldrin::Paldrin(const std::string& folder, const std::string& arguments) {
    const std::string program = folder + "Paldrin.exe";
    // The arguments must bring their own leading space. CreateProcessA takes a writable buffer, so
    // the string is not const.
    std::string commandLine = "\"" + program + "\"" + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &process_)) {
        throw std::runtime_error("cannot start " + program);
    }
    WaitForInputIdle(process_.hProcess, 10000);
}

Paldrin::~Paldrin() {
    if (running()) {
        TerminateProcess(process_.hProcess, 99);
        // Termination is asynchronous; the executable can be deleted by ProgramFolder only once
        // the process has really ended.
        WaitForSingleObject(process_.hProcess, INFINITE);
    }
    CloseHandle(process_.hProcess);
    CloseHandle(process_.hThread);
}

// Gives -1 if the program is still running when kPatience is over.
long Paldrin::exitStatus() const {
    const auto patience = std::chrono::duration_cast<std::chrono::milliseconds>(kPatience);
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(patience.count())) !=
        WAIT_OBJECT_0) {
        return -1;
    }
    DWORD status = 0;
    GetExitCodeProcess(process_.hProcess, &status);
    return static_cast<long>(status);
}

bool Paldrin::running() const {
    return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT;
}

// The strings are held by reference and must live until the enumeration returns, as they do in
// window().
struct WindowSearch {
    DWORD processId;
    const std::string& windowClass;
    const std::string& caption;
    HWND found;
};

BOOL CALLBACK matchWindow(HWND hwnd, LPARAM parameter) {
    auto& s = *reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(hwnd, &owner);
    RECT box{};
    GetWindowRect(hwnd, &box);
    // The order matters: the owner is compared before windowText sends its message, so an
    // unresponsive window of another program cannot block the search.
    if (owner == s.processId && IsWindowVisible(hwnd) && box.right - box.left > 1 &&
        className(hwnd) == s.windowClass && windowText(hwnd) == s.caption) {
        s.found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND Paldrin::window(const std::string& windowClass, const std::string& caption) const {
    WindowSearch search{process_.dwProcessId, windowClass, caption, nullptr};
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND Paldrin::waitForWindow(const std::string& windowClass, const std::string& caption) const {
    return waitFor([&] { return window(windowClass, caption); });
}

HWND Paldrin::waitForMainWindow(const std::string& caption) const {
    const HWND main = waitForWindow("PaldrinMainWindow", caption);
    if (!main) {
        return nullptr;
    }
    // Being in front is not enough, since keys go to the focused control: a child must hold the
    // focus as well. After asking for the foreground, the next poll checks whether it was granted.
    const bool ready = waitUntil([&] {
        if (GetForegroundWindow() != main) {
            SetForegroundWindow(main);
            return false;
        }
        const HWND focus = focusOf(main);
        return focus && IsChild(main, focus);
    });
    return ready ? main : nullptr;
}

// 0xFFFF is the identifier a message box gives its text label.
std::string boxText(HWND box) {
    return windowText(GetDlgItem(box, 0xFFFF));
}

// The static control's type is a value within the masked bits, not a flag, hence the comparison.
// An icon control without an image does not count.
BOOL CALLBACK matchIcon(HWND hwnd, LPARAM parameter) {
    if ((GetWindowLongA(hwnd, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
        SendMessageA(hwnd, STM_GETICON, 0, 0) != 0) {
        *reinterpret_cast<bool*>(parameter) = true;
        return FALSE;
    }
    return TRUE;
}

bool boxHasIcon(HWND box) {
    bool found = false;
    EnumChildWindows(box, matchIcon, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Posts the notification a clicked button sends its parent, so the box need not be in front.
// Posting returns at once instead of waiting for the box to handle it.
void answer(HWND box, int button) {
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
}

std::string buttonText(HWND box, int button) {
    return windowText(GetDlgItem(box, button));
}

} // namespace windowtest
