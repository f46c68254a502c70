/*
 * Cuts log records down to some of their occurrences, chosen by time range or by marked line, and
 * drops from a list the records that keep none. An occurrence is one position across four parallel
 * columns. For a single record the kept positions are found first; an unbroken run then goes
 * through withOccurrences, which can use views, and a run with gaps through picked, which copies.
 * The list functions work in parallel blocks: the time one counts first and fills ready-made
 * slots, the line one joins a list per block. Both keep list order.
 */
#include "core/query/RangeTrim.h"

#include <algorithm>
#include <iterator>

#include "core/base/Parallel.h"

namespace {

// `count` values from `first` on. A column that can be a view of its stretches becomes a
// view of the one that holds them all; otherwise the values are copied (a text column holds
// views, so the texts themselves never are).
template <typename C>
C stretchOf(const C& column, size_t first, size_t count) {
    using T = typename C::value_type;
    // Decided at compile time: a column type without a static view(pointer, size) goes straight to
    // the copy below.
    if constexpr (requires(const T* p, size_t n) { C::view(p, n); }) {
        const T* at = nullptr;
        size_t skip = first;
        bool reached = false;
        column.forEachSpan([&](const T* data, size_t size) {
            if (reached) {
                return;
            }
            // `skip` is what remains of `first` after the spans already passed. With spans of 4
            // and 6 values, first 5 and count 3 skip one value of the second span and fit, so a
            // view is made; first 3 and count 3 would cross the border and are copied.
            if (skip >= size) {
                skip -= size;
                return;
            }
            // Set even when the stretch does not fit: `skip` is relative to this span, and testing
            // it against a later one would give a view of the wrong values.
            reached = true;
            if (skip + count <= size) {
                at = data + skip;
            }
        });
        if (at != nullptr) {
            return C::view(at, count);
        }
    }
    C out;
    out.reserve(count);
    for (size_t k = first; k < first + count; ++k) {
        out.push_back(column[k]);
    }
    return out;
}

// Copies the values at `positions` in that order. Each position must be inside the column, which
// the callers ensure by stopping at the shortest column's length.
template <typename C>
C picked(const C& column, const std::vector<uint32_t>& positions) {
    C out;
    out.reserve(positions.size());
    for (const uint32_t k : positions) {
        out.push_back(column[k]);
    }
    return out;
}

// The first position whose stamp is at or after `ms`, in dates that never go back.
template <typename C>
size_t firstAtOrAfter(const C& dates, int64_t ms) {
    size_t low = 0;
    size_t high = dates.size();
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        const std::optional<int64_t> at = millisOf(dates[mid]);
        // A date without a millisecond value counts as not before `ms`, so the search goes on to
        // its left. For stamps 10, 20, 20, 30 and `ms` 20 the result is 1, the first of the
        // equals; for 40 it is 4, the size.
        if (at && *at < ms) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

Log withOccurrences(const Log& log, size_t first, size_t count) {
    Log out;
    out.title = log.title;
    out.process = log.process;
    out.text = log.text;
    out.logTemplate = log.logTemplate;
    // No share of `storage`: the trimmed record lives no longer than the record, whose share
    // keeps the texts alive, and a million threads' worth of counts on one shared block
    // would cost more than the trimming itself.
    if (count == 0) {
        // The columns stay empty while the texts are set, which is also the base that callers with
        // gapped positions fill in themselves.
        return out;
    }
    out.lineNum = stretchOf(log.lineNum, first, count);
    out.dateAtLine = stretchOf(log.dateAtLine, first, count);
    out.threadAtLine = stretchOf(log.threadAtLine, first, count);
    out.traceAtLine = stretchOf(log.traceAtLine, first, count);
    return out;
}

}  // namespace

Log trimRecord(const Log& log, const TimeRange& range, bool ascending) {
    // Only positions present in all four columns count, so the shortest one sets the limit.
    const size_t n = std::min({log.lineNum.size(), log.dateAtLine.size(), log.threadAtLine.size(),
                               log.traceAtLine.size()});
    if (range.empty() || n == 0) {
        return withOccurrences(log, 0, 0);
    }
    if (ascending) {
        const size_t first = firstAtOrAfter(log.dateAtLine, range.sinceMs);
        // The range's end is exclusive: a stamp equal to untilMs is left out. `first` is not
        // capped at n and can lie past `end`, hence the comparison before the unsigned
        // subtraction.
        const size_t end = std::min(n, firstAtOrAfter(log.dateAtLine, range.untilMs));
        return withOccurrences(log, first, end > first ? end - first : 0);
    }
    std::vector<uint32_t> kept;
    size_t k = 0;
    for (const double date : log.dateAtLine) {
        if (k >= n) {
            break;
        }
        if (range.contains(date)) {
            kept.push_back(static_cast<uint32_t>(k));
        }
        ++k;
    }
    // Positions ascend without repeats, so they are gapless exactly when their span equals their
    // number: 3, 4, 5 gives 5 - 3 + 1 = 3, while 3, 5 gives 3 against a size of 2 and has to be
    // copied.
    if (kept.empty() || kept.back() - kept.front() + 1 == kept.size()) {
        return withOccurrences(log, kept.empty() ? 0 : kept.front(), kept.size());
    }
    Log out = withOccurrences(log, 0, 0);
    out.lineNum = picked(log.lineNum, kept);
    out.dateAtLine = picked(log.dateAtLine, kept);
    out.threadAtLine = picked(log.threadAtLine, kept);
    out.traceAtLine = picked(log.traceAtLine, kept);
    return out;
}

namespace {

// How many occurrences of the record lie inside the range, without building anything.
size_t keptCount(const Log& log, const TimeRange& range, bool ascending) {
    const size_t n = std::min({log.lineNum.size(), log.dateAtLine.size(), log.threadAtLine.size(),
                               log.traceAtLine.size()});
    // These branches must choose as trimRecord does: trimToRange sizes its result from this count
    // and then fills it with what trimRecord returns.
    if (range.empty() || n == 0) {
        return 0;
    }
    if (ascending) {
        const size_t first = firstAtOrAfter(log.dateAtLine, range.sinceMs);
        const size_t end = std::min(n, firstAtOrAfter(log.dateAtLine, range.untilMs));
        return end > first ? end - first : 0;
    }
    size_t kept = 0;
    size_t k = 0;
    for (const double date : log.dateAtLine) {
        if (k++ >= n) {
            break;
        }
        kept += range.contains(date) ? 1 : 0;
    }
    return kept;
}

}  // namespace

TrimmedLogs trimToRange(const std::vector<Log>& logs, const TimeRange& range,
                        const std::function<bool(size_t)>& ascendingAt) {
    const size_t n = logs.size();
    // With 10000 records and 8 workers this is min(9, 64) = 9 blocks. Block b runs from n * b /
    // blocks to the start of block b + 1, so the blocks cover each record once.
    const size_t blocks = n < 4096 ? 1 : std::min(n / 1024, workerCount() * 8);
    // Asked in both passes and from parallel blocks, so ascendingAt must give the same answer each
    // time and allow concurrent calls.
    const auto ascending = [&](size_t p) { return ascendingAt && ascendingAt(p); };
    // Counted first, so that the records are built in place, each block where its own go,
    // instead of being moved together afterwards.
    std::vector<size_t> counts(blocks + 1, 0);
    parallelFor(blocks, [&](size_t b) {
        for (size_t p = n * b / blocks; p < n * (b + 1) / blocks; ++p) {
            // Stored one place up, so that after the summing counts[b] is where block b starts and
            // the last element is the total.
            counts[b + 1] += keptCount(logs[p], range, ascending(p)) > 0 ? 1 : 0;
        }
    });
    // Blocks keeping 2, 0 and 3 records turn 0, 2, 0, 3 into 0, 2, 2, 5: the third block writes
    // from slot 2, and 5 slots are needed.
    for (size_t b = 0; b < blocks; ++b) {
        counts[b + 1] += counts[b];
    }
    TrimmedLogs result;
    result.logs.resize(counts[blocks]);
    result.origins.resize(counts[blocks]);
    // The blocks write to separate slot ranges of vectors that no longer grow, so they need no
    // lock.
    parallelFor(blocks, [&](size_t b) {
        size_t at = counts[b];
        for (size_t p = n * b / blocks; p < n * (b + 1) / blocks; ++p) {
            Log trimmed = trimRecord(logs[p], range, ascending(p));
            if (!trimmed.lineNum.empty()) {
                result.logs[at] = std::move(trimmed);
                result.origins[at] = static_cast<int64_t>(p);
                ++at;
            }
        }
    });
    return result;
}

Log keepOccurrences(const Log& log, const std::vector<uint8_t>& kept) {
    const size_t n = std::min({log.lineNum.size(), log.dateAtLine.size(), log.threadAtLine.size(),
                               log.traceAtLine.size()});
    std::vector<uint32_t> positions;
    size_t k = 0;
    for (const int64_t line : log.lineNum) {
        if (k >= n) {
            break;
        }
        // The sign is tested before the cast, since a negative line would become a huge unsigned
        // index.
        if (line >= 0 && static_cast<uint64_t>(line) < kept.size() &&
            kept[static_cast<size_t>(line)] != 0) {
            positions.push_back(static_cast<uint32_t>(k));
        }
        ++k;
    }
    if (positions.empty() || positions.back() - positions.front() + 1 == positions.size()) {
        return withOccurrences(log, positions.empty() ? 0 : positions.front(), positions.size());
    }
    Log out = withOccurrences(log, 0, 0);
    out.lineNum = picked(log.lineNum, positions);
    out.dateAtLine = picked(log.dateAtLine, positions);
    out.threadAtLine = picked(log.threadAtLine, positions);
    out.traceAtLine = picked(log.traceAtLine, positions);
    return out;
}

TrimmedLogs keepOccurrencesOf(const std::vector<Log>& logs, const std::vector<uint8_t>& kept) {
    const size_t n = logs.size();
    const size_t blocks = n < 4096 ? 1 : std::min(n / 1024, workerCount() * 8);
    // Each block's records, then joined in order: the records are few beside their
    // occurrences, which are what costs.
    std::vector<TrimmedLogs> parts(blocks);
    parallelFor(blocks, [&](size_t b) {
        for (size_t p = n * b / blocks; p < n * (b + 1) / blocks; ++p) {
            Log narrowed = keepOccurrences(logs[p], kept);
            if (!narrowed.lineNum.empty()) {
                parts[b].logs.push_back(std::move(narrowed));
                parts[b].origins.push_back(static_cast<int64_t>(p));
            }
        }
    });
    if (blocks == 1) {
        return std::move(parts.front());
    }
    TrimmedLogs result;
    size_t total = 0;
    for (const TrimmedLogs& part : parts) {
        total += part.logs.size();
    }
    result.logs.reserve(total);
    result.origins.reserve(total);
    // Joining in block order restores list order, and taking logs and origins from the same part
    // keeps each record beside its origin.
    for (TrimmedLogs& part : parts) {
        std::move(part.logs.begin(), part.logs.end(), std::back_inserter(result.logs));
        result.origins.insert(result.origins.end(), part.origins.begin(), part.origins.end());
    }
    return result;
}
