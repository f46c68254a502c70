// The first line of a file at or after a time, found from the day index and the lines' own
// timestamps.

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/input/File.h"
#include "core/layout/DayScan.h"
#include "core/layout/Layout.h"
#include "core/query/LineAtTime.h"
#include "core/query/TimeRange.h"

namespace {

double at(const std::string& iso) {
    const std::optional<int64_t> ms = readInstant(iso);
    EXPECT_TRUE(ms.has_value()) << iso;
    return static_cast<double>(ms.value_or(0)) / 1000.0;
}

// Lines 0-1 undated, day 1 from line 2 (INFO and DEBUG lines too, a trace after the ERROR),
// no line on day 2, day 3 from line 9.
const char* const FILE_TEXT =
    "started by cron\n"                                           // 0
    "config read\n"                                               // 1
    "2026-12-01 10:00:00,000 [INFO] [main] [Web] up\n"            // 2
    "2026-12-01 10:00:05,000 [DEBUG] [main] [Web] cache warm\n"   // 3
    "2026-12-01 10:01:00,000 [ERROR] [io] [Disk] write failed\n"  // 4
    "\tat Disk.write(Disk.java:42)\n"                             // 5
    "\tat Main.run(Main.java:7)\n"                                // 6
    "2026-12-01 10:02:00,000 [WARN] [io] [Disk] slow\n"           // 7
    "2026-12-01 23:59:59,000 [INFO] [main] [Web] day ends\n"      // 8
    "2026-12-03 08:00:00,000 [INFO] [main] [Web] back\n"          // 9
    "a wrapped tail\n"                                            // 10
    "2026-12-03 09:00:00,000 [ERROR] [main] [Web] gone\n";        // 11

TEST(LineAtTime, LandsOnTheFirstEntryLineAtOrAfterTheTimeAmongEveryLine) {
    const TempFile temp(FILE_TEXT);
    const std::shared_ptr<File> file = File::open(temp.path());
    ASSERT_NE(file, nullptr);
    const Layout layout;
    const LoadingDatesData days = scanDays(file->lines(), layout);
    ASSERT_EQ(days.shortDatesList.size(), 2U);

    struct Case {
        const char* time;
        std::optional<int64_t> line;
    };
    const Case cases[] = {
        {"2026-11-30T00:00:00", 2},      // before the file: its first dated line
        {"2026-12-01T00:00:00", 2},      // the day's start
        {"2026-12-01T10:00:00", 2},      // exactly an entry's time, an INFO line
        {"2026-12-01T10:00:01", 3},      // a DEBUG line, never parsed as a record
        {"2026-12-01T10:00:30", 4},      //
        {"2026-12-01T10:01:00.001", 7},  // past the ERROR: not its trace lines
        {"2026-12-01T12:00:00", 8},      //
        {"2026-12-02T06:00:00", 9},      // a day the file does not hold: the next one
        {"2026-12-01T23:59:59.500", 9},  // past the day's last line
        {"2026-12-03T08:30:00", 11},     // past an undated line
        {"2026-12-03T09:00:00", 11},     //
        {"2026-12-03T09:00:01", std::nullopt},
        {"2027-01-01T00:00:00", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(firstLineAtOrAfter(*file, layout, days, at(c.time)), c.line) << c.time;
    }
}

TEST(LineAtTime, ReadsTheTimestampOfTheFilesOwnLayout) {
    const TempFile temp(
        "2021-03-04 10:00:00,000 INFO  [main] Worker - Started\n"
        "2021-03-04 10:00:01,000 DEBUG [main] Worker - Polled\n"
        "java.lang.IllegalStateException: x\n"
        "2021-03-04 10:00:06,000 WARN  [main] Worker - Slow\n");
    const std::shared_ptr<File> file = File::open(temp.path());
    ASSERT_NE(file, nullptr);
    const Layout log4j = *Layout::preset("log4j");
    const LoadingDatesData days = scanDays(file->lines(), log4j);
    EXPECT_EQ(firstLineAtOrAfter(*file, log4j, days, at("2021-03-04T10:00:00.500")), 1);
    EXPECT_EQ(firstLineAtOrAfter(*file, log4j, days, at("2021-03-04T10:00:02")), 3);
    // Nothing dated at all: nowhere to go.
    EXPECT_EQ(firstLineAtOrAfter(*file, log4j, LoadingDatesData(), at("2021-03-04T10:00:00")),
              std::nullopt);
}

// The lines' times given directly: `times[k]` is line k's, NaN for a line without one.
struct Timed {
    std::vector<double> times;
    LineTimeAt timeAt() const {
        return [this](int64_t line) -> std::optional<double> {
            const double t = times.at(static_cast<size_t>(line));
            return t == t ? std::optional<double>(t) : std::nullopt;
        };
    }
    std::optional<int64_t> find(double instant) const {
        // One day, from line 0.
        const LoadingDatesData days({EquatableDate{0}}, {static_cast<int64_t>(times.size())}, {0});
        return firstLineAtOrAfter(days, static_cast<int64_t>(times.size()), timeAt(), instant);
    }
};

constexpr double NO_TIME = std::numeric_limits<double>::quiet_NaN();

// What a reading from the top meets first.
std::optional<int64_t> firstMet(const Timed& timed, double instant) {
    for (size_t k = 0; k < timed.times.size(); ++k) {
        if (timed.times[k] >= instant) {
            return static_cast<int64_t>(k);
        }
    }
    return std::nullopt;
}

TEST(LineAtTime, LinesSlightlyOutOfOrderGiveTheOneAReadingFromTheTopMeetsFirst) {
    // Threads that stamp before they write: each entry a few seconds off its place, with
    // trace lines between some of them.
    Timed timed;
    std::mt19937 random(7);
    std::uniform_int_distribution<int> jitter(-4, 4);
    std::uniform_int_distribution<int> traces(0, 3);
    for (int k = 0; k < 3000; ++k) {
        timed.times.push_back(100 + k + jitter(random));
        timed.times.insert(timed.times.end(), traces(random) == 0 ? 2 : 0, NO_TIME);
    }
    for (double instant = 90; instant < 3110; instant += 0.5) {
        ASSERT_EQ(timed.find(instant), firstMet(timed, instant)) << instant;
    }
}

TEST(LineAtTime, ALineFarOutOfItsPlaceIsNotLookedFor) {
    // One line stamped an hour late at the top of the day: the answer is where the times
    // cross, not that line.
    Timed timed;
    timed.times.push_back(3600);
    for (int k = 1; k < 2000; ++k) {
        timed.times.push_back(k);
    }
    EXPECT_EQ(timed.find(1500), 1500);
}

TEST(LineAtTime, ALongTraceBetweenTwoEntriesIsPassedOver) {
    Timed timed;
    timed.times.push_back(10);
    timed.times.insert(timed.times.end(), 50000, NO_TIME);
    timed.times.push_back(20);
    timed.times.insert(timed.times.end(), 7, NO_TIME);
    EXPECT_EQ(timed.find(5), 0);
    EXPECT_EQ(timed.find(10.5), 50001);
    EXPECT_EQ(timed.find(20.5), std::nullopt);
    EXPECT_EQ(timed.find(NO_TIME), std::nullopt);
}

}  // namespace
