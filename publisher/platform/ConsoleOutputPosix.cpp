#include "platform/ConsoleOutput.h"

namespace platform {

// A terminal takes the locale's encoding, which the program's texts are in.
TextRoute textRoute(std::FILE*) {
    return TextRoute::Bytes;
}

bool writeText(std::FILE* stream, std::string_view text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

} // namespace platform
