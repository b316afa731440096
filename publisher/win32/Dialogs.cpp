#include "win32/Dialogs.h"

#include "win32/Controls.h"

#include <commdlg.h>

#include <vector>

namespace win32ui::dialogs {

namespace {

// The confirmation box, while it is being shown: the hook that catches its
// creation and its own window procedure, which the program's replaces.
struct ConfirmationBox {
    // Null while no hook is installed; confirm() reads it to learn whether onBoxCreated has
    // already removed the hook.
    HHOOK hook = nullptr;
    WNDPROC boxProc = nullptr;
};

ConfirmationBox& confirmationBox() {
    static ConfirmationBox box;
    return box;
}

// The box's captions are the system's, in the language of Windows; the
// window's texts are fixed, so these are too.
constexpr char kYesCaption[] = "&Yes";
constexpr char kNoCaption[] = "&No";

// The system's box has no Cancel button and so ignores Escape; here it
// answers No.
LRESULT CALLBACK escapeAnswersNo(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
        EndDialog(hwnd, IDNO);
        return 0;
    }
    return CallWindowProcA(confirmationBox().boxProc, hwnd, message, wParam, lParam);
}

LRESULT CALLBACK onBoxCreated(int code, WPARAM wParam, LPARAM lParam) {
    auto& box = confirmationBox();
    // On activation the box's buttons already exist, which they do not yet when its window is
    // being created, so their captions can be set here.
    if (code == HCBT_ACTIVATE) {
        const auto hwnd = reinterpret_cast<HWND>(wParam);
        centreOnScreen(hwnd);
        SetDlgItemTextA(hwnd, IDYES, kYesCaption);
        SetDlgItemTextA(hwnd, IDNO, kNoCaption);
        box.boxProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&escapeAnswersNo)));
        // The record is cleared and the hook removed at the first activation, so that later
        // activations do not subclass the box a second time and make escapeAnswersNo call itself.
        const HHOOK hook = box.hook;
        box.hook = nullptr;
        UnhookWindowsHookEx(hook);
        return 0;
    }
    return CallNextHookEx(box.hook, code, wParam, lParam);
}

} // namespace

void message(HWND owner, const std::string& caption, const std::string& text) {
    MessageBoxA(owner, text.c_str(), caption.c_str(), MB_OK);
}

void errorReport(HWND owner, const std::string& caption, const std::string& text) {
    MessageBoxA(owner, text.c_str(), caption.c_str(), MB_OK | MB_ICONSTOP);
}

bool confirm(HWND owner, const std::string& text) {
    auto& box = confirmationBox();
    box.hook = SetWindowsHookExA(WH_CBT, onBoxCreated, nullptr, GetCurrentThreadId());
    const int answer =
        MessageBoxA(owner, text.c_str(), "Confirm", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1);
    // Still set when no window was activated, for instance because the box could not be created.
    if (box.hook) {
        UnhookWindowsHookEx(box.hook);
        box.hook = nullptr;
    }
    return answer == IDYES;
}

std::optional<FileChoice> openFile(HWND owner, const OpenFileRequest& request) {
    std::vector<char> path(32 * 1024, '\0');
    // copy() writes no terminator; the zero-filled buffer and the byte held back supply it, and a
    // longer name is cut.
    request.fileName.copy(path.data(), path.size() - 1);
    OPENFILENAMEA dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    // Each filter string ends in a zero byte and c_str() adds one more, which gives the double
    // zero that ends the list.
    dialog.lpstrFilter = request.filters.c_str();
    dialog.nFilterIndex = static_cast<DWORD>(request.filterIndex);
    dialog.lpstrFile = path.data();
    dialog.nMaxFile = static_cast<DWORD>(path.size());
    dialog.lpstrTitle = request.title.c_str();
    dialog.Flags = OFN_HIDEREADONLY | OFN_ENABLESIZING | OFN_EXPLORER;
    if (!GetOpenFileNameA(&dialog)) {
        return std::nullopt;
    }
    return FileChoice{path.data(), static_cast<int>(dialog.nFilterIndex)};
}

} // namespace win32ui::dialogs
