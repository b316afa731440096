/*
 * Checks that timestamps convert to and from calendar dates without loss, and that values compare
 * by type, content and assigned state.
 */
#include "db/Value.h"

#include <gtest/gtest.h>

namespace {

TEST(TimestampTest, ConvertsDatesBothWaysAroundTheServersEpoch) {
    struct Case {
        text::DateTime dateTime;
        std::int32_t date;
        std::uint32_t time;
    };
    // The date counts days from 17 November 1858, negative before it; the time counts
    // ten-thousandths of a second, so noon is 43200 * 10000 = 432000000.
    const Case cases[] = {
        {{1858, 11, 17, 0, 0, 0, 0}, 0, 0},
        {{1899, 12, 30, 0, 0, 0, 0}, 15018, 0},
        {{2000, 2, 29, 23, 59, 59, 999}, 51603, 863999990},
        {{1800, 1, 1, 12, 0, 0, 0}, -21504, 432000000},
        {{2038, 1, 19, 3, 14, 7, 0}, 65442, 116470000},
    };
    for (const Case& c : cases) {
        const db::Timestamp stamp = db::Timestamp::fromDateTime(c.dateTime);
        EXPECT_EQ(stamp.date, c.date) << c.dateTime.year << "-" << c.dateTime.month;
        EXPECT_EQ(stamp.time, c.time);
        EXPECT_EQ(stamp.toDateTime(), c.dateTime);
    }
}

TEST(ValueTest, UnassignedIsDistinctFromNullButReadsAsNull) {
    const db::Value unassigned;
    const db::Value null = db::Value::null();
    EXPECT_NE(unassigned, null);
    EXPECT_TRUE(unassigned.isNull());
    EXPECT_FALSE(unassigned.isAssigned());
    EXPECT_TRUE(null.isAssigned());
    // The explicit length keeps the embedded zero; from the bare literal the string would end
    // after "a".
    EXPECT_EQ(db::Value(std::string("a\0b", 3)), db::Value(std::string("a\0b", 3)));
    EXPECT_NE(db::Value("abc"), db::Value("ABC"));
    EXPECT_NE(db::Value(1), db::Value("1"));
}

} // namespace
