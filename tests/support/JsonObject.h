#pragma once

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace testsupport {

// A member's value: a text (UTF-8), a whole number or a bool.
using JsonValue = std::variant<std::string, long long, bool>;

// One JSON object of texts, whole numbers and bools, read strictly: ASCII
// only, no blanks, no other kinds of value, no member twice, nothing after
// the object. A line that breaks any of that throws std::runtime_error that
// says where, so that a test fails on output a strict reader would refuse.
class JsonObject {
public:
    explicit JsonObject(std::string_view text) : text_(text) {
        expect('{');
        if (peek() != '}') {
            for (;;) {
                std::string key = readString();
                expect(':');
                if (!members_.emplace(std::move(key), readValue()).second) {
                    fail("a member given twice");
                }
                if (peek() != ',') {
                    break;
                }
                ++at_;
            }
        }
        expect('}');
        if (at_ != text_.size()) {
            fail("text after the object");
        }
    }

    bool has(const std::string& key) const { return members_.count(key) > 0; }
    std::size_t size() const { return members_.size(); }
    const std::string& text(const std::string& key) const {
        return std::get<std::string>(member(key));
    }
    long long number(const std::string& key) const { return std::get<long long>(member(key)); }
    bool flag(const std::string& key) const { return std::get<bool>(member(key)); }

private:
    const JsonValue& member(const std::string& key) const {
        const auto found = members_.find(key);
        if (found == members_.end()) {
            throw std::runtime_error("no member '" + key + "' in " + std::string(text_));
        }
        return found->second;
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error(what + " at offset " + std::to_string(at_) + " of " +
                                 std::string(text_));
    }

    char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

    void expect(char c) {
        if (peek() != c) {
            fail(std::string("'") + c + "' expected");
        }
        ++at_;
    }

    JsonValue readValue() {
        if (peek() == '"') {
            return readString();
        }
        for (const bool value : {true, false}) {
            const std::string_view word = value ? "true" : "false";
            if (text_.substr(at_, word.size()) == word) {
                at_ += word.size();
                return value;
            }
        }
        const std::size_t start = at_;
        if (peek() == '-') {
            ++at_;
        }
        const std::size_t digits = at_;
        while (peek() >= '0' && peek() <= '9') {
            ++at_;
        }
        if (at_ == digits || (text_[digits] == '0' && at_ - digits > 1)) {
            fail("a value expected");
        }
        return std::stoll(std::string(text_.substr(start, at_ - start)));
    }

    std::string readString() {
        expect('"');
        std::string value;
        for (;;) {
            const auto c = static_cast<unsigned char>(peek());
            if (at_ >= text_.size() || c < 0x20 || c >= 0x7F) {
                fail("a string not closed, or a byte a string cannot hold raw");
            }
            ++at_;
            if (c == '"') {
                return value;
            }
            if (c != '\\') {
                value += static_cast<char>(c);
                continue;
            }
            const char escaped = peek();
            ++at_;
            switch (escaped) {
            case '"':
            case '\\':
            case '/':
                value += escaped;
                break;
            case 'b':
                value += '\b';
                break;
            case 'f':
                value += '\f';
                break;
            case 'n':
                value += '\n';
                break;
            case 'r':
                value += '\r';
                break;
            case 't':
                value += '\t';
                break;
            case 'u':
                appendUtf8(value, readHex4());
                break;
            default:
                fail("an unknown escape");
            }
        }
    }

    unsigned readHex4() {
        unsigned cp = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = peek();
            ++at_;
            cp <<= 4;
            if (h >= '0' && h <= '9') {
                cp |= static_cast<unsigned>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                cp |= static_cast<unsigned>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                cp |= static_cast<unsigned>(h - 'A' + 10);
            } else {
                fail("four hex digits expected");
            }
        }
        // The writer never needs a surrogate pair: every character it writes is in
        // the first plane.
        if (cp >= 0xD800 && cp < 0xE000) {
            fail("a surrogate");
        }
        return cp;
    }

    static void appendUtf8(std::string& out, unsigned cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::map<std::string, JsonValue> members_;
};

} // namespace testsupport
