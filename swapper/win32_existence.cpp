#include "win32_existence.h"

namespace corvell {

bool existsAsFile(AttributeSource& source, const PathText& path) {
    std::uint32_t error = 0;
    const auto attributes = source.attributes(path, error);
    if (!attributes) {
        if (error == win32_error::fileNotFound || error == win32_error::pathNotFound ||
            error == win32_error::invalidName) {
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
    return openError == 0 || openError == win32_error::sharingViolation;
}

} // namespace corvell
