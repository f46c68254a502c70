/*
 * Checks how dated log records are counted into time buckets, cut to a time range and kept up to
 * date as a list grows. The tests build records from millisecond stamps; a Timeline picks a
 * BucketScale for the span of the listed records and stores, per record, the buckets that hold
 * something. Trimming yields records with fewer occurrences, and entriesIn has to agree with
 * counting those directly. Whether a record's stamps ascend is learned by the timeline and handed
 * to the trimming, so the tests run it with and without that knowledge. Where possible, results
 * are compared with a plain count made one stamp at a time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "core/query/RangeTrim.h"
#include "core/query/TimeRange.h"
#include "core/query/Timeline.h"

namespace {

constexpr int64_t S = MS_PER_SECOND;
constexpr int64_t MIN = 60 * S;
constexpr int64_t H = 60 * MIN;
constexpr int64_t D = MS_PER_DAY;
// 2021-03-04 10:00:00 UTC.
constexpr int64_t T0 = 1614852000 * S;

// Texts every record points into, so that a trimmed record can be seen to share them.
const std::vector<std::string>& texts() {
    // Built once and not changed afterwards, so the strings keep their addresses for the whole
    // run, which the pointer comparisons in the trimming test rely on.
    static const std::vector<std::string> t = [] {
        std::vector<std::string> v;
        for (int k = 0; k < 64; ++k) {
            v.push_back("trace " + std::to_string(k));
        }
        return v;
    }();
    return t;
}

// A record with one occurrence per stamp (milliseconds), on lines first, first + 1, ...
Log record(Log::Title title, const std::vector<int64_t>& stamps, int64_t firstLine = 0) {
    // The stamps keep the order they are given in, since some tests need records that are out of
    // order.
    Log log;
    log.title = title;
    log.process = "Proc";
    log.text = "Message";
    // The four columns run in parallel: index k is the same occurrence in each of them, so a
    // change to one has to be made to all.
    for (size_t k = 0; k < stamps.size(); ++k) {
        log.lineNum.push_back(firstLine + static_cast<int64_t>(k));
        // Records hold seconds as a double, so T0 + 1 is stored as 1614852000.001 and millisOf has
        // to bring back the exact millisecond.
        log.dateAtLine.push_back(static_cast<double>(stamps[k]) / 1000.0);
        log.threadAtLine.push_back("main");
        log.traceAtLine.push_back(texts()[k % texts().size()]);
    }
    return log;
}

// Line numbers identify occurrences, so comparing them shows which ones a trim kept and in what
// order.
std::vector<int64_t> linesOf(const Log& log) {
    return std::vector<int64_t>(log.lineNum.begin(), log.lineNum.end());
}

// The buckets of a record counted one stamp at a time, for comparison.
std::vector<Timeline::Entry> countedEntries(const Log& log, const BucketScale& scale) {
    // The map sorts by bucket and holds no empty ones, which is the form the timeline's entries
    // are expected in even when the stamps are out of order.
    std::map<uint32_t, uint32_t> counts;
    for (const double date : log.dateAtLine) {
        // A date without a millisecond value, such as NaN, is left out of the count.
        if (const auto ms = millisOf(date)) {
            ++counts[scale.bucketOf(*ms)];
        }
    }
    std::vector<Timeline::Entry> entries;
    for (const auto& [bucket, count] : counts) {
        entries.push_back({bucket, count});
    }
    return entries;
}

// A span has no equality operator, so its elements are copied into a vector that can be compared
// and printed.
std::vector<Timeline::Entry> asVector(std::span<const Timeline::Entry> entries) {
    return std::vector<Timeline::Entry>(entries.begin(), entries.end());
}

}  // namespace

// The width must be a round one and the bucket count must not exceed the target. An hour in 400
// buckets would need 9 seconds each, so 10 seconds are taken and 360 buckets result.
TEST(BucketScale, TheNarrowestRoundWidthThatFitsTheTarget) {
    struct Case {
        const char* name;
        int64_t first, last;
        uint32_t target;
        // An origin of -1 marks a row whose origin and width are not compared.
        int64_t origin, width;
        uint32_t count;
    };
    // Both ends of a span are included, which is why fourteen days of hours make 337 buckets and
    // not 336: the last stamp opens one more. In the second row the origin drops from 10:17:03 to
    // 10:15, and from there to 06:00 the next day are 79 quarters of an hour plus the one holding
    // the end. Before 1970 rounding goes down, not towards zero: one millisecond before -60
    // minutes starts at -70.
    const Case cases[] = {
        {"an hour in 400", T0, T0 + H - 1, 400, T0, 10 * S, 360},
        {"starts on a round time before the first stamp", T0 + 17 * MIN + 3 * S, T0 + 20 * H, 100,
         T0 + 15 * MIN, 15 * MIN, 80},
        {"fourteen days in 400", T0 - 14 * D, T0, 400, T0 - 14 * D, H, 337},
        {"five minutes in 400", T0, T0 + 5 * MIN, 400, T0, S, 301},
        {"one instant", T0 + 7, T0 + 7, 400, T0 + 7, 1, 1},
        {"a second in 400: milliseconds", T0, T0 + 999, 400, T0, 5, 200},
        {"before 1970 rounds down", -H - 1, -1, 10, -70 * MIN, 10 * MIN, 7},
        {"the years 1 to 9999", -62135596800 * S, 253402300799 * S, 400, -40 * 50 * 365 * D,
         50 * 365 * D, 201},
        {"no target is one", T0, T0 + D, 0, -1, -1, 1},
        {"ends given the wrong way round", T0 + H - 1, T0, 400, T0, 10 * S, 360},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BucketScale scale = BucketScale::forSpan(c.first, c.last, c.target);
        if (c.origin != -1) {
            EXPECT_EQ(scale.originMs, c.origin);
            EXPECT_EQ(scale.widthMs, c.width);
        }
        EXPECT_EQ(scale.count, c.count);
        // A target of zero counts as one, so a scale has at least one bucket to put a stamp in.
        EXPECT_LE(scale.count, std::max<uint32_t>(c.target, 1));
        // Every stamp of the span has a bucket that holds it.
        for (const int64_t ms : {std::min(c.first, c.last), std::max(c.first, c.last)}) {
            // Buckets are half-open: the start belongs to the bucket and the end to the next one.
            const uint32_t b = scale.bucketOf(ms);
            EXPECT_LE(scale.startOf(b), ms);
            EXPECT_LT(ms, scale.endOf(b));
        }
    }
}

TEST(BucketScale, EdgesAreExactAndOutsideStampsClamp) {
    const BucketScale scale = BucketScale::forSpan(T0, T0 + H - 1, 400);
    // A stride of 37 samples ten of the 360 buckets, from 0 to 333, testing the first and the last
    // millisecond of each.
    for (uint32_t b = 0; b < scale.count; b += 37) {
        EXPECT_EQ(scale.bucketOf(scale.startOf(b)), b);
        EXPECT_EQ(scale.bucketOf(scale.endOf(b) - 1), b);
    }
    // bucketOf clamps stamps outside the scale to the first or last bucket, so its result alone
    // does not tell whether a stamp lies inside; covers does.
    EXPECT_EQ(scale.bucketOf(T0 - D), 0u);
    EXPECT_EQ(scale.bucketOf(T0 + D), scale.count - 1);
    EXPECT_TRUE(scale.covers(T0));
    // T0 + H is the end of bucket 359 and thus the first instant outside.
    EXPECT_FALSE(scale.covers(T0 + H));
    // The stamp a log writes as 10:00:10,000 lies in the bucket that starts then, not in
    // the one before: the reading of the stamp and the edge are the same whole number.
    Log log = record(Log::Title::ERROR, {});
    // Written directly in seconds, as a parsed stamp would be, instead of through the division in
    // record.
    log.dateAtLine.push_back(1614852000.0 + 10.0);
    EXPECT_EQ(scale.bucketOf(*millisOf(log.dateAtLine[0])), 1u);
}

TEST(Timeline, CountsEachListedRecordInTheSameBuckets) {
    using T = Log::Title;
    const std::vector<Log> logs = {
        record(T::ERROR, {T0, T0 + 1, T0 + 20 * S, T0 + H - 1}),
        // Out of order, with two stamps in one bucket apart: counted as if sorted.
        record(T::WARN, {T0 + 30 * MIN, T0 + 5 * S, T0 + 30 * MIN + 1, T0 + 2 * S}),
        record(T::FATAL, {T0 + 10 * S}),
        // Never listed: no entries, and it does not widen the span.
        record(T::MISSING, {T0 - 30 * D}),
        record(T::INFO, {T0 + 30 * D}),
    };
    // The listed records span one hour, so the buckets are 10 seconds wide, and bucket 180 begins
    // at 30 minutes.
    const Timeline timeline = Timeline::build(logs, 400);
    ASSERT_FALSE(timeline.empty());
    EXPECT_EQ(timeline.firstMs(), T0);
    EXPECT_EQ(timeline.lastMs(), T0 + H - 1);
    EXPECT_EQ(timeline.scale(), BucketScale::forSpan(T0, T0 + H - 1, 400));
    using E = Timeline::Entry;
    // T0 and T0 + 1 share bucket 0, 20 seconds falls in bucket 2, and the last millisecond of the
    // hour in bucket 359.
    EXPECT_EQ(asVector(timeline.entries(0)), (std::vector<E>{{0, 2}, {2, 1}, {359, 1}}));
    EXPECT_EQ(asVector(timeline.entries(1)), (std::vector<E>{{0, 2}, {180, 2}}));
    EXPECT_EQ(asVector(timeline.entries(2)), (std::vector<E>{{1, 1}}));
    EXPECT_TRUE(timeline.entries(3).empty());
    EXPECT_TRUE(timeline.entries(4).empty());
    // A position past the end of the list gives no entries rather than an error.
    EXPECT_TRUE(timeline.entries(99).empty());
    EXPECT_TRUE(timeline.ascending(0));
    EXPECT_FALSE(timeline.ascending(1));

    // A record that is not listed may be among the positions asked for; it adds nothing to the
    // sums.
    const Timeline::Totals totals = timeline.totals({0, 1, 2, 3});
    ASSERT_EQ(totals.size(), 360u);
    // The slots of a Counts are FATAL, ERROR and WARN in that order: bucket 0 holds two stamps of
    // the ERROR record and two of the WARN one.
    EXPECT_EQ(totals[0], (Timeline::Counts{0, 2, 2}));
    EXPECT_EQ(totals[1], (Timeline::Counts{1, 0, 0}));
    EXPECT_EQ(totals[180], (Timeline::Counts{0, 0, 2}));
    EXPECT_EQ(timeline.totals({1})[0], (Timeline::Counts{0, 0, 2}));
    // With no records selected the buckets are still there, filled with zeros.
    EXPECT_EQ(timeline.totals({})[0], (Timeline::Counts{0, 0, 0}));
}

TEST(Timeline, NothingDatedIsEmpty) {
    EXPECT_TRUE(Timeline::build({}, 400).empty());
    // The record has a date, but its level is not listed, so the timeline is as empty as one built
    // from no records.
    const std::vector<Log> onlyHidden = {record(Log::Title::MISSING, {T0})};
    const Timeline timeline = Timeline::build(onlyHidden, 400);
    EXPECT_TRUE(timeline.empty());
    EXPECT_TRUE(timeline.entries(0).empty());
    EXPECT_TRUE(timeline.totals({0}).empty());
}

// Enough records for the parallel blocks: each one's entries must land at its own offset.
TEST(Timeline, ParallelBlocksGiveEveryRecordItsOwnEntries) {
    std::vector<Log> logs;
    // Records have one to five stamps and one in seven is not listed, so the entry counts vary and
    // an offset computed for the wrong record would show.
    for (int r = 0; r < 9000; ++r) {
        std::vector<int64_t> stamps;
        for (int k = 0; k <= r % 5; ++k) {
            // Fixed multipliers scatter the stamps the same way on each run. The sum is computed
            // in int and peaks at 8999 * 7919 + 4 * 104729, about 71.7 million, well within its
            // range.
            stamps.push_back(T0 + (r * 7919 + k * 104729) % (3 * D));
        }
        logs.push_back(record(r % 7 == 0 ? Log::Title::MISSING : Log::Title::ERROR, stamps));
    }
    const Timeline timeline = Timeline::build(logs, 500);
    std::vector<int64_t> all;
    // Summed from the plain counts in the loop below, so the totals are checked without relying on
    // the timeline's own entries.
    std::vector<uint64_t> expectedTotal(timeline.scale().count, 0);
    for (size_t r = 0; r < logs.size(); ++r) {
        all.push_back(static_cast<int64_t>(r));
        const std::vector<Timeline::Entry> expected =
            logs[r].title == Log::Title::MISSING ? std::vector<Timeline::Entry>{}
                                                 : countedEntries(logs[r], timeline.scale());
        ASSERT_EQ(asVector(timeline.entries(r)), expected) << "record " << r;
        for (const auto& e : expected) {
            expectedTotal[e.bucket] += e.count;
        }
    }
    const Timeline::Totals totals = timeline.totals(all);
    for (size_t b = 0; b < totals.size(); ++b) {
        // Slot 1 is the one for ERROR, the level of all the listed records here.
        ASSERT_EQ(totals[b][1], expectedTotal[b]) << "bucket " << b;
    }
}

// Buckets are mapped to columns in proportion. With more buckets than columns, those sharing a
// column are added; with fewer, a bucket's count is repeated across its columns, not divided among
// them.
TEST(ChartColumns, BucketsSpreadOrSumOverTheColumns) {
    using E = Timeline::Entry;
    struct Case {
        const char* name;
        std::vector<E> entries;
        uint32_t buckets, columns;
        std::vector<uint32_t> expected;
    };
    // With 8 buckets on 4 columns, buckets 0 and 1 give 1 + 2 = 3 in the first column. With 3
    // buckets on 4 columns the shares round down to edges at 0, 1, 2 and 4, so the last bucket
    // covers two columns. Bucket 9 of a scale of 2 is dropped, not moved into the last column, and
    // no buckets still give the requested number of zero columns.
    const Case cases[] = {
        {"one bucket a column", {{0, 3}, {2, 1}}, 4, 4, {3, 0, 1, 0}},
        {"more buckets than columns add up", {{0, 1}, {1, 2}, {5, 4}, {7, 8}}, 8, 4, {3, 0, 4, 8}},
        {"fewer buckets are drawn wide", {{0, 5}, {1, 2}}, 2, 6, {5, 5, 5, 2, 2, 2}},
        {"uneven shares", {{0, 1}, {2, 9}}, 3, 4, {1, 0, 9, 9}},
        {"a bucket past the scale is left out", {{1, 1}, {9, 4}}, 2, 2, {0, 1}},
        {"no columns", {{0, 1}}, 2, 0, {}},
        {"no buckets", {}, 0, 3, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chartColumns(c.entries, c.buckets, c.columns), c.expected);
    }
}

// T0 is 10:00, so the bare date reads as midnight, ten hours earlier. The reader is strict: a text
// it does not accept in full gives no value, not a partial one.
TEST(ReadInstant, DaysAndTimesInUtc) {
    struct Case {
        const char* text;
        std::optional<int64_t> ms;
    };
    // Fraction digits count from the left, so .5 is 500 ms and .25 is 250 ms, and a fourth digit
    // is refused. Day numbers follow the calendar: 2021 has no February 29. A Z may follow a time
    // but not a bare date, and other offsets are refused.
    const Case cases[] = {
        {"2021-03-04", T0 - 10 * H},
        {"2021-03-04T10:00", T0},
        {"2021-03-04T10:00:07", T0 + 7 * S},
        {"2021-03-04T10:00:07.250", T0 + 7 * S + 250},
        {"2021-03-04T10:00:07.25", T0 + 7 * S + 250},
        {"2021-03-04T10:00:07.5", T0 + 7 * S + 500},
        {"2021-03-04T10:00:07.250Z", T0 + 7 * S + 250},
        {"1969-12-31T23:59:59.999", -1},
        {"0001-01-01", -62135596800 * S},
        {"", std::nullopt},
        {"2021-3-04", std::nullopt},
        {"2021-02-29", std::nullopt},
        {"2021-03-04 10:00", std::nullopt},
        {"2021-03-04T24:00", std::nullopt},
        {"2021-03-04T10:60", std::nullopt},
        {"2021-03-04T10:00:60", std::nullopt},
        {"2021-03-04T10", std::nullopt},
        {"2021-03-04T10:00:", std::nullopt},
        {"2021-03-04T10:00:07.", std::nullopt},
        {"2021-03-04T10:00:07.2500", std::nullopt},
        {"2021-03-04T10:00:07,250", std::nullopt},
        {"2021-03-04T1O:00", std::nullopt},
        {"2021-03-04Z", std::nullopt},
        {"2021-03-04T10:00+01:00", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readInstant(c.text), c.ms) << '"' << c.text << '"';
    }
}

TEST(TrimRecord, KeepsTheOccurrencesInsideTheHalfOpenRange) {
    struct Case {
        const char* name;
        std::vector<int64_t> stamps;
        TimeRange range;
        // Indexes into stamps of the occurrences expected to stay, in the record's own order; the
        // line numbers are 100 higher.
        std::vector<int64_t> lines;
    };
    const std::vector<int64_t> ordered = {T0, T0 + 1, T0 + S, T0 + 2 * S, T0 + 2 * S, T0 + H};
    // The same stamps as above in another order, so they need a test of each stamp instead of a
    // search for two ends.
    const std::vector<int64_t> shuffled = {T0 + H, T0, T0 + 2 * S, T0 + 1, T0 + S, T0 + 2 * S};
    // In the shuffled record, the range from T0 up to T0 + 2 holds the stamps at 1 and 3 but not
    // the one between them, so the kept occurrences cannot be taken as one slice.
    const Case cases[] = {
        {"all", ordered, {T0, T0 + H + 1}, {0, 1, 2, 3, 4, 5}},
        {"since is inside, until is not", ordered, {T0 + 1, T0 + 2 * S}, {1, 2}},
        {"equal stamps go together", ordered, {T0 + 2 * S, T0 + H}, {3, 4}},
        {"none", ordered, {T0 + 3 * S, T0 + H}, {}},
        {"before all", ordered, {T0 - D, T0}, {}},
        {"an empty range holds nothing", ordered, {T0 + S, T0 + S}, {}},
        {"unordered, kept where they stand", shuffled, {T0 + 1, T0 + 3 * S}, {2, 3, 4, 5}},
        {"unordered, not one stretch", shuffled, {T0, T0 + 2}, {1, 3}},
        {"unordered, none", shuffled, {T0 + 5 * S, T0 + 10 * S}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lines start at 100 so that a line number cannot be mistaken for an index.
        const Log log = record(Log::Title::ERROR, c.stamps, 100);
        // From here to the end of the loop body this flag hides the vector of the same name.
        const bool ordered = std::is_sorted(c.stamps.begin(), c.stamps.end());
        for (const bool ascending : {false, true}) {
            // Passing true is a promise that the stamps ascend, so it is made just for sorted
            // rows; false has to work for both kinds and give the same result.
            if (ascending && !ordered) {
                continue;
            }
            const Log trimmed = trimRecord(log, c.range, ascending);
            std::vector<int64_t> expectedLines;
            for (const int64_t line : c.lines) {
                expectedLines.push_back(line + 100);
            }
            EXPECT_EQ(linesOf(trimmed), expectedLines) << "ascending " << ascending;
            // The sizes are asserted before the loop below indexes these columns.
            ASSERT_EQ(trimmed.dateAtLine.size(), c.lines.size());
            ASSERT_EQ(trimmed.threadAtLine.size(), c.lines.size());
            ASSERT_EQ(trimmed.traceAtLine.size(), c.lines.size());
            for (size_t k = 0; k < c.lines.size(); ++k) {
                const auto from = static_cast<size_t>(c.lines[k]);
                EXPECT_EQ(*millisOf(trimmed.dateAtLine[k]), c.stamps[from]);
                // The very texts of the record, not copies of them.
                EXPECT_EQ(trimmed.traceAtLine[k].data(), log.traceAtLine[from].data());
            }
            EXPECT_EQ(trimmed.title, log.title);
            EXPECT_EQ(trimmed.text.data(), log.text.data());
            EXPECT_EQ(trimmed.process.data(), log.process.data());
            if (!c.lines.empty()) {
                EXPECT_EQ(trimmed.id(), c.lines.front() + 100);
            }
        }
    }
}

TEST(TrimRecord, AnAbsentDateIsInNoRange) {
    Log log = record(Log::Title::ERROR, {T0, T0 + 1, T0 + 2});
    // NaN compares false with everything, so a search for the ends of a range could go astray on
    // it. That is why the record must report itself as not ascending below, although its other two
    // stamps do ascend.
    log.dateAtLine[1] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(linesOf(trimRecord(log, {T0 - D, T0 + D})), (std::vector<int64_t>{0, 2}));
    const std::vector<Log> logs = {log};
    const Timeline timeline = Timeline::build(logs, 10);
    EXPECT_FALSE(timeline.ascending(0));
    EXPECT_EQ(timeline.firstMs(), T0);
    EXPECT_EQ(timeline.lastMs(), T0 + 2);
}

TEST(TrimToRange, DropsRecordsWithNothingInsideAndSaysWhereEachCameFrom) {
    std::vector<Log> logs;
    // The first stamps are 100 ms apart, so the last one is at 599.9 seconds, still inside ten
    // minutes. Each record takes ten line numbers, which makes its lines unique.
    for (int r = 0; r < 6000; ++r) {
        // Record r occurs in the first ten minutes, and again after an hour and r seconds
        // when r is even.
        std::vector<int64_t> stamps = {T0 + r * 100};
        if (r % 2 == 0) {
            stamps.push_back(T0 + H + r * S);
        }
        logs.push_back(record(Log::Title::ERROR, stamps, 10 * r));
    }
    // Since is included and until is not, so r = 1000 qualifies and r = 2000 does not: 500 even
    // records.
    const TimeRange range{T0 + H + 1000 * S, T0 + H + 2000 * S};
    const Timeline timeline = Timeline::build(logs, 400);
    for (const bool withOrder : {false, true}) {
        SCOPED_TRACE(withOrder ? "with the timeline's order" : "stamp by stamp");
        // The callback answers by position in the full list, so the timeline has to be built from
        // the same list that is trimmed.
        const TrimmedLogs trimmed =
            withOrder ? trimToRange(logs, range, [&](size_t p) { return timeline.ascending(p); })
                      : trimToRange(logs, range);
        // The even records from 1000 to 1998 have their second stamp inside the range.
        ASSERT_EQ(trimmed.logs.size(), 500u);
        ASSERT_EQ(trimmed.origins.size(), 500u);
        for (size_t k = 0; k < trimmed.logs.size(); ++k) {
            // Origins give the position in the untrimmed list, in ascending order: k = 0 comes
            // from record 1000 and k = 499 from record 1998.
            const int64_t r = 1000 + 2 * static_cast<int64_t>(k);
            EXPECT_EQ(trimmed.origins[k], r);
            // The remaining line is 10 * r + 1, the second occurrence; the first lies before the
            // range and is cut away.
            EXPECT_EQ(linesOf(trimmed.logs[k]), (std::vector<int64_t>{10 * r + 1}));
        }
    }
    EXPECT_TRUE(trimToRange(logs, {T0 - D, T0 - H}).logs.empty());
    // Each record's first stamp lies within the day, so none is dropped.
    EXPECT_EQ(trimToRange(logs, {T0, T0 + D}).logs.size(), logs.size());
}

// A bucket that the range cuts is counted on the trimmed record; the others keep their counts.
TEST(Timeline, EntriesInARangeAreThoseOfTheTrimmedRecord) {
    std::vector<int64_t> stamps;
    for (int k = 0; k < 200; ++k) {
        // Since 7 and 61 share no factor, the minutes run through all of 0 to 60 out of order, and
        // the other term adds seconds. For k = 10 that is minute 70 % 61 = 9 and second 130 % 60 =
        // 10.
        stamps.push_back(T0 + (k * 7) % 61 * MIN + k * 13 * S % MIN);
    }
    // The same stamps in order, so that the loop below trims one record of each kind and expects
    // matching counts.
    std::vector<int64_t> sorted = stamps;
    std::sort(sorted.begin(), sorted.end());
    const std::vector<Log> logs = {record(Log::Title::ERROR, stamps),
                                   record(Log::Title::WARN, sorted)};
    const Timeline timeline = Timeline::build(logs, 12);
    // The ranges below are chosen for ten-minute buckets. Five-minute ones would need 13 for a
    // span of over an hour, more than the target of 12.
    ASSERT_EQ(timeline.scale().widthMs, 10 * MIN);
    // The third range cuts buckets 1 and 4 and covers 2 and 3 whole, so recounted and stored
    // entries have to be combined.
    const TimeRange ranges[] = {
        {T0, T0 + 2 * H},                    // everything
        {T0 + 10 * MIN, T0 + 30 * MIN},      // whole buckets
        {T0 + 13 * MIN + 7, T0 + 44 * MIN},  // cut at both ends
        {T0 + 21 * MIN, T0 + 22 * MIN},      // inside one bucket
        {T0 + 3 * H, T0 + 4 * H},            // past the end
    };
    for (const TimeRange& range : ranges) {
        for (size_t p = 0; p < logs.size(); ++p) {
            const Log trimmed = trimRecord(logs[p], range, timeline.ascending(p));
            // Both sides use the full timeline's scale; a scale made for the trimmed record would
            // number the buckets differently.
            EXPECT_EQ(timeline.entriesIn(p, range, trimmed),
                      countedEntries(trimmed, timeline.scale()))
                << "record " << p << " range " << range.sinceMs - T0 << ".." << range.untilMs - T0;
        }
    }
}

namespace {

// Compares two timelines through what they report: scale, span, entries, order and totals. The
// records argument is the number of positions to look at.
void expectSameTimeline(const Timeline& grown, const Timeline& built, size_t records) {
    EXPECT_EQ(grown.scale(), built.scale());
    EXPECT_EQ(grown.firstMs(), built.firstMs());
    EXPECT_EQ(grown.lastMs(), built.lastMs());
    // A failed assertion leaves just this helper, not the calling test, and keeps the loop from
    // comparing lists of different lengths.
    ASSERT_EQ(grown.recordCount(), built.recordCount());
    std::vector<int64_t> all;
    for (size_t p = 0; p < records; ++p) {
        SCOPED_TRACE(p);
        const auto a = grown.entries(p);
        const auto b = built.entries(p);
        EXPECT_EQ(std::vector<Timeline::Entry>(a.begin(), a.end()),
                  std::vector<Timeline::Entry>(b.begin(), b.end()));
        EXPECT_EQ(grown.ascending(p), built.ascending(p));
        all.push_back(static_cast<int64_t>(p));
    }
    EXPECT_EQ(grown.totals(all), built.totals(all));
}

// A list that grows (a follow): records gaining occurrences, one of them out of order, new
// records, one of a level that is not listed. Counted again only where it changed, the
// timeline is the one a build of the grown list gives, or it says it must be built anew.
TEST(Timeline, GrowingCountsOnlyWhatChangedAndGivesWhatABuildGives) {
    // 40 minutes in buckets of 30 s; 45 minutes take the same, more of them.
    std::vector<Log> logs = {record(Log::Title::ERROR, {T0, T0 + 40 * MIN}),
                             record(Log::Title::WARN, {T0 + MIN}, 10),
                             record(Log::Title::INFO, {T0 + 2 * MIN}, 20),
                             record(Log::Title::FATAL, {T0 + 3 * MIN, T0 + 4 * MIN}, 30)};
    // 40 minutes in 100 buckets would be 24 seconds each, so 30 are taken, making 81 buckets. Up
    // to 45 minutes the count rises to 91, which still fits.
    Timeline timeline = Timeline::build(logs, 100);
    ASSERT_EQ(timeline.scale().widthMs, 30 * S);
    // The existing occurrence stays in front and the new ones follow, the last of them out of
    // order, so the record stops being ascending.
    logs[1] = record(Log::Title::WARN, {T0 + MIN, T0 + 41 * MIN, T0 + 5 * MIN}, 10);
    logs[3] = record(Log::Title::FATAL, {T0 + 3 * MIN, T0 + 4 * MIN, T0 + 42 * MIN}, 30);
    logs.push_back(record(Log::Title::ERROR, {T0 + 45 * MIN}, 40));
    // A DEBUG record is not listed, so its stamp at 46 minutes must not stretch the span past 45.
    logs.push_back(record(Log::Title::DEBUG, {T0 + 46 * MIN}, 50));
    // Positions 1 and 3 have changed and the records from 4 on are new; record 0 and record 2 are
    // the same as before.
    ASSERT_TRUE(timeline.grow(logs, {1, 3}, 4, false));
    expectSameTimeline(timeline, Timeline::build(logs, 100), logs.size());
    EXPECT_FALSE(timeline.ascending(1));

    // Far later: the span needs wider buckets, so it is built anew.
    const Timeline before = timeline;
    logs.push_back(record(Log::Title::ERROR, {T0 + 30 * D}, 60));
    // Thirty days in 100 buckets need over seven hours each, so the stored bucket numbers no
    // longer apply and the call returns false.
    EXPECT_FALSE(timeline.grow(logs, {}, 6, false));
    // A refused growth must leave the timeline as it was, still with its six records, although the
    // list now has seven.
    expectSameTimeline(timeline, before, 6);
}

}  // namespace
