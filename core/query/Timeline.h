#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/records/LogTitle.h"
#include "core/query/TimeRange.h"

// Equal spans of time laid from a whole multiple of their width since 1970, so that their
// edges fall on round times (the hour, the day, five minutes past).
struct BucketScale {
    int64_t originMs = 0;
    int64_t widthMs = 1;
    uint32_t count = 0;

    // The narrowest round width (milliseconds up to centuries) that covers [firstMs, lastMs]
    // with at most `target` buckets (at least one).
    static BucketScale forSpan(int64_t firstMs, int64_t lastMs, uint32_t target);

    // The bucket of an instant, clamped to the first and the last.
    uint32_t bucketOf(int64_t ms) const;
    int64_t startOf(uint32_t bucket) const { return originMs + widthMs * bucket; }
    int64_t endOf(uint32_t bucket) const { return startOf(bucket) + widthMs; }
    // Whether an instant lies inside [origin, origin + count * width).
    bool covers(int64_t ms) const { return ms >= originMs && ms < startOf(count); }
    bool operator==(const BucketScale&) const = default;
};

struct Log;

// How often each record occurred over the loaded span, in the same buckets for every record,
// so that rows can be compared by eye and the histogram strip is their sum. Built once per
// list of records, in parallel; painting only reads it. Only the records that can be listed
// (ERROR, WARN, FATAL; with allLevels every record) are counted, and they alone set the span.
class Timeline {
  public:
    struct Entry {
        uint32_t bucket;
        uint32_t count;
        bool operator==(const Entry&) const = default;
    };
    // The strip's stack, from the bottom: FATAL, ERROR, WARN, then the levels that only a
    // list of every level holds: INFO, DEBUG, TRACE, MISSING, NONE.
    static constexpr size_t LEVELS = LOG_TITLE_COUNT;
    static LogTitle titleAt(size_t level);
    // Occurrences per bucket of the records of each level, in the order above.
    using Counts = std::array<uint64_t, LEVELS>;
    using Totals = std::vector<Counts>;

    Timeline() = default;
    static Timeline build(const std::vector<Log>& logs, uint32_t targetBuckets,
                          bool allLevels = false);

    // The timeline of `logs`, which grew from the list this one was built from: the records at
    // `changed` (ascending) gained occurrences, those from `first` on are new, the others
    // are as they were. Only those are counted again, when the span they reach still has
    // the same buckets (as a build would choose them); false otherwise, and nothing changed.
    bool grow(const std::vector<Log>& logs, const std::vector<size_t>& changed, size_t first,
              bool allLevels);

    // No record with a date: there is no span to show.
    bool empty() const { return scale_.count == 0; }
    const BucketScale& scale() const { return scale_; }
    int64_t firstMs() const { return firstMs_; }
    int64_t lastMs() const { return lastMs_; }
    size_t recordCount() const { return ascending_.size(); }

    // The record's non-empty buckets, ascending.
    std::span<const Entry> entries(size_t position) const;
    // Whether the record's dates never go back, so that the occurrences inside a time range
    // are one stretch of its occurrences, found by binary search.
    bool ascending(size_t position) const {
        return position < ascending_.size() && ascending_[position] != 0;
    }

    // The buckets of the record at `position` trimmed to `range`: `trimmed` is that record's
    // occurrences inside the range. Buckets wholly inside the range come from the record's
    // entries; the one or two that the range cuts are counted on `trimmed`.
    std::vector<Entry> entriesIn(size_t position, const TimeRange& range, const Log& trimmed) const;

    // The strip: the occurrences of the records at `positions` (into the list this was built
    // from), per bucket and level.
    Totals totals(const std::vector<int64_t>& positions) const;

  private:
    BucketScale scale_;
    uint32_t targetBuckets_ = 0;
    int64_t firstMs_ = 0;
    int64_t lastMs_ = 0;
    std::vector<Entry> entries_;
    std::vector<uint64_t> offsets_{0};
    std::vector<uint8_t> ascending_;
    // Each record's place in the strip's stack, or none.
    std::vector<uint8_t> levels_;
};

// The narrowest round width of at least `ms` milliseconds (for the steps between labels).
int64_t roundWidthAtLeast(int64_t ms);

// Counts per column of a chart `columns` wide over all `buckets` of a scale: bucket b falls
// into the columns from b * columns / buckets on, so with fewer buckets than columns each
// bucket is drawn as wide as its share; with more, a column sums the buckets it covers.
std::vector<uint32_t> chartColumns(std::span<const Timeline::Entry> entries, uint32_t buckets,
                                   uint32_t columns);
