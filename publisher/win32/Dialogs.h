#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace win32ui {

// The program's modal boxes and its open-file dialog; every text is in the
// system's ANSI code page.
namespace dialogs {

// One OK button, no icon.
void message(HWND owner, const std::string& caption, const std::string& text);

// Stop icon, one OK button.
void errorReport(HWND owner, const std::string& caption, const std::string& text);

// The standard confirmation: caption "Confirm", question icon, "&Yes" (the
// default) and "&No", which Escape also answers, in every language of
// Windows; centred on the screen. True only for Yes.
bool confirm(HWND owner, const std::string& text);

struct OpenFileRequest {
    std::string title;
    // Pairs of name and patterns, each ended by a zero byte.
    std::string filters;
    int filterIndex = 1; // 1-based, as the dialog counts
    std::string fileName;
};

struct FileChoice {
    std::string path;
    int filterIndex = 1;
};

// The open-file dialog; nothing when the user cancels.
std::optional<FileChoice> openFile(HWND owner, const OpenFileRequest& request);

} // namespace dialogs
} // namespace win32ui
