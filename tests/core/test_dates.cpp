/*
 * Table tests for reading dates from text, cutting an instant down to its day, counting entries
 * per day and reading the clock. Dates are doubles holding seconds since 1970 in UTC, with
 * milliseconds as the fraction and negative values before 1970. The readers return an empty
 * optional for text they refuse, while the day functions work on the numbers alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string_view>

#include "core/layout/Dates.h"

namespace {

constexpr double MARCH_4_2021 = 1614816000;  // 2021-03-04 00:00:00 UTC
constexpr double DAY = SECONDS_PER_DAY;

// The optional keeps a refusal apart from 0, which is the valid date 1970-01-01.
struct ReadCase {
    std::string_view text;
    std::optional<double> expected;
};

}  // namespace

// The text must be a real calendar day in exactly the form of ten characters, with no sign, other
// separator or blank around it.
TEST(ReadShortDate, StrictTable) {
    const ReadCase cases[] = {
        {"2021-03-04", MARCH_4_2021},
        {"1970-01-01", 0},
        {"1969-12-31", -DAY},
        {"2020-02-29", 1582934400},  // leap year
        {"2000-02-29", 951782400},   // divisible by 400
        {"9999-12-31", 253402214400},
        {"2021-02-29", std::nullopt},  // not a leap year
        {"1900-02-29", std::nullopt},  // divisible by 100
        {"2021-04-31", std::nullopt},
        {"2021-03-00", std::nullopt},
        {"2021-13-01", std::nullopt},
        {"2021-00-10", std::nullopt},
        {"0000-01-01", std::nullopt},  // the era has no year zero
        {"2021-3-04", std::nullopt},
        {"2021/03/04", std::nullopt},
        {"2021-03-4x", std::nullopt},
        {"+021-03-04", std::nullopt},
        {"2021-03-04 ", std::nullopt},  // exactly ten characters
        {"2021-03-04 10:00:00,000", std::nullopt},
        {"", std::nullopt},
    };
    for (const ReadCase& c : cases) {
        // The brackets make trailing blanks and an empty text visible in a failure message.
        EXPECT_EQ(readShortDate(c.text), c.expected) << '[' << c.text << ']';
    }
}

// Blanks and tabs may follow the milliseconds, but a carriage return, a newline or any other tail
// is refused, as is a leading blank. Fields have fixed widths and ranges, so hour 24 and second 60
// fail.
TEST(ReadLongDate, StrictTable) {
    // 1614816000 + 36000 = 1614852000, the base of the row with 123 milliseconds.
    const double tenAm = MARCH_4_2021 + 10 * 3600;
    const ReadCase cases[] = {
        {"2021-03-04 10:00:00,000", tenAm},
        {"2021-03-04 10:00:00,123", 1614852000.123},
        {"2021-03-04 23:59:59,999", 1614902399.999},
        {"1970-01-01 00:00:00,000", 0},
        {"1969-12-31 23:59:59,500", -0.5},
        {"2020-02-29 12:30:45,000", 1582934400 + 12 * 3600 + 30 * 60 + 45},
        {"2021-03-04 10:00:00,000 ", tenAm},
        {"2021-03-04 10:00:00,000 \t  ", tenAm},
        {"2021-03-04 10:00:00,000 x", std::nullopt},
        {"2021-03-04 10:00:00,000x", std::nullopt},
        {"2021-03-04 10:00:00,000\r", std::nullopt},
        {"2021-03-04 10:00:00,000\n", std::nullopt},
        {"2021-03-04 10:00:00,0001", std::nullopt},
        {"2021-03-04 10:00:00,00", std::nullopt},
        {"2021-03-04 10:00:00.000", std::nullopt},
        {"2021-03-04T10:00:00,000", std::nullopt},
        {"2021-03-04 10-00-00,000", std::nullopt},
        {" 2021-03-04 10:00:00,000", std::nullopt},
        {"2021-03-04 24:00:00,000", std::nullopt},
        {"2021-03-04 10:60:00,000", std::nullopt},
        {"2021-03-04 10:00:60,000", std::nullopt},
        {"2021-03-04 1a:00:00,000", std::nullopt},
        {"2021-02-29 10:00:00,000", std::nullopt},
        {"2021-13-04 10:00:00,000", std::nullopt},
        {"2021-03-32 10:00:00,000", std::nullopt},
        {"2021-03-04", std::nullopt},
        {"", std::nullopt},
    };
    for (const ReadCase& c : cases) {
        EXPECT_EQ(readLongDate(c.text), c.expected) << '[' << c.text << ']';
    }
}

// The result is the midnight at or before the date, also below zero. For -DAY - 1 that is -2 *
// DAY: cutting toward zero would give -DAY, which is later than the date itself.
TEST(ConvertToShortDate, TruncatingRemainder) {
    struct Case {
        double date;
        double expected;
    };
    const Case cases[] = {
        {MARCH_4_2021 + DAY - 0.001, MARCH_4_2021},
        {MARCH_4_2021, MARCH_4_2021},
        {MARCH_4_2021 + 0.5, MARCH_4_2021},
        {0, 0},
        {0.75, 0},
        {-0.75, -DAY},  // 1969-12-31 23:59:59.250
        {-1, -DAY},     // before 1970: the start of its own day
        {-DAY, -DAY},   // a midnight maps to itself
        {-DAY - 1, -2 * DAY},
        {-DAY + 1, -DAY},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LoadingDatesData::convertToShortDate(c.date).d, c.expected) << c.date;
    }
}

TEST(ConvertToShortDate, NotANumberIsHandedBack) {
    // NaN is unequal to itself, so this needs isnan where infinity can be compared directly.
    EXPECT_TRUE(std::isnan(LoadingDatesData::convertToShortDate(NAN).d));
    EXPECT_EQ(LoadingDatesData::convertToShortDate(INFINITY).d, INFINITY);
}

// Equality and order compare the exact instants, 01:00 and 20:00 here. Code that asks whether two
// dates share a day has to convert both first.
TEST(EquatableDate, EqualOnlyOnceTruncatedToTheDay) {
    const EquatableDate morning{MARCH_4_2021 + 3600};
    const EquatableDate evening{MARCH_4_2021 + 20 * 3600};
    EXPECT_FALSE(morning == evening);
    EXPECT_TRUE(morning < evening);
    EXPECT_EQ(LoadingDatesData::convertToShortDate(morning.d),
              LoadingDatesData::convertToShortDate(evening.d));
}

TEST(LoadingDatesData, CountsOnAndFromADay) {
    // Days in file order, not chronological: March 4, March 2, March 6.
    const LoadingDatesData index(
        {{MARCH_4_2021}, {MARCH_4_2021 - 2 * DAY}, {MARCH_4_2021 + 2 * DAY}}, {5, 7, 11},
        {0, 5, 12});
    // The field at is the count of the day that contains date; fromOn adds the counts of all
    // chronologically later days.
    struct Case {
        double date;
        int64_t at;
        int64_t fromOn;
    };
    // Summing by position in the list would give 5 + 7 + 11 = 23 for March 4 instead of 5 + 11 =
    // 16. A day that is not in the index gives 0 for both, even when later days are.
    const Case cases[] = {
        {MARCH_4_2021 + 3600, 5, 16},              // March 4 and March 6
        {MARCH_4_2021 - 2 * DAY, 7, 23},           // earliest day: every count
        {MARCH_4_2021 + 2 * DAY + 86399, 11, 11},  // latest day: its own count
        {MARCH_4_2021 + DAY, 0, 0},                // March 5 is not indexed, March 6 is
        {MARCH_4_2021 - 10 * DAY, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(index.occurancesAt(c.date), c.at) << c.date;
        EXPECT_EQ(index.occurancesAfterAndIncluding(c.date), c.fromOn) << c.date;
    }

    // An index without days answers 0 rather than failing.
    const LoadingDatesData empty;
    EXPECT_EQ(empty.occurancesAt(MARCH_4_2021), 0);
    EXPECT_EQ(empty.occurancesAfterAndIncluding(MARCH_4_2021), 0);
}

// Catches a clock read in the wrong unit or from the wrong epoch.
TEST(CurrentInstant, IsSecondsSince1970) {
    // Milliseconds would read about 1.7e12 and break the upper bound. The machine running the test
    // needs a clock set between the two bounds.
    const double now = currentInstant();
    EXPECT_GT(now, 1.7e9);  // after 2023
    EXPECT_LT(now, 4.1e9);  // before 2100
}
