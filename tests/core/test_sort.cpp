/*
 * Checks how positions into a list of log records are reordered, and that an order's name converts
 * back to the same order. A helper builds records from line numbers, and one small list serves all
 * the sorting cases. The sort rearranges the positions in place, so records are identified by
 * index throughout.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/query/Sort.h"
#include "core/records/Log.h"

namespace {

// The four per-occurrence vectors grow together, one element per line. Time rises with the line
// number, so ordering by line and ordering by time agree.
Log record(Log::Title title, std::vector<int64_t> lines) {
    Log log;
    log.title = title;
    log.process = "P";
    log.text = "m";
    for (const int64_t line : lines) {
        log.lineNum.push_back(line);
        log.dateAtLine.push_back(1614852000.0 + static_cast<double>(line));
        log.threadAtLine.push_back("main");
        log.traceAtLine.push_back("");
    }
    return log;
}

TEST(Sort, EachOrderPutsWhatATriageLooksForFirstAndKeepsTiesInTheListsOrder) {
    using T = Log::Title;
    const std::vector<Log> logs = {
        record(T::WARN, {0, 40}),        // 0
        record(T::ERROR, {1, 2, 3}),     // 1
        record(T::FATAL, {5}),           // 2
        record(T::ERROR, {6, 50}),       // 3
        record(T::WARN, {7, 8, 9, 10}),  // 4
        record(T::INFO, {11}),           // 5
    };
    struct Case {
        SortOrder order;
        std::vector<int64_t> positions;
        std::vector<int64_t> expected;
    };
    const Case cases[] = {
        {SortOrder::first, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
        {SortOrder::last, {0, 1, 2, 3, 4, 5}, {3, 0, 5, 4, 2, 1}},
        {SortOrder::count, {0, 1, 2, 3, 4, 5}, {4, 1, 0, 3, 2, 5}},
        {SortOrder::level, {0, 1, 2, 3, 4, 5}, {2, 1, 3, 0, 4, 5}},
        // Only the positions given, as a filter leaves them.
        {SortOrder::count, {0, 2, 3}, {0, 3, 2}},
        {SortOrder::level, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sortOrderName(c.order));
        std::vector<int64_t> positions = c.positions;
        sortPositions(logs, positions, c.order);
        EXPECT_EQ(positions, c.expected);
    }
}

TEST(Sort, NamesReadBack) {
    for (const SortOrder order :
         {SortOrder::first, SortOrder::last, SortOrder::count, SortOrder::level}) {
        EXPECT_EQ(sortOrderNamed(sortOrderName(order)), order);
    }
    EXPECT_EQ(sortOrderNamed("Count"), std::nullopt);
    EXPECT_EQ(sortOrderNamed(""), std::nullopt);
}

}  // namespace
