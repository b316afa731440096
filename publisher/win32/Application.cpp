/*
 * Owns the task-bar window and runs the thread's message loop. Messages come in through run, or
 * through processMessages during long work, and both hand them to dispatch, which offers them to
 * the main window's dialog handling first. Either loop's end is recorded in terminated_, which run
 * tests before it waits again.
 */
#include "win32/Application.h"

namespace win32ui {

namespace {

constexpr char kApplicationClass[] = "PaldrinApplication";

} // namespace

Application::Application(const std::string& title) : title_(title) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hIcon = LoadIconA(windowClass.hInstance, MAKEINTRESOURCEA(1));
    windowClass.lpszClassName = kApplicationClass;
    RegisterClassA(&windowClass);
    // Visible but of no size: it only carries the task-bar button.
    hwnd_ = CreateWindowExA(0, kApplicationClass, title_.c_str(),
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_VISIBLE,
                            GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0,
                            0, nullptr, nullptr, windowClass.hInstance, this);
}

Application::~Application() {
    if (hwnd_) {
        DestroyWindow(hwnd_);
    }
}

LRESULT CALLBACK Application::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The object's pointer arrives as the creation parameter and is stored here. Messages sent
    // earlier find no pointer and get the default handling, as do all messages while no main
    // window is set.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<Application*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (self && self->mainWindow_) {
        switch (message) {
        case WM_CLOSE:
            // Closing from the task bar closes the main window, with its question.
            PostMessageA(self->mainWindow_, WM_CLOSE, 0, 0);
            return 0;
        case WM_SETFOCUS:
            // A disabled main window, as behind a modal dialog, must not be activated.
            if (IsWindowEnabled(self->mainWindow_)) {
                SetActiveWindow(self->mainWindow_);
            }
            return 0;
        default:
            break;
        }
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void Application::setTitle(const std::string& title) {
    title_ = title;
    SetWindowTextA(hwnd_, title_.c_str());
}

void Application::dispatch(MSG& message) {
    // A message handled here has already been dispatched; sending it on would process it twice.
    if (mainWindow_ && IsDialogMessageA(mainWindow_, &message)) {
        return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
}

int Application::run() {
    MSG message{};
    while (!terminated_) {
        const BOOL got = GetMessageA(&message, nullptr, 0, 0);
        // GetMessageA returns 0 for WM_QUIT and -1 on an error; both end the loop.
        if (got <= 0) {
            break;
        }
        dispatch(message);
    }
    return 0;
}

void Application::processMessages() {
    MSG message{};
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // PM_REMOVE has taken WM_QUIT off the queue, so run would never see it and would wait
            // on; the flag passes the request along.
            terminated_ = true;
            return;
        }
        dispatch(message);
    }
}

void Application::terminate() {
    // The flag stops run after the current message, while the posted WM_QUIT also ends a
    // processMessages loop still in progress.
    terminated_ = true;
    PostQuitMessage(0);
}

} // namespace win32ui
