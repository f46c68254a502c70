/*
 * Checks the log record: the mapping between titles and their raw texts, lookups by line number,
 * and equality with its hash. Most tests start from one sample whose vectors run in parallel, so
 * index i in each describes the same occurrence. Lookups turn a line number into that index;
 * comparisons change one copy at a time and hold it against the untouched sample.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <unordered_set>

#include "core/records/Log.h"

namespace {

// The middle occurrence has NAN for its date, which stands for no date, and differs from its
// neighbours in thread and trace, so a lookup that takes the wrong index shows.
Log sampleLog() {
    Log log;
    log.lineNum = {3, 7, 20};
    log.dateAtLine = {1614852000.0, NAN, 1614852060.5};
    log.title = Log::Title::ERROR;
    log.threadAtLine = {"main", "io-1", "main"};
    log.process = "Worker";
    log.text = "Disk 3 full";
    log.traceAtLine = {"Disk 3 full", "Disk 4 full\n  at retry()", "Disk 3 full"};
    return log;
}

}  // namespace

TEST(Title, RawValuesRoundTrip) {
    const std::pair<Log::Title, std::string_view> table[] = {
        {Log::Title::ERROR, "ERROR"}, {Log::Title::WARN, "WARN"},       {Log::Title::INFO, "INFO"},
        {Log::Title::FATAL, "FATAL"}, {Log::Title::MISSING, "MISSING"},
    };
    for (const auto& [title, raw] : table) {
        EXPECT_EQ(Log::rawValue(title), raw);
        EXPECT_EQ(Log::titleFromRawValue(raw), title) << raw;
    }
    // Matching is exact: other case, a blank on either side or an empty text gives nullopt rather
    // than a near title.
    for (std::string_view unknown : {"DEBUG", "error", "Warn", " WARN", "WARN ", ""}) {
        EXPECT_EQ(Log::titleFromRawValue(unknown), std::nullopt) << '[' << unknown << ']';
    }
}

TEST(Log, LooksUpOccurrencesByLine) {
    const Log log = sampleLog();
    EXPECT_EQ(log.id(), 3);
    EXPECT_EQ(log.occurrenceCount(), 3u);
    EXPECT_EQ(log.positionOf(3), 0u);
    EXPECT_EQ(log.positionOf(7), 1u);
    EXPECT_EQ(log.positionOf(20), 2u);
    // Before the first line, in the gap between 3 and 7, just under 20, and past the end.
    for (int64_t absent : {0, 4, 19, 21}) {
        EXPECT_EQ(log.positionOf(absent), std::nullopt) << absent;
        EXPECT_EQ(log.threadAt(absent), std::nullopt) << absent;
    }
    EXPECT_EQ(log.dateAt(20), 1614852060.5);
    EXPECT_EQ(log.dateAt(7), std::nullopt);  // an absent date
    EXPECT_EQ(log.threadAt(7), "io-1");
    EXPECT_EQ(log.traceAt(7), "Disk 4 full\n  at retry()");
}

TEST(Log, EqualityAndHashCoverEveryField) {
    const Log base = sampleLog();

    // Equal by content: texts from other buffers and another NaN are the same values.
    const std::string process = "Worker";
    Log copy = base;
    copy.process = process;
    // NAN never equals itself under ==, and its sign changes the bits, so neither a plain
    // comparison nor hashing the raw bytes would pass here.
    copy.dateAtLine[1] = -NAN;
    EXPECT_TRUE(copy == base);
    EXPECT_EQ(hashValue(copy), hashValue(base));

    const std::pair<const char*, void (*)(Log&)> changes[] = {
        {"lineNum", [](Log& l) { l.lineNum[2] = 21; }},
        {"dateAtLine", [](Log& l) { l.dateAtLine[0] += 0.001; }},
        {"absent date", [](Log& l) { l.dateAtLine[1] = 0; }},
        {"title", [](Log& l) { l.title = Log::Title::WARN; }},
        {"threadAtLine", [](Log& l) { l.threadAtLine[1] = "io-2"; }},
        {"process", [](Log& l) { l.process = "Worker2"; }},
        {"text", [](Log& l) { l.text = "Disk 4 full"; }},
        {"traceAtLine", [](Log& l) { l.traceAtLine[2] = "Disk 3 full\n"; }},
        {"fewer occurrences",
         [](Log& l) {
             // All four vectors shrink together, to keep them parallel.
             l.lineNum.pop_back();
             l.dateAtLine.pop_back();
             l.threadAtLine.pop_back();
             l.traceAtLine.pop_back();
         }},
    };
    for (const auto& [name, change] : changes) {
        Log changed = base;
        change(changed);
        EXPECT_FALSE(changed == base) << name;
        // Unequal logs may share a hash in general; asking for a difference here exposes a field
        // the hash leaves out.
        EXPECT_NE(hashValue(changed), hashValue(base)) << name;
    }
}

TEST(Log, HashableInUnorderedSet) {
    Log other = sampleLog();
    other.process = "Worker2";
    std::unordered_set<Log> set{sampleLog(), sampleLog(), other};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(set.count(sampleLog()), 1u);
}
