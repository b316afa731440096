/*
 * Builds a JSON object member by member as ASCII text; each add writes the key through addKey,
 * then the value, and returns the object for chaining.
 */
#include "JsonLine.h"

#include "text/AnsiText.h"

std::string jsonString(std::string_view windows1252) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : windows1252) {
        // Where char is signed, a byte above 0x7F would otherwise be negative.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            const char16_t cp = ansi::windows1252CodePoint(byte);
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out += kHex[(cp >> shift) & 0xF];
            }
        }
    }
    return out + "\"";
}

void JsonLine::addKey(std::string_view key) {
    if (!members_.empty()) {
        members_ += ',';
    }
    members_ += jsonString(key) + ":";
}

JsonLine& JsonLine::add(std::string_view key, std::string_view text) {
    addKey(key);
    members_ += jsonString(text);
    return *this;
}

JsonLine& JsonLine::add(std::string_view key, int number) {
    addKey(key);
    members_ += std::to_string(number);
    return *this;
}

JsonLine& JsonLine::add(std::string_view key, bool value) {
    addKey(key);
    members_ += value ? "true" : "false";
    return *this;
}
