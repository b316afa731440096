/*
 * Scans SQL text just far enough to find the table named after the first FROM, and quotes names
 * for use in SQL. The scan steps over quoted texts and comments as a whole, so a FROM inside them
 * does not count. It is no parser: it knows words, quotes and comments only, and gives an empty
 * string when no name follows.
 */
#include "db/SqlText.h"

#include "text/Ascii.h"

#include <cctype>

namespace db {

namespace {

// The cast matters: std::isalnum is undefined for negative values, which a plain char can hold.
bool isWordCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// Index just past a quoted text or comment starting at `at`, or `at` itself.
std::size_t skipQuotedOrComment(std::string_view sql, std::size_t at) {
    const char c = sql[at];
    if (c == '\'' || c == '"') {
        std::size_t end = at + 1;
        while (end < sql.size()) {
            if (sql[end] == c) {
                // A doubled quote stands for one quote inside the text, so 'it''s' is skipped as
                // one piece. An unterminated text reaches to the end.
                if (end + 1 < sql.size() && sql[end + 1] == c) {
                    end += 2;
                    continue;
                }
                return end + 1;
            }
            ++end;
        }
        return sql.size();
    }
    if (sql.substr(at, 2) == "--") {
        const std::size_t end = sql.find('\n', at);
        return end == std::string_view::npos ? sql.size() : end + 1;
    }
    if (sql.substr(at, 2) == "/*") {
        const std::size_t end = sql.find("*/", at + 2);
        return end == std::string_view::npos ? sql.size() : end + 2;
    }
    return at;
}

std::string identifierAt(std::string_view sql, std::size_t at) {
    while (at < sql.size()) {
        const std::size_t skipped = skipQuotedOrComment(sql, at);
        // Comments before the name are skipped, but a double quote starts the name itself.
        if (skipped != at && sql[at] != '"' && sql[at] != '\'') {
            at = skipped;
            continue;
        }
        if (static_cast<unsigned char>(sql[at]) > 32) {
            break;
        }
        ++at;
    }
    if (at >= sql.size()) {
        return {};
    }
    if (sql[at] == '"') {
        std::string name;
        for (std::size_t i = at + 1; i < sql.size(); ++i) {
            if (sql[i] == '"') {
                if (i + 1 < sql.size() && sql[i + 1] == '"') {
                    name += '"';
                    ++i;
                    continue;
                }
                return name;
            }
            name += sql[i];
        }
        return {};
    }
    std::string name;
    // Unquoted names are stored in upper case, so orders gives ORDERS. For a subquery the loop
    // stops at the parenthesis and the name stays empty.
    while (at < sql.size() && isWordCharacter(sql[at])) {
        name += text::upperAscii(sql[at++]);
    }
    return name;
}

} // namespace

std::string firstTableAfterFrom(std::string_view sql) {
    std::size_t at = 0;
    while (at < sql.size()) {
        const std::size_t skipped = skipQuotedOrComment(sql, at);
        if (skipped != at) {
            at = skipped;
            continue;
        }
        if (isWordCharacter(sql[at])) {
            std::size_t end = at;
            while (end < sql.size() && isWordCharacter(sql[end])) {
                ++end;
            }
            const std::string_view word = sql.substr(at, end - at);
            // Whole words are compared, so FROM_DATE is not taken for FROM.
            if (text::equalsIgnoringAsciiCase(word, "FROM")) {
                return identifierAt(sql, end);
            }
            at = end;
            continue;
        }
        ++at;
    }
    return {};
}

// Doubles inner quotes, the reverse of what identifierAt() undoes: a"b becomes "a""b".
std::string quotedIdentifier(std::string_view name) {
    std::string result = "\"";
    for (const char c : name) {
        result += c;
        if (c == '"') {
            result += '"';
        }
    }
    result += '"';
    return result;
}

} // namespace db
