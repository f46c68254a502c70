/*
 * Counts the occurrences of log records in time buckets of a round width, and answers questions
 * about those counts. build finds the span of the dates, picks a scale for it and stores each
 * record's non-empty buckets in one flat array, where offsets_ marks the beginning and end of each
 * record's stretch. grow updates that array when records change or are appended, as long as the
 * bucket edges stay put. entries, entriesIn and totals read the stored arrays by record position,
 * so the positions must refer to the same list the timeline was built from.
 */
#include "core/query/Timeline.h"

#include "core/records/Log.h"

#include <algorithm>
#include <limits>

#include "core/base/Parallel.h"

namespace {

constexpr int64_t SECOND = MS_PER_SECOND;
constexpr int64_t MINUTE = 60 * SECOND;
constexpr int64_t HOUR = 60 * MINUTE;
constexpr int64_t DAY = MS_PER_DAY;
constexpr int64_t YEAR = 365 * DAY;

// The round widths, narrowest first: what a clock or a calendar is read in.
const std::vector<int64_t>& roundWidths() {
    // Built once, on first use. The order must stay ascending, because forSpan and
    // roundWidthAtLeast both take the first width that fits.
    static const std::vector<int64_t> widths = [] {
        std::vector<int64_t> w = {
            1,           2,        5,          10,         20,          50,          100,
            200,         500,      SECOND,     2 * SECOND, 5 * SECOND,  10 * SECOND, 15 * SECOND,
            30 * SECOND, MINUTE,   2 * MINUTE, 5 * MINUTE, 10 * MINUTE, 15 * MINUTE, 30 * MINUTE,
            HOUR,        2 * HOUR, 3 * HOUR,   6 * HOUR,   12 * HOUR,   DAY,         2 * DAY,
            7 * DAY,     14 * DAY, 30 * DAY,   61 * DAY,   122 * DAY,   182 * DAY};
        // Years in steps of 1, 2 and 5 up to a span wider than any date can be.
        for (int64_t years = 1; years <= 1'000'000; years *= 10) {
            for (int64_t step : {1, 2, 5}) {
                w.push_back(step * years * YEAR);
            }
        }
        return w;
    }();
    return widths;
}

// Division rounding down, where C++ rounds toward zero. Instants before 1970 are negative: -1500
// by 1000 gives -1 in C++, but the bucket holding it is -2.
int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// One past the last index of STACK, so it can never be mistaken for a level.
constexpr uint8_t NOT_LISTED = Timeline::LEVELS;

constexpr Log::Title STACK[Timeline::LEVELS] = {
    Log::Title::FATAL, Log::Title::ERROR, Log::Title::WARN,    Log::Title::INFO,
    Log::Title::DEBUG, Log::Title::TRACE, Log::Title::MISSING, Log::Title::NONE};
// The first three are the levels every list can show.
constexpr uint8_t ALWAYS_LISTED = 3;

// The index into STACK is also the level index in the totals. Without allLevels the search stops
// after WARN, and records of the other titles count as not listed.
uint8_t levelOf(Log::Title title, bool allLevels) {
    const uint8_t listed = allLevels ? Timeline::LEVELS : ALWAYS_LISTED;
    for (uint8_t level = 0; level < listed; ++level) {
        if (STACK[level] == title) {
            return level;
        }
    }
    return NOT_LISTED;
}

// Blocks of records for the parallel passes; a small list is one block.
size_t blocksFor(size_t records) {
    // Blocks hold at least 1024 records each, and there are at most eight per worker, so that
    // uneven records spread out. An empty list still gives one block, which build needs to take a
    // minimum over the blocks.
    return records < 4096 ? 1 : std::min(records / 1024, workerCount() * 8);
}

struct Span {
    size_t begin;
    size_t end;
};

// Neighbouring blocks share their boundary, so no record is missed or taken twice: 10 records in 3
// blocks give 0-3, 3-6 and 6-10.
Span blockSpan(size_t count, size_t blocks, size_t b) {
    return {count * b / blocks, count * (b + 1) / blocks};
}

}  // namespace

// Takes the narrowest round width that covers both ends in at most `target` buckets. Buckets begin
// at multiples of the width, so the first may begin before firstMs. For 1500 to 61000 and a target
// of 60, width 1000 needs 61 buckets, so width 2000 is taken, with origin 0 and 31 buckets.
BucketScale BucketScale::forSpan(int64_t firstMs, int64_t lastMs, uint32_t target) {
    target = std::max<uint32_t>(target, 1);
    if (lastMs < firstMs) {
        std::swap(firstMs, lastMs);
    }
    BucketScale scale;
    for (const int64_t width : roundWidths()) {
        const int64_t origin = floorDiv(firstMs, width) * width;
        const int64_t count = floorDiv(lastMs - origin, width) + 1;
        // Assigned on each round, so that the widest scale remains if no width meets the target.
        scale = {origin, width, static_cast<uint32_t>(std::min<int64_t>(count, UINT32_MAX))};
        if (count <= target) {
            break;
        }
    }
    return scale;
}

// Rounds up to a width from the table, 700 to 1000 for example; anything beyond the widest gives
// the widest.
int64_t roundWidthAtLeast(int64_t ms) {
    for (const int64_t width : roundWidths()) {
        if (width >= ms) {
            return width;
        }
    }
    return roundWidths().back();
}

// Instants outside the scale are clamped to the first or last bucket, so the result is a valid
// index whenever count is not 0.
uint32_t BucketScale::bucketOf(int64_t ms) const {
    if (count == 0 || ms < originMs) {
        return 0;
    }
    const int64_t bucket = (ms - originMs) / widthMs;
    return static_cast<uint32_t>(std::min<int64_t>(bucket, count - 1));
}

Log::Title Timeline::titleAt(size_t level) {
    return STACK[level < LEVELS ? level : 0];
}

// Works in two passes because the scale depends on the span of all listed dates, which is known
// only after the first. In both, a block writes only to the slots of its own records and its own
// block, so the threads need no lock.
Timeline Timeline::build(const std::vector<Log>& logs, uint32_t targetBuckets, bool allLevels) {
    Timeline t;
    const size_t n = logs.size();
    t.ascending_.assign(n, 0);
    t.levels_.assign(n, NOT_LISTED);
    const size_t blocks = blocksFor(n);

    // First pass: the span, and which records keep their dates in order.
    std::vector<int64_t> firsts(blocks, std::numeric_limits<int64_t>::max());
    std::vector<int64_t> lasts(blocks, std::numeric_limits<int64_t>::min());
    parallelFor(blocks, [&](size_t b) {
        const Span span = blockSpan(n, blocks, b);
        for (size_t r = span.begin; r < span.end; ++r) {
            const Log& log = logs[r];
            t.levels_[r] = levelOf(log.title, allLevels);
            if (t.levels_[r] == NOT_LISTED) {
                continue;
            }
            bool ascending = true;
            double previous = -std::numeric_limits<double>::infinity();
            for (const double date : log.dateAtLine) {
                // NaN compares false: a record with an absent date is searched stamp by stamp.
                ascending = ascending && date >= previous;
                previous = date;
                if (const std::optional<int64_t> ms = millisOf(date)) {
                    firsts[b] = std::min(firsts[b], *ms);
                    lasts[b] = std::max(lasts[b], *ms);
                }
            }
            t.ascending_[r] = ascending ? 1 : 0;
        }
    });
    t.firstMs_ = *std::min_element(firsts.begin(), firsts.end());
    t.lastMs_ = *std::max_element(lasts.begin(), lasts.end());
    if (t.firstMs_ > t.lastMs_) {
        t.firstMs_ = t.lastMs_ = 0;
        // With n + 1 zeros, each record has an empty stretch and entries still finds its bounds.
        t.offsets_.assign(n + 1, 0);
        return t;
    }
    t.scale_ = BucketScale::forSpan(t.firstMs_, t.lastMs_, targetBuckets);
    t.targetBuckets_ = targetBuckets;

    // Second pass: each block gathers its records' entries; then they are laid end to end.
    std::vector<std::vector<Entry>> blockEntries(blocks);
    std::vector<uint64_t> counts(n, 0);
    const BucketScale scale = t.scale_;
    parallelFor(blocks, [&](size_t b) {
        const Span span = blockSpan(n, blocks, b);
        std::vector<Entry>& out = blockEntries[b];
        std::vector<uint32_t> unordered;
        for (size_t r = span.begin; r < span.end; ++r) {
            const Log& log = logs[r];
            if (t.levels_[r] == NOT_LISTED) {
                continue;
            }
            const size_t before = out.size();
            const auto add = [&](uint32_t bucket) {
                // The size test keeps a record from adding to the last entry of the record before
                // it, which may be for the same bucket.
                if (out.size() > before && out.back().bucket == bucket) {
                    ++out.back().count;
                } else {
                    out.push_back({bucket, 1});
                }
            };
            if (t.ascending_[r] != 0) {
                // Dates in order: each bucket's occurrences come one after another.
                for (const double date : log.dateAtLine) {
                    if (const std::optional<int64_t> ms = millisOf(date)) {
                        add(scale.bucketOf(*ms));
                    }
                }
            } else {
                unordered.clear();
                for (const double date : log.dateAtLine) {
                    if (const std::optional<int64_t> ms = millisOf(date)) {
                        unordered.push_back(scale.bucketOf(*ms));
                    }
                }
                // Sorting brings equal buckets together, as add merges only with the entry just
                // written.
                std::sort(unordered.begin(), unordered.end());
                for (const uint32_t bucket : unordered) {
                    add(bucket);
                }
            }
            counts[r] = out.size() - before;
        }
    });
    t.offsets_.resize(n + 1);
    t.offsets_[0] = 0;
    // Running sum: counts of 2, 0 and 3 give offsets 0, 2, 2, 5, so record 1 is empty and record 2
    // has entries 2 to 4.
    for (size_t r = 0; r < n; ++r) {
        t.offsets_[r + 1] = t.offsets_[r] + counts[r];
    }
    t.entries_.resize(t.offsets_[n]);
    parallelFor(blocks, [&](size_t b) {
        const Span span = blockSpan(n, blocks, b);
        // A block covers consecutive records, so its entries fit in one piece where its first
        // record begins, and the copies never overlap.
        std::copy(blockEntries[b].begin(), blockEntries[b].end(),
                  t.entries_.begin() + static_cast<std::ptrdiff_t>(t.offsets_[span.begin]));
    });
    return t;
}

namespace {

// A record's non-empty buckets, ascending, and whether its dates never go back.
bool entriesOf(const Log& log, const BucketScale& scale, std::vector<Timeline::Entry>& out) {
    bool ascending = true;
    double previous = -std::numeric_limits<double>::infinity();
    std::vector<uint32_t> buckets;
    for (const double date : log.dateAtLine) {
        ascending = ascending && date >= previous;
        previous = date;
        if (const std::optional<int64_t> ms = millisOf(date)) {
            buckets.push_back(scale.bucketOf(*ms));
        }
    }
    if (!ascending) {
        std::sort(buckets.begin(), buckets.end());
    }
    const size_t before = out.size();
    for (const uint32_t bucket : buckets) {
        if (out.size() > before && out.back().bucket == bucket) {
            ++out.back().count;
        } else {
            out.push_back({bucket, 1});
        }
    }
    return ascending;
}

}  // namespace

// Recounts the changed and appended records and copies the entries of the rest. It returns false,
// with the timeline untouched, when the update cannot be made in place and a new build is needed.
// `changed` must be ascending without duplicates, as it is walked once alongside the records, and
// allLevels must be the value given to build, because the other records keep their levels.
bool Timeline::grow(const std::vector<Log>& logs, const std::vector<size_t>& changed, size_t first,
                    bool allLevels) {
    const size_t before = ascending_.size();
    if (empty() || first != before || logs.size() < before ||
        std::any_of(changed.begin(), changed.end(), [&](size_t p) { return p >= before; })) {
        return false;
    }
    std::vector<size_t> counted = changed;
    for (size_t p = first; p < logs.size(); ++p) {
        counted.push_back(p);
    }
    // Starts from the old span, which can therefore only widen, even when a changed record has
    // lost its earliest or latest date.
    int64_t firstMs = firstMs_;
    int64_t lastMs = lastMs_;
    for (const size_t p : counted) {
        if (levelOf(logs[p].title, allLevels) == NOT_LISTED) {
            continue;
        }
        for (const double date : logs[p].dateAtLine) {
            if (const std::optional<int64_t> ms = millisOf(date)) {
                firstMs = std::min(firstMs, *ms);
                lastMs = std::max(lastMs, *ms);
            }
        }
    }
    const BucketScale scale = BucketScale::forSpan(firstMs, lastMs, targetBuckets_);
    // Stored bucket numbers keep their meaning only while origin and width are the same; the count
    // may grow. With origin 0, width 1000 and a target of 15, a last date moving from 9500 to
    // 12300 turns 10 buckets into 13 and leaves buckets 0 to 9 as they were.
    if (scale.originMs != scale_.originMs || scale.widthMs != scale_.widthMs) {
        return false;
    }
    // The entries laid end to end again: the old ones of the records that stay, in stretches.
    std::vector<Entry> entries;
    entries.reserve(entries_.size() + counted.size());
    std::vector<uint64_t> offsets(logs.size() + 1, 0);
    ascending_.resize(logs.size(), 0);
    levels_.resize(logs.size(), NOT_LISTED);
    size_t next = 0;  // into counted
    for (size_t r = 0; r < logs.size();) {
        if (next < counted.size() && counted[next] == r) {
            levels_[r] = levelOf(logs[r].title, allLevels);
            if (levels_[r] != NOT_LISTED) {
                ascending_[r] = entriesOf(logs[r], scale, entries) ? 1 : 0;
            }
            offsets[r + 1] = entries.size();
            ++next;
            ++r;
            continue;
        }
        // Up to the next counted record, as they were.
        const size_t end = next < counted.size() ? std::min(counted[next], before) : before;
        // Unsigned, so it wraps when a recounted record has fewer entries than it had, and the
        // addition below wraps back. If record 0 goes from 3 entries to 1, the shift is -2 and an
        // old offset of 5 becomes 3.
        const uint64_t shift = entries.size() - offsets_[r];
        entries.insert(entries.end(), entries_.begin() + static_cast<std::ptrdiff_t>(offsets_[r]),
                       entries_.begin() + static_cast<std::ptrdiff_t>(offsets_[end]));
        for (size_t k = r; k < end; ++k) {
            offsets[k + 1] = offsets_[k + 1] + shift;
        }
        r = end;
    }
    // Members are replaced only now, when nothing can send the caller back to build any more.
    entries_ = std::move(entries);
    offsets_ = std::move(offsets);
    scale_ = scale;
    firstMs_ = firstMs;
    lastMs_ = lastMs;
    return true;
}

// The view points into entries_, so it must not be used after a later grow or once the timeline is
// gone. A position past the end gives an empty view.
std::span<const Timeline::Entry> Timeline::entries(size_t position) const {
    if (position + 1 >= offsets_.size()) {
        return {};
    }
    return std::span<const Entry>(entries_.data() + offsets_[position],
                                  offsets_[position + 1] - offsets_[position]);
}

// `trimmed` must be the same record with only its dates inside `range`: its dates are counted
// without testing them against the range again.
std::vector<Timeline::Entry> Timeline::entriesIn(size_t position, const TimeRange& range,
                                                 const Log& trimmed) const {
    std::vector<Entry> result;
    if (empty() || range.empty()) {
        return result;
    }
    // The buckets wholly inside the range keep their counts; a bucket the range cuts holds
    // only some of its occurrences, which the trimmed record has.
    const auto whole = [&](uint32_t bucket) {
        return range.sinceMs <= scale_.startOf(bucket) && scale_.endOf(bucket) <= range.untilMs;
    };
    std::vector<Entry> cut;
    for (const Entry& entry : entries(position)) {
        // Both ends are half-open, so a bucket that only touches the range is left out. With width
        // 1000 and range 1500 to 4000, bucket 1 is cut, 2 and 3 are whole, and 4 is skipped.
        if (scale_.endOf(entry.bucket) <= range.sinceMs ||
            scale_.startOf(entry.bucket) >= range.untilMs) {
            continue;
        }
        if (whole(entry.bucket)) {
            result.push_back(entry);
        } else {
            cut.push_back({entry.bucket, 0});
        }
    }
    if (cut.empty()) {
        return result;
    }
    for (const double date : trimmed.dateAtLine) {
        const std::optional<int64_t> ms = millisOf(date);
        if (!ms) {
            continue;
        }
        const uint32_t bucket = scale_.bucketOf(*ms);
        // A range has two ends and so cuts at most two buckets, which keeps this search short.
        for (Entry& entry : cut) {
            if (entry.bucket == bucket) {
                ++entry.count;
            }
        }
    }
    for (const Entry& entry : cut) {
        // A cut bucket may have all its occurrences on the far side of the range's end; it is
        // dropped, as entries are never empty.
        if (entry.count > 0) {
            result.push_back(entry);
        }
    }
    // The cut buckets were added after the whole ones, so a cut at the start of the range is out
    // of place until sorted.
    std::sort(result.begin(), result.end(),
              [](const Entry& a, const Entry& b) { return a.bucket < b.bucket; });
    return result;
}

// Sums the chosen records by bucket and level. A position listed twice is counted twice.
Timeline::Totals Timeline::totals(const std::vector<int64_t>& positions) const {
    const size_t buckets = scale_.count;
    Totals sum(buckets, Counts{});
    if (buckets == 0) {
        return sum;
    }
    // Few blocks: each one sums into a whole strip of its own. Only the timeline's own
    // compact arrays are read, never the records.
    const size_t blocks =
        positions.size() < 4096 ? 1 : std::min(positions.size() / 4096, workerCount() * 2);
    // A single block adds straight into `sum`; several would race there, so each gets its own
    // part, added up afterwards on the calling thread.
    std::vector<Totals> parts(blocks > 1 ? blocks : 0, Totals(buckets, Counts{}));
    parallelFor(blocks, [&](size_t b) {
        Totals& out = blocks > 1 ? parts[b] : sum;
        const Span span = blockSpan(positions.size(), blocks, b);
        for (size_t k = span.begin; k < span.end; ++k) {
            const auto position = static_cast<size_t>(positions[k]);
            // A negative position turns into a huge one in the cast and is skipped here too.
            if (position >= levels_.size() || levels_[position] == NOT_LISTED) {
                continue;
            }
            const uint8_t level = levels_[position];
            const uint64_t end = offsets_[position + 1];
            for (uint64_t e = offsets_[position]; e < end; ++e) {
                out[entries_[e].bucket][level] += entries_[e].count;
            }
        }
    });
    for (const Totals& part : parts) {
        for (size_t bucket = 0; bucket < buckets; ++bucket) {
            for (size_t level = 0; level < LEVELS; ++level) {
                sum[bucket][level] += part[bucket][level];
            }
        }
    }
    return sum;
}

// Fits the buckets to a number of columns. With more buckets than columns, neighbours add up: of 8
// buckets in 4 columns, 4 and 5 both land in column 2. With fewer, a bucket repeats its full count
// across its columns: of 4 buckets in 8 columns, bucket 1 fills columns 2 and 3, so the columns
// can sum to more than the occurrences.
std::vector<uint32_t> chartColumns(std::span<const Timeline::Entry> entries, uint32_t buckets,
                                   uint32_t columns) {
    std::vector<uint32_t> result(columns, 0);
    if (buckets == 0 || columns == 0) {
        return result;
    }
    for (const Timeline::Entry& entry : entries) {
        if (entry.bucket >= buckets) {
            continue;
        }
        // Widened to 64 bits because the product of two 32-bit numbers may not fit in 32.
        const uint64_t first = uint64_t{entry.bucket} * columns / buckets;
        // At least one column, or a bucket narrower than a column could vanish: bucket 4 of 8 in 4
        // columns would otherwise run from 2 to 2.
        const uint64_t end =
            std::max<uint64_t>(first + 1, (uint64_t{entry.bucket} + 1) * columns / buckets);
        for (uint64_t c = first; c < end && c < columns; ++c) {
            result[c] += entry.count;
        }
    }
    return result;
}
