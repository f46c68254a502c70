/*
 * Translates sort orders to and from their names, and reorders a list of positions in place. The
 * log records never move: each comparison looks them up by position. The sorts are stable and the
 * positions arrive ascending, so records that tie keep the list's own order.
 */
#include "core/query/Sort.h"

#include "core/records/Log.h"

#include <algorithm>
#include <cassert>

namespace {

// A lower rank is shown earlier. The levels sharing rank 3 tie, so an INFO and a DEBUG record stay
// in list order.
int severity(Log::Title title) {
    switch (title) {
        case Log::Title::FATAL:
            return 0;
        case Log::Title::ERROR:
            return 1;
        case Log::Title::WARN:
            return 2;
        case Log::Title::INFO:
        case Log::Title::MISSING:
        case Log::Title::DEBUG:
        case Log::Title::TRACE:
        case Log::Title::NONE:
            break;
    }
    return 3;
}

// The line of the last occurrence: lines are in the order they were written, also where
// their times are missing or out of order.
int64_t lastLine(const Log& log) {
    // In the descending sort, -1 puts a record without lines behind those with line numbers of
    // zero or more.
    return log.lineNum.empty() ? -1 : log.lineNum.back();
}

}  // namespace

std::string_view sortOrderName(SortOrder order) {
    switch (order) {
        case SortOrder::first:
            return "first";
        case SortOrder::last:
            return "last";
        case SortOrder::count:
            return "count";
        case SortOrder::level:
            return "level";
    }
    return "first";
}

std::optional<SortOrder> sortOrderNamed(std::string_view name) {
    // Comparing through sortOrderName keeps one spelling for both directions. A new order must be
    // added to this list too, or its name is not recognised.
    for (const SortOrder order :
         {SortOrder::first, SortOrder::last, SortOrder::count, SortOrder::level}) {
        if (name == sortOrderName(order)) {
            return order;
        }
    }
    return std::nullopt;
}

void sortPositions(const std::vector<Log>& logs, std::vector<int64_t>& positions, SortOrder order) {
    // Ties fall in list order only if the input is ascending; builds with NDEBUG do not check it.
    assert(std::is_sorted(positions.begin(), positions.end()));
    const auto at = [&](int64_t position) -> const Log& {
        return logs[static_cast<size_t>(position)];
    };
    switch (order) {
        case SortOrder::first:
            return;
        case SortOrder::last:
            std::stable_sort(positions.begin(), positions.end(), [&](int64_t a, int64_t b) {
                return lastLine(at(a)) > lastLine(at(b));
            });
            return;
        case SortOrder::count:
            std::stable_sort(positions.begin(), positions.end(), [&](int64_t a, int64_t b) {
                return at(a).lineNum.size() > at(b).lineNum.size();
            });
            return;
        case SortOrder::level:
            std::stable_sort(positions.begin(), positions.end(), [&](int64_t a, int64_t b) {
                return severity(at(a).title) < severity(at(b).title);
            });
            return;
    }
}
