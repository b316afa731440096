#pragma once

// Paldrin.exe as a user meets it: started as a process, its windows found
// and read back through the Win32 API, and driven by keys and mouse clicks
// that go through the system's input queue as a person's do.

#include <windows.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace windowtest {

// How long a window, a box or the end of the program is waited for: Wine
// under a loaded machine takes its time, and each hidden window costs it
// two seconds more.
inline constexpr auto kPatience = std::chrono::seconds(90);

// The folder of Paldrin.exe and fbclient.dll, ending in a backslash:
// PALDRIN_TEST_PROGRAMS (a Windows path, or a Unix path that Wine reaches as
// drive Z:), else this test program's own folder.
std::string programsFolder();

// A fresh folder under the temporary folder, with a copy of Paldrin.exe
// (and of fbclient.dll when there is one) from programsFolder(); removed
// with everything in it at the end.
class ProgramFolder {
public:
    ProgramFolder();
    ~ProgramFolder();
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    // Ends in a backslash.
    const std::string& path() const { return path_; }
    void write(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

// Through the message rather than GetWindowTextA, which reads no control
// text from another process.
std::string windowText(HWND hwnd);
std::string className(HWND hwnd);
// The child window with a control identifier, at any depth.
HWND control(HWND window, int id);
// Left, top, width and height relative to the parent's client area.
RECT placement(HWND hwnd);
// The control that has the keyboard focus in the window's thread.
HWND focusOf(HWND window);

// Waits until `find` gives a window, or the patience runs out.
HWND waitFor(const std::function<HWND()>& find);
// Waits until `condition` holds, or the patience runs out; false then.
bool waitUntil(const std::function<bool()>& condition);

// Key presses as a person makes them: each key goes down and up, with the
// `held` keys (VK_SHIFT, VK_MENU) down around it, to the window that has
// the focus.
void press(WORD key, std::initializer_list<WORD> held = {});
// A left click in the middle of a window.
void click(HWND hwnd);

// Paldrin.exe from a folder, started with a command line, ended when the
// test ends.
class Paldrin {
public:
    Paldrin(const std::string& folder, const std::string& arguments);
    explicit Paldrin(const std::string& arguments) : Paldrin(programsFolder(), arguments) {}
    ~Paldrin();
    Paldrin(const Paldrin&) = delete;
    Paldrin& operator=(const Paldrin&) = delete;

    // The process's exit status, or -1 while it still runs after the patience.
    long exitStatus() const;
    bool running() const;

    // A visible top-level window of this process with the class and caption;
    // the 1 x 1 application window that carries the same title is no box.
    HWND window(const std::string& windowClass, const std::string& caption) const;
    HWND waitForWindow(const std::string& windowClass, const std::string& caption) const;
    HWND waitForBox(const std::string& caption) const { return waitForWindow("#32770", caption); }
    // The main window, once it is shown and has the keyboard.
    HWND waitForMainWindow(const std::string& caption) const;

private:
    PROCESS_INFORMATION process_{};
};

// The text of a message box: its static control that holds the message.
std::string boxText(HWND box);
// True when the box shows an icon (the error report's stop icon; a plain
// message has none).
bool boxHasIcon(HWND box);
// Answers a box as its button would, without the keyboard.
void answer(HWND box, int button);
// The caption of one of a box's buttons (IDOK, IDYES, IDNO).
std::string buttonText(HWND box, int button);

} // namespace windowtest
