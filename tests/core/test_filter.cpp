#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/query/Filter.h"
#include "core/records/Log.h"
#include "core/text/Text.h"
#include "core/base/Tuning.h"

namespace {

Log makeLog(Log::Title title, std::string_view process, std::string_view text,
            std::vector<std::string_view> threads, std::vector<std::string_view> traces) {
    static int64_t nextLine = 0;
    Log log;
    for (size_t k = 0; k < traces.size(); ++k) {
        log.lineNum.push_back(nextLine++);
        log.dateAtLine.push_back(1614852000.0 + static_cast<double>(k));
    }
    log.title = title;
    log.threadAtLine = std::move(threads);
    log.process = process;
    log.text = text;
    log.traceAtLine = std::move(traces);
    return log;
}

std::vector<Log> sampleLogs() {
    using T = Log::Title;
    return {
        makeLog(T::ERROR, "Worker", "Disk 3 full", {"main", "io"},
                {"Disk 3 full", "Disk 12 full\n  at retry()"}),
        makeLog(T::WARN, "Scheduler", "Late job", {"pool-1"}, {"Late job\n  caused by timeout"}),
        makeLog(T::FATAL, "Kernel", "Panic", {"main"}, {"Panic"}),
        makeLog(T::MISSING, "Worker", "Disk 3 full", {"main"}, {"Disk 3 full"}),
        makeLog(T::INFO, "Worker", "Disk 3 full", {"main"}, {"Disk 3 full"}),
        makeLog(T::ERROR, "Scheduler", "Queue stalled", {"pool-2"}, {"Queue stalled"}),
        // Built by hand so that the text occurs in no trace: the trace scope must not see it.
        makeLog(T::ERROR, "Cache", "Evicted 5 keys", {"gc"}, {"Evicted 9 keys"}),
    };
}

struct FilterCase {
    const char* name;
    Filter filter;
    std::vector<int64_t> expected;
};

Filter make(bool showErrors, bool showWarns, std::string searchText, bool includeTrace,
            bool ignoreCase) {
    return Filter{showErrors, showWarns, std::move(searchText), includeTrace, ignoreCase};
}

}  // namespace

TEST(FilterLogs, PassingTestTable) {
    const std::vector<Log> logs = sampleLogs();
    const FilterCase cases[] = {
        {"starting filter", Filter{}, {0, 1, 2, 5, 6}},
        {"errors only", make(true, false, "", false, true), {0, 2, 5, 6}},
        {"warns only", make(false, true, "", false, true), {1, 2}},
        {"both toggles off: FATAL alone", make(false, false, "", false, true), {2}},
        {"exact case misses", make(true, true, "disk", false, false), {}},
        {"ignoring case finds", make(true, true, "disk", false, true), {0}},
        {"upper-case search text", make(true, true, "DISK", false, true), {0}},
        {"exact case finds", make(true, true, "Disk", false, false), {0}},
        {"process name, text scope", make(true, true, "sched", false, true), {1, 5}},
        {"process name, trace scope", make(true, true, "sched", true, true), {1, 5}},
        {"continuation line, text scope", make(true, true, "timeout", false, true), {}},
        {"continuation line, trace scope", make(true, true, "timeout", true, true), {1}},
        {"later occurrence, text scope", make(true, true, "12", false, true), {}},
        {"later occurrence, trace scope", make(true, true, "12", true, true), {0}},
        {"thread is never searched", make(true, true, "pool", true, true), {}},
        {"level test after text test", make(false, true, "worker", false, true), {}},
        {"one blank is not empty", make(true, true, " ", false, true), {0, 1, 5, 6}},
        {"text scope finds the text", make(true, true, "5 keys", false, true), {6}},
        {"trace scope skips the text", make(true, true, "5 keys", true, true), {}},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(filterLogs(logs, c.filter), c.expected) << c.name;
    }
}

TEST(FilterLogs, EmptyListGivesNothing) {
    EXPECT_TRUE(filterLogs({}, Filter{}).empty());
    EXPECT_TRUE(filterLogs({}, make(true, true, "x", true, true)).empty());
}

TEST(PassesFilter, SearchKeyIsTakenAsGiven) {
    const Log log = sampleLogs()[0];
    Filter filter;  // ignoring case
    EXPECT_TRUE(passesFilter(log, filter, "disk"));
    EXPECT_TRUE(passesFilter(log, filter, ""));
    EXPECT_FALSE(passesFilter(log, filter, "tape"));
    filter.ignoreCase = false;
    EXPECT_FALSE(passesFilter(log, filter, "disk"));
}

// Long lists are filtered in parallel blocks: the joined positions must be those of one
// pass over the records, in order, for the whole list and for a subset of it.
TEST(FilterLogs, LongListsAndSubsetsMatchOneSerialPass) {
    const std::vector<Log> sample = sampleLogs();
    std::vector<Log> logs;
    for (int i = 0; i < 3000; ++i) {
        logs.insert(logs.end(), sample.begin(), sample.end());
    }
    std::vector<int64_t> subset;
    for (int64_t p = 0; p < static_cast<int64_t>(logs.size()); p += 3) {
        subset.push_back(p);
    }
    for (const Filter& filter :
         {Filter{}, make(true, false, "DISK", false, true), make(true, true, "timeout", true, true),
          make(false, true, "absent", true, false)}) {
        const std::string key =
            filter.ignoreCase ? asciiLower(filter.searchText) : filter.searchText;
        std::vector<int64_t> all;
        std::vector<int64_t> some;
        for (size_t i = 0; i < logs.size(); ++i) {
            if (passesFilter(logs[i], filter, key)) {
                all.push_back(static_cast<int64_t>(i));
                if (i % 3 == 0) {
                    some.push_back(static_cast<int64_t>(i));
                }
            }
        }
        EXPECT_EQ(filterLogs(logs, filter), all) << filter.searchText;
        EXPECT_EQ(filterPositions(logs, subset, filter), some) << filter.searchText;
    }
    EXPECT_TRUE(filterPositions(logs, {}, make(true, true, "disk", true, true)).empty());
}

// When every record passes, the report is told so instead of being given every position; any
// other outcome is the list filterLogs gives, long lists (filtered in blocks) included.
TEST(FilterLogs, EveryRecordPassingIsToldWithoutPositions) {
    const std::vector<Log> sample = sampleLogs();
    std::vector<Log> many;
    for (int i = 0; i < 3000; ++i) {
        many.insert(many.end(), sample.begin(), sample.end());
    }
    Filter everyLevel;
    everyLevel.allLevels = true;
    Filter everyLevelSearched = everyLevel;
    everyLevelSearched.searchText = "disk";
    for (const std::vector<Log>* logs :
         std::initializer_list<const std::vector<Log>*>{&sample, &many}) {
        for (const Filter& filter : {Filter{}, everyLevel, everyLevelSearched}) {
            const std::vector<int64_t> expected = filterLogs(*logs, filter);
            bool all = true;
            const std::vector<int64_t> got = filterLogsUnlessAll(*logs, filter, all);
            EXPECT_EQ(all, expected.size() == logs->size()) << filter.searchText;
            EXPECT_EQ(got, all ? std::vector<int64_t>{} : expected) << filter.searchText;
        }
    }
    bool all = false;
    EXPECT_TRUE(filterLogsUnlessAll({}, Filter{}, all).empty());
    EXPECT_TRUE(all);
}

// The list, the report and the window search the texts as they are shown: a byte that is not
// UTF-8 is its Latin-1 letter, and ignoring case folds every letter, in the process, the
// message and the traces alike.
TEST(FilterLogs, SearchesTheTextsAsShown) {
    using T = Log::Title;
    const std::vector<Log> logs = {
        makeLog(T::ERROR, "Worker", "caf\xe9 froid", {"main"}, {"caf\xe9 froid"}),
        makeLog(T::ERROR, "Worker",
                "\xc3\x89"
                "CHEC du paiement",
                {"main"},
                {"\xc3\x89"
                 "CHEC du paiement\n  CAF\xc3\x89 NOIR"}),
        makeLog(T::WARN, "D\xc3\xa9p\xc3\xb4t", "stock bas", {"main"}, {"stock bas"}),
        makeLog(T::ERROR, "Worker", "5 \xe2\x84\xaa over", {"main"}, {"5 \xe2\x84\xaa over"}),
    };
    const FilterCase cases[] = {
        {"a Latin-1 byte is its letter", make(true, true, "caf\xc3\xa9", false, false), {0}},
        {"a non-ASCII capital",
         make(true, true,
              "\xc3\xa9"
              "chec",
              false, true),
         {1}},
        {"not with case kept",
         make(true, true,
              "\xc3\xa9"
              "chec",
              false, false),
         {}},
        {"a continuation line", make(true, true, "caf\xc3\xa9 noir", true, true), {1}},
        {"the process name", make(true, true, "D\xc3\x89P\xc3\x94T", false, true), {2}},
        {"the Kelvin sign", make(true, true, "5 k", false, true), {3}},
        {"an ASCII word in non-ASCII texts", make(true, true, "FROID", false, true), {0}},
    };
    for (const FilterCase& c : cases) {
        EXPECT_EQ(filterLogs(logs, c.filter), c.expected) << c.name;
    }
}

// With "Search traces" on, the traces of records with many occurrences are searched in
// stretches side by side: a hit anywhere in them, at a stretch's first or last trace or in
// none, must give what one pass over the record gives, in list order among short records,
// with the default stretches and with stretches of a few traces.
namespace {

void expectLongRecordsPassAsInOnePass(size_t stretch) {
    std::vector<std::string> texts = {"plain trace", "trace with a Needle in it", "x"};
    std::vector<std::string_view> plain(3 * stretch + 5, texts[0]);
    const size_t hitsAt[] = {0, stretch - 1, stretch, 2 * stretch + 1, plain.size() - 1};
    std::vector<Log> logs;
    std::vector<bool> expected;
    for (const size_t at : hitsAt) {
        std::vector<std::string_view> traces = plain;
        traces[at] = texts[1];
        logs.push_back(makeLog(Log::Title::ERROR, "P", "m", plain, traces));
        expected.push_back(true);
        // Short records between them, some passing, so blocks hold both kinds in order.
        for (int k = 0; k < 500; ++k) {
            const bool hit = k % 7 == 3;
            logs.push_back(makeLog(Log::Title::WARN, "P", "m", {"t"}, {hit ? texts[1] : texts[2]}));
            expected.push_back(hit);
        }
    }
    logs.push_back(makeLog(Log::Title::ERROR, "P", "m", plain, plain));
    expected.push_back(false);
    // A long record that fails the level test is not searched, and one whose process holds
    // the text passes without its traces.
    logs.push_back(makeLog(Log::Title::MISSING, "P", "m", plain, plain));
    expected.push_back(false);
    logs.push_back(makeLog(Log::Title::FATAL, "needle", "m", plain, plain));
    expected.push_back(true);
    logs.push_back(makeLog(Log::Title::ERROR, "P", "m", {"t"}, {texts[1]}));
    expected.push_back(true);

    std::vector<int64_t> all, everyOther, passingOthers;
    for (size_t i = 0; i < logs.size(); ++i) {
        if (expected[i]) {
            all.push_back(static_cast<int64_t>(i));
        }
        if (i % 2 == 0) {
            everyOther.push_back(static_cast<int64_t>(i));
            if (expected[i]) {
                passingOthers.push_back(static_cast<int64_t>(i));
            }
        }
    }
    const Filter filter = make(true, true, "NEEDLE", true, true);
    EXPECT_EQ(filterLogs(logs, filter), all);
    EXPECT_EQ(filterPositions(logs, everyOther, filter), passingOthers);
    // Keeping case, the capitals find nothing.
    EXPECT_TRUE(filterLogs(logs, make(true, true, "NEEDLE", true, false)).empty());
}

}  // namespace

TEST(FilterLogs, LongRecordsSearchedInStretchesPassAsInOnePass) {
    for (const size_t stretch : {Tuning{}.filterTracesPerStretch, size_t{3}}) {
        SCOPED_TRACE(stretch);
        Tuning tuned;
        tuned.filterTracesPerStretch = stretch;
        const ScopedTuning stretches(tuned);
        expectLongRecordsPassAsInOnePass(stretch);
    }
}
