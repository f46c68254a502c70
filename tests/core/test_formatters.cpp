#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <string>
#include <thread>
#include <vector>

#include "core/layout/Dates.h"
#include "core/text/Formatters.h"

namespace {

// ICU 72's CLDR data puts a narrow no-break space (U+202F) before the day period.
#define NNBSP "\u202F"

constexpr double MARCH_4_2021 = 1614816000;  // 2021-03-04 00:00:00 UTC

}  // namespace

TEST(Formatters, DateStylesInGmt) {
    configureFormatters();
    configureFormatters();  // a second call changes nothing
    struct Case {
        double date;
        const char* shortText;
        const char* longText;
        const char* noTime;
    };
    const Case cases[] = {
        {MARCH_4_2021 + 10 * 3600, "March 4, 2021 at 10:00" NNBSP "AM",
         "Thursday, March 4, 2021 at 10:00:00" NNBSP "AM", "3/4/21"},
        // 12-hour clock without a leading zero; seconds are cut, not rounded.
        {MARCH_4_2021 + 13 * 3600 + 5 * 60 + 9.999, "March 4, 2021 at 1:05" NNBSP "PM",
         "Thursday, March 4, 2021 at 1:05:09" NNBSP "PM", "3/4/21"},
        {MARCH_4_2021, "March 4, 2021 at 12:00" NNBSP "AM",
         "Thursday, March 4, 2021 at 12:00:00" NNBSP "AM", "3/4/21"},
        // The last second of a UTC day stays on that day whatever the machine's zone.
        {MARCH_4_2021 - 1, "March 3, 2021 at 11:59" NNBSP "PM",
         "Wednesday, March 3, 2021 at 11:59:59" NNBSP "PM", "3/3/21"},
        {0, "January 1, 1970 at 12:00" NNBSP "AM",
         "Thursday, January 1, 1970 at 12:00:00" NNBSP "AM", "1/1/70"},
        {-86400 * 365.0, "January 1, 1969 at 12:00" NNBSP "AM",
         "Wednesday, January 1, 1969 at 12:00:00" NNBSP "AM", "1/1/69"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatShortText(c.date), c.shortText) << c.date;
        EXPECT_EQ(formatLongText(c.date), c.longText) << c.date;
        EXPECT_EQ(formatTextWithNoTime(c.date), c.noTime) << c.date;
    }
}

// The readers take a stamp as a day of the Gregorian calendar whatever its year, so the
// texts must name the same day: not the Julian day ICU's calendar uses before 1582.
TEST(Formatters, StampsBeforeTheGregorianReformKeepTheirDay) {
    struct Case {
        const char* stamp;
        const char* longText;
        const char* noTime;
    };
    const Case cases[] = {
        {"0001-01-01", "Monday, January 1, 1 at 12:00:00" NNBSP "AM", "1/1/01"},
        {"1582-10-04", "Monday, October 4, 1582 at 12:00:00" NNBSP "AM", "10/4/82"},
        {"1582-10-15", "Friday, October 15, 1582 at 12:00:00" NNBSP "AM", "10/15/82"},
    };
    for (const Case& c : cases) {
        const double day = *readShortDate(c.stamp);
        EXPECT_EQ(formatLongText(day), c.longText) << c.stamp;
        EXPECT_EQ(formatTextWithNoTime(day), c.noTime) << c.stamp;
    }
    EXPECT_EQ(formatShortText(*readLongDate("1500-03-04 10:00:00,000")),
              "March 4, 1500 at 10:00" NNBSP "AM");
}

TEST(Formatters, NumbersAreGroupedUnderThePosixLocale) {
    // ICU picks its default locale from these variables; only under C/POSIX is the
    // expected grouping known.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0' && std::strcmp(value, "C") != 0 &&
            std::strncmp(value, "C.", 2) != 0 && std::strcmp(value, "POSIX") != 0) {
            GTEST_SKIP() << name << "=" << value << " sets a locale of its own";
        }
    }
    struct Case {
        int64_t value;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"},          {999, "999"},
        {1000, "1,000"},   {1234567, "1,234,567"},
        {-1234, "-1,234"}, {INT64_MAX, "9,223,372,036,854,775,807"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatNumber(c.value), std::optional<std::string>(c.text)) << c.value;
    }
}

// The cache formats each minute once; the text it gives must be ICU's for the date itself,
// also next to a minute's edges, where a rounding of the milliseconds would move a date into
// the next minute, and for dates that have no text.
TEST(Formatters, CachedShortTextsAreThoseOfEachDate) {
    const double minute = MARCH_4_2021 + 13 * 3600 + 5 * 60;
    const double dates[] = {
        minute,
        minute + 0.001,
        minute - 0.001,
        minute + 59.999,
        minute + 59.9995,
        minute + 59.99999999,
        minute - 0.0000001,
        std::nextafter(minute, 0.0),
        std::nextafter(minute + 60, 0.0),
        minute + 30.5,
        // The last tenth of a millisecond before a midnight, and the first after it.
        MARCH_4_2021 - 0.0001,
        MARCH_4_2021 + 0.0001,
        -0.0005,
        -0.001,
        -60.0,
        -59.9999,
        -86400 * 365.0 - 0.0001,
        *readLongDate("0001-01-01 00:00:00,000") - 0.0004,
        *readLongDate("9999-12-31 23:59:59,999") + 0.0009,
        1e300,
        std::nan(""),
        INFINITY,
    };
    ShortTextCache cache;
    // Twice each, so the second look finds the minute the first one formatted.
    for (int round = 0; round < 2; ++round) {
        for (const double date : dates) {
            EXPECT_EQ(cache.format(date), formatShortText(date)) << std::setprecision(17) << date;
        }
    }
}

// Each thread formats with a cache of its own, side by side (ThreadSanitizer sees any
// formatter they would share).
TEST(Formatters, CachesOfSeveralThreadsFormatSideBySide) {
    std::vector<double> dates;
    for (int k = 0; k < 4000; ++k) {
        dates.push_back(MARCH_4_2021 + k * 37.25);
    }
    std::vector<std::string> expected;
    for (const double date : dates) {
        expected.push_back(formatShortText(date));
    }
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            ShortTextCache cache;
            for (size_t k = 0; k < dates.size(); ++k) {
                wrong[static_cast<size_t>(t)] += cache.format(dates[k]) != expected[k];
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}
