// Paldrin.exe as a process: started beside this program, its windows found
// and read back through the Win32 API, the way a user would see them.

#include "text/CommandLine.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Starts the real program for each test and checks it only from outside: exit status, windows,
// control texts, positions and focus. A Paldrin object holds the process for one test; its window
// searches are polled by waitFor(), because the program draws its windows in its own time. Once a
// window is found, control(), placement() and windowText() read its parts, and posted messages
// press its buttons. Posting does not wait for an effect, so a wait follows before the next check
// that relies on it.
constexpr char kToken[] = PALDRIN_TEST_LAUNCH_TOKEN;
constexpr char kNotAuthorized[] = "Execu\xE7\xE3o n\xE3o autorizada!";
// Compared byte for byte with the box text, so the accented letters are single-byte escapes and
// the lone \r before the last sentence counts as much as the \r\n. The path has to match the one
// in launchArguments().
constexpr char kConnectFailed[] =
    "N\xE3o foi poss\xEDvel conectar no Banco de Dados!\r\nO Arquivo de Banco de Dados "
    "C:\\nowhere\\base.fdb\rN\xE3o Existe ou n\xE3o foi Encontrado.";
constexpr auto kPatience = std::chrono::seconds(30);

std::string programPath() {
    char self[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    // The length returned by the call sets the string's end, so the buffer's terminator is not
    // relied on.
    return text::executableFolder(std::string(self, n), text::PathStyle::Windows) + "Paldrin.exe";
}

// Through the message rather than GetWindowTextA, which reads no control
// text from another process.
std::string windowText(HWND hwnd) {
    char buffer[1024];
    // A sent message returns only when the other process has handled it, so a program that stops
    // pumping messages holds the test here. At most 1023 characters come back, the last byte being
    // the terminator's.
    const LRESULT n =
        SendMessageA(hwnd, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    return std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

std::string className(HWND hwnd) {
    char buffer[256];
    const int n = GetClassNameA(hwnd, buffer, sizeof buffer);
    return std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

// Waits until `find` gives a window, or the patience runs out.
HWND waitFor(const std::function<HWND()>& find) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    // The deadline is looked at between calls only; a `find` that blocks is not cut short.
    while (std::chrono::steady_clock::now() < end) {
        if (const HWND found = find()) {
            return found;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

// Paldrin.exe, started with a command line, ended when the test ends.
class Paldrin {
public:
    explicit Paldrin(const std::string& arguments) {
        const std::string program = programPath();
        // The arguments follow the closing quote directly, so the caller's string must begin with
        // a space, or its first word would run into the program's name.
        std::string commandLine = "\"" + program + "\"" + arguments;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        // The A form gets a writable buffer through data(). When the start fails, the exception
        // leaves the constructor and the destructor does not run, so no empty handles get closed.
        if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                            nullptr, nullptr, &startup, &process_)) {
            throw std::runtime_error("cannot start " + program);
        }
        // Gives the program up to ten seconds to reach its message loop. The result is not
        // checked, because the tests poll for the window they need anyway.
        WaitForInputIdle(process_.hProcess, 10000);
    }
    ~Paldrin() {
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
            // Termination is only requested here and completes later; the wait after it keeps this
            // process from overlapping the next test's. The handles are closed last because both
            // calls need them.
            TerminateProcess(process_.hProcess, 99);
            WaitForSingleObject(process_.hProcess, INFINITE);
        }
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
    Paldrin(const Paldrin&) = delete;
    Paldrin& operator=(const Paldrin&) = delete;

    // The process's exit status, or -1 while it still runs after the patience.
    long exitStatus() const {
        if (WaitForSingleObject(process_.hProcess, 30000) != WAIT_OBJECT_0) {
            return -1;
        }
        DWORD status = 0;
        GetExitCodeProcess(process_.hProcess, &status);
        return static_cast<long>(status);
    }
    bool running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }

    // A visible top-level window of this process with the class and caption.
    HWND window(const std::string& windowClass, const std::string& caption) const {
        // The references stay good because EnumWindows makes all its callbacks before it returns.
        struct Search {
            DWORD processId;
            const std::string& windowClass;
            const std::string& caption;
            HWND found;
        } search{process_.dwProcessId, windowClass, caption, nullptr};
        // A named callback: on 32-bit Windows a lambda does not convert to
        // the stdcall callback type.
        struct Visit {
            static BOOL CALLBACK window(HWND hwnd, LPARAM parameter) {
                auto& s = *reinterpret_cast<Search*>(parameter);
                DWORD owner = 0;
                GetWindowThreadProcessId(hwnd, &owner);
                // The order matters: the owner is compared first, so className() and windowText()
                // run only for this process's windows, and a hung window of another program cannot
                // block the search.
                if (owner == s.processId && IsWindowVisible(hwnd) &&
                    className(hwnd) == s.windowClass && windowText(hwnd) == s.caption) {
                    s.found = hwnd;
                    return FALSE;
                }
                return TRUE;
            }
        };
        EnumWindows(&Visit::window, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    HWND waitForWindow(const std::string& windowClass, const std::string& caption) const {
        return waitFor([&] { return window(windowClass, caption); });
    }

    HWND waitForBox(const std::string& caption) const { return waitForWindow("#32770", caption); }

private:
    PROCESS_INFORMATION process_{};
};

// The text of a message box: its static control that holds the message.
std::string boxText(HWND box) {
    return windowText(GetDlgItem(box, 0xFFFF));
}

// Posts the notification a button click would send and returns at once, with the box perhaps still
// open. Callers then wait for the outcome, through exitStatus() or waitFor().
void answer(HWND box, int button) {
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, button)));
}

// The leading space separates these from the quoted program path, and the quotes keep a caption
// such as "Sem Cliente" one argument. The server and path given here are what the main window's
// fields are expected to show.
std::string launchArguments(const std::string& caption) {
    return " \"" + caption + "\" localhost C:\\nowhere\\base.fdb Pasta " + kToken + " \"\" \"\"";
}

// EnumChildWindows also descends into children of children, so controls on the notebook's pages
// are found, where GetDlgItem sees direct children only. The first match ends the search; nullptr
// means none.
HWND control(HWND window, int id) {
    struct Search {
        int id;
        HWND found;
    } search{id, nullptr};
    struct Visit {
        static BOOL CALLBACK child(HWND hwnd, LPARAM parameter) {
            auto& s = *reinterpret_cast<Search*>(parameter);
            if (GetDlgCtrlID(hwnd) == s.id) {
                s.found = hwnd;
                return FALSE;
            }
            return TRUE;
        }
    };
    EnumChildWindows(window, &Visit::child, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Left, top, width and height relative to the parent's client area.
RECT placement(HWND hwnd) {
    RECT box{};
    GetWindowRect(hwnd, &box);
    // Maps both corners from screen to parent coordinates. EdMaquina, with corners at (120, 100)
    // and (241, 121) on its page, gives {120, 100, 121, 21}: right and bottom of the result hold
    // sizes, not edges.
    MapWindowPoints(nullptr, GetParent(hwnd), reinterpret_cast<POINT*>(&box), 2);
    return {box.left, box.top, box.right - box.left, box.bottom - box.top};
}

TEST(PaldrinWindow, RefusedStartShowsTheBoxAndEndsWhenItIsAnswered) {
    Paldrin paldrin(" Caption srv db pasta WRONGTOK");
    const HWND box = paldrin.waitForBox("Corvell");
    ASSERT_NE(box, nullptr) << "no box captioned Corvell";
    EXPECT_EQ(boxText(box), kNotAuthorized);
    // Looked for only once the box is up, so a missing main window is not just a slow start.
    EXPECT_EQ(paldrin.window("PaldrinMainWindow", "Caption"), nullptr);
    EXPECT_TRUE(paldrin.running());
    answer(box, IDOK);
    EXPECT_EQ(paldrin.exitStatus(), 0);
}

struct Placed {
    const char* name;
    int id;
    int parentId; // 0: the window's client area
    RECT box;     // left, top, width, height
};

TEST(PaldrinWindow, OpensWithTheCaptionTheSizeAndEveryControlInPlace) {
    Paldrin paldrin(launchArguments("Publicar Vers\xE3o"));
    const HWND window = paldrin.waitForWindow("PaldrinMainWindow", "Publicar Vers\xE3o");
    ASSERT_NE(window, nullptr);

    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 500);
    EXPECT_EQ(client.bottom, 357);
    const LONG style = GetWindowLongA(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);

    // Controls with parent 111 or 112 are measured from their page's corner, not the window's.
    // SpeedButton1 touches its field: 120 + 331 = 451.
    const Placed placed[] = {
        {"Image1", 120, 0, {0, 0, 500, 73}},
        {"Notebook1", 110, 0, {1, 72, 500, 235}},
        {"Bevel1", 121, 0, {6, 315, 490, 9}},
        {"Label1", 122, 0, {13, 308, 397, 16}},
        {"BitBtn1", 101, 0, {324, 327, 73, 26}},
        {"BitBtn2", 102, 0, {405, 327, 73, 26}},
        {"Bevel2", 201, 111, {24, 51, 465, 121}},
        {"Label2", 202, 111, {40, 67, 252, 15}},
        {"EdMaquina", 205, 111, {120, 100, 121, 21}},
        {"EdBancoDados", 206, 111, {120, 131, 331, 21}},
        {"SpeedButton1", 207, 111, {451, 130, 23, 22}},
        {"EdDisplay", 301, 112, {0, 35, 500, 169}},
        {"ProgressBarLinhas", 302, 112, {20, 212, 464, 13}},
    };
    for (const Placed& p : placed) {
        const HWND hwnd = control(window, p.id);
        ASSERT_NE(hwnd, nullptr) << p.name;
        EXPECT_EQ(GetDlgCtrlID(GetParent(hwnd)), p.parentId) << p.name;
        const RECT box = placement(hwnd);
        EXPECT_EQ(box.left, p.box.left) << p.name;
        EXPECT_EQ(box.top, p.box.top) << p.name;
        EXPECT_EQ(box.right, p.box.right) << p.name << " width";
        EXPECT_EQ(box.bottom, p.box.bottom) << p.name << " height";
    }
    // The labels of the fields end at 117, their tops as designed; the longer
    // one stays inside the frame.
    for (const auto& [id, top] : {std::pair{203, 104}, std::pair{204, 135}}) {
        const RECT box = placement(control(window, id));
        EXPECT_EQ(box.left + box.right, 117) << id;
        EXPECT_EQ(box.top, top) << id;
        EXPECT_GE(box.left, 34) << id;
    }

    EXPECT_EQ(windowText(control(window, 101)), "Atualizar");
    EXPECT_EQ(windowText(control(window, 102)), "Cancelar");
    EXPECT_EQ(windowText(control(window, 203)), "Servidor:");
    EXPECT_EQ(windowText(control(window, 204)), "Banco de Dados:");
    EXPECT_EQ(windowText(control(window, 202)), "Selecione ou Digite o Caminho do Banco de Dados");
    EXPECT_EQ(windowText(control(window, 205)), "localhost");
    EXPECT_EQ(windowText(control(window, 206)), "C:\\nowhere\\base.fdb");
    EXPECT_TRUE(IsWindowVisible(control(window, 111))) << "page Principal";
    EXPECT_FALSE(IsWindowVisible(control(window, 112))) << "page Progresso";
    EXPECT_FALSE(IsWindowEnabled(control(window, 122))) << "Label1 is drawn greyed";

    // The focus starts on "Atualizar"; Tab goes on to "Cancelar", then the fields.
    GUITHREADINFO thread{};
    thread.cbSize = sizeof thread;
    // Focus belongs to a thread's input state, so it is asked for by the window's thread; GetFocus
    // would answer for the test's own. The call fails unless cbSize is set.
    ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &thread));
    EXPECT_EQ(thread.hwndFocus, control(window, 101));
    std::vector<int> order;
    HWND item = control(window, 101);
    // Five steps over four stops, so the closing 101 shows that the order wraps round.
    for (int i = 0; i < 5; ++i) {
        order.push_back(GetDlgCtrlID(item));
        item = GetNextDlgTabItem(window, item, FALSE);
    }
    EXPECT_EQ(order, (std::vector<int>{101, 102, 205, 206, 101}));

    // Closing the idle window asks nothing.
    PostMessageA(window, WM_CLOSE, 0, 0);
    // A confirmation box would keep the process running, and this would give -1.
    EXPECT_EQ(paldrin.exitStatus(), 0);
}

// Without a Firebird client on the machine, "Atualizar" gives the connection
// message, and the window stays, ready for another try.
TEST(PaldrinWindow, UpdateWithoutAClientShowsTheConnectionMessage) {
    Paldrin paldrin(launchArguments("Sem Cliente"));
    const HWND window = paldrin.waitForWindow("PaldrinMainWindow", "Sem Cliente");
    ASSERT_NE(window, nullptr);
    const HWND update = control(window, 101);
    // Enter on the focused "Atualizar" the first time, a click the second.
    for (const bool byKey : {true, false}) {
        if (byKey) {
            // The last argument carries a repeat count of 1 and Enter's scan code 0x1C; the key-up
            // adds the two top bits, for a key that was down and is now released.
            PostMessageA(update, WM_KEYDOWN, VK_RETURN, 0x001C0001);
            PostMessageA(update, WM_KEYUP, VK_RETURN, static_cast<LPARAM>(0xC01C0001));
        } else {
            // Posted, not sent: a sent click would return only after the handler, which waits on
            // the message box that this same test has yet to answer.
            PostMessageA(update, BM_CLICK, 0, 0);
        }
        const HWND box = paldrin.waitForBox("Corvell");
        ASSERT_NE(box, nullptr) << (byKey ? "Enter" : "click");
        EXPECT_EQ(boxText(box), kConnectFailed);
        answer(box, IDOK);
        // answer() returns before the program has dealt with it, so the next round waits until the
        // button takes input again.
        ASSERT_NE(waitFor([&] { return IsWindowEnabled(update) ? update : nullptr; }), nullptr);
        EXPECT_TRUE(paldrin.running());
        EXPECT_TRUE(IsWindowVisible(control(window, 111))) << "page Principal";
    }
    PostMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_EQ(paldrin.exitStatus(), 0);
}

} // namespace
