// The display zone and the times users type: shown texts follow the chosen zone (with its
// summer time), caches made before a change follow it, ISO texts carry the offset, and
// --since/--until values read on the zone's wall clock or back from now.

#include <gtest/gtest.h>

#include <string>

#include "core/query/TimeArgument.h"
#include "core/query/TimeRange.h"
#include "core/text/Formatters.h"
#include "core/text/IsoTime.h"

namespace {

#define NNBSP "\u202F"

constexpr double MARCH_4_2021 = 1614816000;  // 2021-03-04 00:00:00 UTC
constexpr double JULY_1_2021 = 1625097600;   // 2021-07-01 00:00:00 UTC

// Puts the display zone back whatever the test's end, so no later test runs in it.
struct ZoneGuard {
    ~ZoneGuard() { setDisplayTimeZone("UTC"); }
};

}  // namespace

TEST(DisplayZone, ShownTextsFollowTheZoneAndItsSummerTime) {
    ZoneGuard guard;
    ShortTextCache cacheMadeBefore;
    EXPECT_EQ(cacheMadeBefore.format(MARCH_4_2021 + 10 * 3600), "March 4, 2021 at 10:00" NNBSP "AM");
    EXPECT_EQ(formatIso(MARCH_4_2021 + 10 * 3600 + 0.25), "2021-03-04T10:00:00.250Z");

    ASSERT_TRUE(setDisplayTimeZone("Europe/Berlin"));
    EXPECT_EQ(displayTimeZoneName(), "Europe/Berlin");
    EXPECT_EQ(formatShortText(MARCH_4_2021 + 10 * 3600), "March 4, 2021 at 11:00" NNBSP "AM");
    EXPECT_EQ(cacheMadeBefore.format(MARCH_4_2021 + 10 * 3600), "March 4, 2021 at 11:00" NNBSP "AM");
    EXPECT_EQ(formatShortText(JULY_1_2021 + 10 * 3600), "July 1, 2021 at 12:00" NNBSP "PM");
    EXPECT_EQ(formatIso(JULY_1_2021 + 10 * 3600), "2021-07-01T12:00:00.000+02:00");
    // Just before midnight UTC is the next day in Berlin.
    EXPECT_EQ(formatIsoDay(MARCH_4_2021 - 1), "2021-03-04");

    IsoTextCache iso;
    EXPECT_EQ(iso.format(JULY_1_2021 + 10 * 3600), formatIso(JULY_1_2021 + 10 * 3600));
    EXPECT_EQ(iso.format(MARCH_4_2021), formatIso(MARCH_4_2021));

    ASSERT_TRUE(setDisplayTimeZone("utc"));
    EXPECT_EQ(displayTimeZoneName(), "UTC");
    EXPECT_EQ(cacheMadeBefore.format(MARCH_4_2021 + 10 * 3600), "March 4, 2021 at 10:00" NNBSP "AM");
}

TEST(DisplayZone, UnknownZonesAreRefusedAndChangeNothing) {
    ZoneGuard guard;
    for (const char* zone : {"Mars/Olympus", "", "Europe/Berlin\n", "Europe/B\xc3\xa9rlin"}) {
        EXPECT_FALSE(isKnownTimeZone(zone)) << zone;
        EXPECT_FALSE(setDisplayTimeZone(zone)) << zone;
        EXPECT_EQ(displayTimeZoneName(), "UTC");
    }
    for (const char* zone : {"UTC", "local", "America/New_York", "Asia/Kathmandu"}) {
        EXPECT_TRUE(isKnownTimeZone(zone)) << zone;
    }
}

// Monrovia kept an offset of -0:44:30 until 1972: half of each UTC minute shows one minute
// on its clocks and half the next, which a text cached per UTC minute would get wrong.
TEST(DisplayZone, TheMinuteCacheHoldsInZonesWithOffsetsOfSeconds) {
    ZoneGuard guard;
    ASSERT_TRUE(setDisplayTimeZone("Africa/Monrovia"));
    ShortTextCache cache;
    const double start = -100000000.0;  // 1966
    for (double date = start; date < start + 300; date += 7.5) {
        EXPECT_EQ(cache.format(date), formatShortText(date)) << date;
    }
}

TEST(IsoText, OffsetsAndEdges) {
    struct Case {
        double date;
        int64_t offset;
        const char* text;
    };
    const Case cases[] = {
        {MARCH_4_2021, 0, "2021-03-04T00:00:00.000Z"},
        {MARCH_4_2021 + 0.0015, 0, "2021-03-04T00:00:00.002Z"},
        {MARCH_4_2021, 3600, "2021-03-04T01:00:00.000+01:00"},
        {MARCH_4_2021, -(5 * 3600 + 30 * 60), "2021-03-03T18:30:00.000-05:30"},
        {MARCH_4_2021, 5 * 3600 + 45 * 60, "2021-03-04T05:45:00.000+05:45"},
        {-1.5, 0, "1969-12-31T23:59:58.500Z"},
    };
    for (const Case& c : cases) {
        std::string out;
        appendIso(out, c.date, c.offset);
        EXPECT_EQ(out, c.text) << c.date;
    }
    std::string absent;
    appendIso(absent, std::nan(""), 0);
    EXPECT_EQ(absent, "");
}

TEST(TimeArgument, ReadsWallClocksRelativeTimesAndRefusesTheRest) {
    // A zone an hour ahead of UTC, and "now" at 2021-03-04 10:30 UTC (11:30 on its clocks).
    const ZoneOffset plusOne = [](int64_t) { return int64_t{3600000}; };
    const ZoneOffset utc = [](int64_t) { return int64_t{0}; };
    const int64_t now = static_cast<int64_t>(MARCH_4_2021) * 1000 + 10 * 3600000 + 30 * 60000;
    const int64_t day = static_cast<int64_t>(MARCH_4_2021) * 1000;
    struct Case {
        const char* text;
        const ZoneOffset* zone;
        std::optional<int64_t> ms;
    };
    const Case cases[] = {
        {"2021-03-04", &utc, day},
        {"2021-03-04", &plusOne, day - 3600000},
        {"2021-03-04T12:00", &plusOne, day + 11 * 3600000},
        {"2021-03-04T12:00Z", &plusOne, day + 12 * 3600000},
        {"now", &plusOne, now},
        {"today", &utc, day},
        {"today", &plusOne, day - 3600000},
        {"yesterday", &utc, day - MS_PER_DAY},
        {"90s", &utc, now - 90000},
        {"30m", &utc, now - 30 * 60000},
        {"2h", &plusOne, now - 2 * 3600000},
        {"3d", &utc, now - 3 * MS_PER_DAY},
        {"1w", &utc, now - 7 * MS_PER_DAY},
        {"-2h", &utc, std::nullopt},
        {"+2h", &utc, std::nullopt},
        {"h", &utc, std::nullopt},
        {"2y", &utc, std::nullopt},
        {"2 h", &utc, std::nullopt},
        {"99999999999999999d", &utc, std::nullopt},
        {"Yesterday", &utc, std::nullopt},
        {"", &utc, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readTimeArgument(c.text, now, *c.zone), c.ms) << c.text;
    }
}

// On the night clocks go forward in Berlin (2021-03-28, 02:00 becomes 03:00), a wall time
// in the gap is the instant after it; on the night they go back, the later of the two.
TEST(TimeArgument, WallClocksAcrossChangesOfOffset) {
    const ZoneOffset berlin = [](int64_t utcMs) {
        return zoneOffsetSeconds("Europe/Berlin", static_cast<double>(utcMs) / 1000) * 1000;
    };
    const int64_t march28 = 1616889600000;  // 2021-03-28 00:00 UTC
    EXPECT_EQ(wallClockToUtc(march28 + 1 * 3600000, berlin), march28);               // 01:00 CET
    EXPECT_EQ(wallClockToUtc(march28 + 4 * 3600000, berlin), march28 + 2 * 3600000);  // 04:00 CEST
    const int64_t gap = wallClockToUtc(march28 + 2 * 3600000 + 30 * 60000, berlin);
    EXPECT_GE(gap, march28 + 1 * 3600000);
    EXPECT_LE(gap, march28 + 1 * 3600000 + 30 * 60000);
}
