#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace db {

// A column of a statement's result, as the server describes it.
struct Column {
    // Type codes of the server's message format (without the nullable bit).
    enum Type : unsigned {
        Varying = 448,
        Text = 452,
        Double = 480,
        Float = 482,
        Long = 496,
        Short = 500,
        Timestamp = 510,
        Blob = 520,
        DFloat = 530,
        Array = 540,
        TypeTime = 560,
        TypeDate = 570,
        Int64 = 580,
        Boolean = 32764,
        Null = 32766,
    };

    std::string name;     // the name in the result (the alias where one is given)
    std::string field;    // the column's name in its table; empty for an expression
    std::string relation; // the table it comes from; empty for an expression
    unsigned type = Null;
    int subType = 0;         // 1 for a text BLOB
    unsigned length = 0;     // bytes in the message
    unsigned charLength = 0; // declared length in characters, for texts
    int scale = 0;
    unsigned charSet = 0;
    bool nullable = true;
    bool computed = false; // computed by the server: never written
    // The row's own RDB$DB_KEY: finds the row directly, with or without an
    // index; never written.
    bool rowKey = false;

    bool isBlob() const { return type == Blob; }
    bool isTextBlob() const { return type == Blob && subType == 1; }
    // A text of declared maximum length (CHAR or VARCHAR).
    bool isDeclaredText() const { return type == Varying || type == Text; }
    // The characters of a text in the column's character set, the measure of
    // its declared length: bytes in NONE, OCTETS and the single-byte sets,
    // characters in the multi-byte ones (UTF8, UNICODE_FSS, SJIS, EUCJ).
    std::size_t characterCount(std::string_view text) const;
};

} // namespace db
