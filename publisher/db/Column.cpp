/*
 * Counts a text's characters in the column's character set: non-continuation bytes for the UTF-8
 * kinds, steps from lead byte to lead byte for SJIS and EUCJ, and plain bytes for the rest.
 */
#include "db/Column.h"

namespace db {
namespace {

enum CharacterSet : unsigned {
    kUnicodeFss = 3,
    kUtf8 = 4,
    kSjis = 5,
    kEucj = 6,
};

// Bytes of the character that starts with `lead`.
std::size_t sjisLength(unsigned char lead) {
    return (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC) ? 2 : 1;
}

std::size_t eucjLength(unsigned char lead) {
    return lead >= 0x80 ? 2 : 1;
}

// A text cut off after a lead byte still counts it as one character: the step passes the end and
// the loop stops.
template <typename LengthOf>
std::size_t countByLeadBytes(std::string_view text, LengthOf lengthOf) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); i += lengthOf(static_cast<unsigned char>(text[i]))) {
        ++count;
    }
    return count;
}

} // namespace

std::size_t Column::characterCount(std::string_view text) const {
    // The low byte is the character set and the collation sits above it, so 0x0304 is read as 4,
    // kUtf8.
    switch (charSet & 0xFF) {
    case kUnicodeFss:
    case kUtf8: {
        // Every byte but the continuation bytes starts a character.
        std::size_t count = 0;
        for (char c : text) {
            count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        }
        return count;
    }
    case kSjis:
        return countByLeadBytes(text, sjisLength);
    case kEucj:
        return countByLeadBytes(text, eucjLength);
    default:
        return text.size();
    }
}

} // namespace db
