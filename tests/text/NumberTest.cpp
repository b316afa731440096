/*
 * Two tables check how text becomes a number: one parses a signed 32-bit integer, the other takes
 * plain digits between two bounds. Each row pairs a text with the expected number, or with nullopt
 * where the text must be refused. Refusal is thus an ordinary result to compare, apart from a
 * valid 0.
 */
#include "text/Number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

struct IntegerCase {
    const char* text;
    std::optional<std::int32_t> value;
};

class ParseIntegerTest : public testing::TestWithParam<IntegerCase> {};

// The whole text or nothing: a field's value "12 " is no number, and a
// number past the type's range is not cut to fit.
TEST_P(ParseIntegerTest, TakesTheWholeTextOrNothing) {
    EXPECT_EQ(text::parseInteger<std::int32_t>(GetParam().text), GetParam().value);
}

// Leading zeros are accepted, a plus sign is not. The lowest value is written as -2147483647 - 1
// because the literal 2147483648 does not fit in a 32-bit int.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseIntegerTest,
    testing::Values(IntegerCase{"12", 12}, IntegerCase{"-12", -12}, IntegerCase{"0", 0},
                    IntegerCase{"007", 7}, IntegerCase{"2147483647", 2147483647},
                    IntegerCase{"-2147483648", -2147483647 - 1},
                    IntegerCase{"2147483648", std::nullopt}, IntegerCase{"", std::nullopt},
                    IntegerCase{"-", std::nullopt}, IntegerCase{"+1", std::nullopt},
                    IntegerCase{" 1", std::nullopt}, IntegerCase{"1 ", std::nullopt},
                    IntegerCase{"1.5", std::nullopt}, IntegerCase{"0x10", std::nullopt}));

struct RangeCase {
    const char* text;
    int least;
    int most;
    std::optional<int> value;
};

class NumberInRangeTest : public testing::TestWithParam<RangeCase> {};

// Both ends belong to the range; a sign is refused even where the number
// would fall inside it.
TEST_P(NumberInRangeTest, TakesDigitsFromLeastToMost) {
    const RangeCase& c = GetParam();
    EXPECT_EQ(text::numberInRange(c.text, c.least, c.most), c.value) << c.text;
}

// "0" is refused or taken depending on the lower bound alone. 18446744073709551616 is 2 to the
// 64th: arithmetic that wrapped at 64 bits would make it 0, which lies inside 0 to 86400, so
// overflow has to be noticed before the bounds are compared.
INSTANTIATE_TEST_SUITE_P(Texts, NumberInRangeTest,
                         testing::Values(RangeCase{"1", 1, 86400, 1},
                                         RangeCase{"86400", 1, 86400, 86400},
                                         RangeCase{"0", 1, 86400, std::nullopt},
                                         RangeCase{"86401", 1, 86400, std::nullopt},
                                         RangeCase{"0", 0, 86400, 0},
                                         RangeCase{"-0", 0, 86400, std::nullopt},
                                         RangeCase{"+5", 0, 86400, std::nullopt},
                                         RangeCase{"18446744073709551616", 0, 86400, std::nullopt},
                                         RangeCase{"", 0, 86400, std::nullopt}));

} // namespace
