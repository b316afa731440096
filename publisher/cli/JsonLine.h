#pragma once

#include <string>
#include <string_view>

// One JSON object on one line, its members in the order they are added.
// Texts are the program's Windows-1252 bytes: each byte is written as the
// character it stands for in that page, every one outside printable ASCII
// as a \uXXXX escape, so that the line is ASCII whatever the entries hold.
class JsonLine {
public:
    JsonLine& add(std::string_view key, std::string_view text);
    JsonLine& add(std::string_view key, int number);
    JsonLine& add(std::string_view key, bool value);
    // Keeps a text literal from being taken for a bool.
    JsonLine& add(std::string_view key, const char* text) {
        return add(key, std::string_view(text));
    }

    // The object and its line end.
    std::string line() const { return "{" + members_ + "}\n"; }

private:
    void addKey(std::string_view key);

    std::string members_;
};

// A text as a JSON string, quotes included.
std::string jsonString(std::string_view windows1252);
