#pragma once

#include <windows.h>

#include <string>

namespace win32ui {

// The application object: its title on the task-bar button (a hidden window
// that owns the main window, so the button shows the title rather than the
// window's caption), the event loop, the handling of pending events and
// termination.
class Application {
public:
    explicit Application(const std::string& title);
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    ~Application();

    HWND handle() const { return hwnd_; }
    const std::string& title() const { return title_; }
    void setTitle(const std::string& title);
    void setMainWindow(HWND mainWindow) { mainWindow_ = mainWindow; }

    // Runs the event loop until terminate(); returns the exit status.
    int run();
    // Handles the pending events and returns; stops at a termination request.
    void processMessages();
    // Asks the event loop to stop once the handler that is running returns.
    void terminate();
    bool terminated() const { return terminated_; }

private:
    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void dispatch(MSG& message);

    std::string title_;
    HWND hwnd_ = nullptr;
    HWND mainWindow_ = nullptr;
    bool terminated_ = false;
};

} // namespace win32ui
