#include "swapper/WindowsExistence.h"

namespace corvell {

bool existsAsFile(AttributeSource& source, const PathText& path) {
    std::uint32_t error = 0;
    const auto attributes = source.attributes(path, error);
    if (!attributes) {
        if (error == windows_error::kFileNotFound || error == windows_error::kPathNotFound ||
            error == windows_error::kInvalidName) {
            return false;
        }
        // Other failures (access denied on a file in use, say) leave the
        // directory entry to tell.
        const auto found = source.search(path);
        return found && !found->directory;
    }
    if (!attributes->reparsePoint) {
        return !attributes->directory;
    }
    if (attributes->directory) {
        return false;
    }
    const std::uint32_t openError = source.openForReading(path);
    return openError == 0 || openError == windows_error::kSharingViolation;
}

} // namespace corvell
