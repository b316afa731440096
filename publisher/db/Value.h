#pragma once

#include "text/DateTime.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace db {

// A date and time as the server stores it: days since 17 November 1858 and
// the time of day in units of 100 microseconds. Kept raw so that a fetched
// value is bound back exactly as it was read.
struct Timestamp {
    std::int32_t date = 0;
    std::uint32_t time = 0;

    static Timestamp fromDateTime(const text::DateTime& dateTime);
    text::DateTime toDateTime() const;

    friend bool operator==(const Timestamp&, const Timestamp&) = default;
};

// A column or parameter value. Unassigned (never set) is distinct from null.
// Integers of every width (and booleans) are held as 64 bits, fixed-point
// numbers as their unscaled integer; texts and BLOBs as bytes.
class Value {
public:
    enum class Kind { Unassigned, Null, Integer, Float, Text, Timestamp };

    Value() = default;
    Value(std::int32_t value) : data_(std::int64_t{value}) {}
    Value(std::int64_t value) : data_(value) {}
    Value(double value) : data_(value) {}
    Value(std::string value) : data_(std::move(value)) {}
    Value(std::string_view value) : data_(std::string(value)) {}
    Value(const char* value) : data_(std::string(value)) {}
    Value(Timestamp value) : data_(value) {}
    Value(const text::DateTime& value) : data_(Timestamp::fromDateTime(value)) {}

    static Value null();

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool isAssigned() const { return kind() != Kind::Unassigned; }
    // Unassigned counts as null for reading.
    bool isNull() const { return kind() == Kind::Unassigned || kind() == Kind::Null; }

    std::int64_t integer() const { return std::get<std::int64_t>(data_); }
    double floating() const { return std::get<double>(data_); }
    const std::string& text() const { return std::get<std::string>(data_); }
    Timestamp timestamp() const { return std::get<Timestamp>(data_); }

    // Same kind and same content, texts compared byte for byte.
    friend bool operator==(const Value&, const Value&) = default;

private:
    struct NullTag {
        friend bool operator==(NullTag, NullTag) { return true; }
    };
    std::variant<std::monostate, NullTag, std::int64_t, double, std::string, Timestamp> data_;
};

} // namespace db
