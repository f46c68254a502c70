#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/records/Log.h"
#include "core/query/TimeRange.h"

// The same record with only its occurrences inside `range`, in their order; none left gives
// a record with no occurrence. Its texts are the record's own views, never copies, and where
// the kept occurrences lie in one stretch its columns are views of the record's where the
// storage allows it. So it lives no longer than the record it was trimmed from.
// `ascending`: the record's dates never go back (Timeline::ascending), and the stretch is
// found by binary search instead of stamp by stamp.
Log trimRecord(const Log& log, const TimeRange& range, bool ascending = false);

struct TrimmedLogs {
    // The records with at least one occurrence inside the range, in list order.
    std::vector<Log> logs;
    // Where each came from in the list it was trimmed from.
    std::vector<int64_t> origins;
};

// Every record of `logs` trimmed to `range`, in parallel blocks; records with nothing inside
// are dropped. `ascendingAt(position)`, when given, says which records keep their dates in
// order.
TrimmedLogs trimToRange(const std::vector<Log>& logs, const TimeRange& range,
                        const std::function<bool(size_t)>& ascendingAt = {});

// The same record with only the occurrences whose line is marked in `kept` (kept[line] != 0;
// a line past its end is not kept): a file filter over a set, whose lines are ordinals kept
// by the file they stand for. Its texts and columns are as trimRecord gives them, so it too
// lives no longer than the record.
Log keepOccurrences(const Log& log, const std::vector<uint8_t>& kept);

// Every record of `logs` with keepOccurrences, in parallel blocks; records left with no
// occurrence are dropped.
TrimmedLogs keepOccurrencesOf(const std::vector<Log>& logs, const std::vector<uint8_t>& kept);
