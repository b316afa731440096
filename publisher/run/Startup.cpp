/*
 * Turns the caller's positional arguments into launch settings, and holds two independent helpers
 * that finish an error text and reject a banner by its first bytes.
 */
#include "run/Startup.h"

#include "BuildSettings.h"
#include "text/CommandLine.h"
#include "text/TextRules.h"

#include <stdexcept>

LaunchArguments parseLaunchArguments(const std::vector<std::string>& args,
                                     std::string_view launchToken,
                                     std::string_view defaultPassword) {
    LaunchArguments result;
    result.caption = text::argumentAt(args, 1);
    result.server = text::argumentAt(args, 2);
    result.databasePath = text::argumentAt(args, 3);
    // The backslash is added unconditionally, so a missing argument gives a lone backslash, not
    // empty text.
    result.repositoryFolder = text::trim(text::argumentAt(args, 4)) + "\\";
    result.authorized = text::argumentAt(args, 5) == launchToken;
    // Leaving here keeps user and password empty: the defaults below apply only after the token
    // matched.
    if (!result.authorized) {
        return result;
    }
    result.user = text::trim(text::argumentAt(args, 6));
    if (result.user.empty()) {
        result.user = "SYSDBA";
    }
    result.password = text::trim(text::argumentAt(args, 7));
    if (result.password.empty()) {
        result.password = defaultPassword;
    }
    return result;
}

LaunchArguments parseLaunchArguments(const std::vector<std::string>& args) {
    return parseLaunchArguments(args, build::kLaunchToken, build::kDefaultPassword);
}

std::string errorReportText(std::string_view failure) {
    std::string result(failure);
    // Without the cast, an accented last letter could be negative where char is signed and miss
    // its full stop; "failed)" gets none, as ')' sorts before '.'.
    if (!result.empty() && static_cast<unsigned char>(result.back()) > '.') {
        result += '.';
    }
    return result;
}

void checkBannerPicture(std::string_view bytes, const std::string& path) {
    // Every JPEG file opens with the start-of-image marker and a further marker.
    constexpr std::string_view kJpegStart("\xFF\xD8\xFF", 3);
    // substr clamps to the available length, so empty or two-byte input compares unequal and
    // throws below.
    if (bytes.substr(0, kJpegStart.size()) != kJpegStart) {
        throw std::runtime_error("Cannot read the picture \"" + path +
                                 "\": it is not a JPEG picture");
    }
}
