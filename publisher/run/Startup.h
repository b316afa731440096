#pragma once

#include <string>
#include <string_view>
#include <vector>

// What the calling application's seven arguments set up. Argument 0 is the
// program itself; missing arguments read as empty text.
struct LaunchArguments {
    std::string caption;          // 1, unchanged
    std::string server;           // 2, unchanged
    std::string databasePath;     // 3, unchanged
    std::string repositoryFolder; // 4, trimmed, with one backslash appended
    bool authorized = false;      // 5 equals the launch token exactly
    std::string user;             // 6 trimmed, or "SYSDBA"; empty when not authorized
    std::string password;         // 7 trimmed, or the default password; empty when not authorized
};

LaunchArguments parseLaunchArguments(const std::vector<std::string>& args,
                                     std::string_view launchToken,
                                     std::string_view defaultPassword);

// Same, with the launch token and default password of this build.
LaunchArguments parseLaunchArguments(const std::vector<std::string>& args);

// The text of the error report: the failure's text with a full stop appended
// when it is not empty and its last character comes after '.' in the code page.
std::string errorReportText(std::string_view failure);

// The banner "logo.jpg" is a JPEG picture on both windows; bytes that do not
// begin as a JPEG file does (a BMP, GIF or PNG renamed, an empty file) throw
// std::runtime_error naming `path`, for the error report.
void checkBannerPicture(std::string_view bytes, const std::string& path);
