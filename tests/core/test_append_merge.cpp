/*
 * Checks that merging appended text into records already parsed gives the same result as parsing
 * the whole grown text. A test opens a temporary file, parses it, hands the records to an
 * AppendMerge, then grows the file with File::extended and passes the grown file to append. The
 * answer is either merged, with the differences written to a RecordGrowth, or reparse, after which
 * the caller has to parse everything itself. The grown file of one step is the base of the next,
 * so the steps of a case build on each other and depend on their order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/input/File.h"
#include "core/layout/Layout.h"
#include "core/records/AppendMerge.h"
#include "core/records/EntryParser.h"
#include "TestSupport.h"

namespace {

using Outcome = AppendMerge::Outcome;

// Both stamps keep their trailing blank, because line() puts the bracket of the level directly
// after them.
const std::string D1 = "2021-03-04 10:00:00,000 ";
const std::string D2 = "2021-03-05 11:00:00,000 ";

// Builds one entry line ending in a newline: D1, "ERROR" and "a 1" give "2021-03-04 10:00:00,000
// [ERROR] [main] [Worker] - a 1". Trace lines are added by the caller as plain text after it.
std::string line(const std::string& stamp, const std::string& level, const std::string& message,
                 const std::string& process = "Worker") {
    return stamp + "[" + level + "] [main] [" + process + "] - " + message + "\n";
}

// The stamp is cut to its 23 characters, which drops the trailing blank of D2, since the separator
// " - " brings its own.
std::string python(const std::string& level, const std::string& message) {
    return D2.substr(0, 23) + " - Worker - " + level + " - " + message + "\n";
}

// One append: the text added to the end of the file, and the answer append() has to give for it.
struct Step {
    std::string text;
    Outcome outcome;
};

// The defaults describe the common case, a parse from the first line with the default layout, so a
// case names the last three fields only where it departs from that.
struct MergeCase {
    const char* name;
    std::string initial;
    std::vector<Step> steps;
    int64_t startLine = 0;
    // When false, INFO and DEBUG entries are left out together with the trace lines below them,
    // even if those lines arrive in a later step.
    bool allLevels = false;
    // Name of a preset layout; null selects a default constructed Layout.
    const char* layout = nullptr;
};

// Each step's text is added to the file and merged; the kept records, and the list on view
// changed as the growth says, must be those of a parse of the whole grown file.
const std::vector<MergeCase> CASES = {
    {"occurrences, new records and traces that go on across the seam",
     line(D1, "ERROR", "disk 1 full") + "\tat a\n",
     {{"\tat b\n" + line(D1, "ERROR", "disk 2 full") + line(D1, "WARN", "slow"), Outcome::merged},
      {line(D2, "ERROR", "disk 3 full") + "\tat c\n", Outcome::merged},
      {"\tat d\n\n", Outcome::merged},
      {line(D2, "ERROR", "disk 4 full"), Outcome::merged}}},
    {"an entry line right at the seam ends the trace open there",
     line(D1, "ERROR", "a 1") + "\tat x\n",
     {{line(D1, "ERROR", "a 2"), Outcome::merged}, {line(D1, "WARN", "b"), Outcome::merged}}},
    {"an empty line, then an INFO line: what follows the seam is dropped",
     line(D1, "ERROR", "x") + "\n" + line(D1, "INFO", "y"),
     {{"\tdropped\n" + line(D1, "ERROR", "x") + "\tkept\n", Outcome::merged},
      {line(D1, "DEBUG", "z") + "\tdropped too\n", Outcome::merged}}},
    {"lines of a level the grammar does not know are records of their own",
     line(D1, "odd", "same 1") + line(D1, "ERROR", "e"),
     {{line(D1, "odd", "same 2") + "\tat t\n", Outcome::merged},
      {line(D1, "other", "same 3"), Outcome::merged}}},
    {"a MISSING line joins the records of its key from before: parsed whole",
     line(D1, "odd", "k 1"),
     {{line(D1, "MISSING", "k 2"), Outcome::reparse}, {line(D1, "ERROR", "e"), Outcome::merged}}},
    {"the text merged so far ended in a partial line: parsed whole once",
     line(D1, "ERROR", "a") + D1 + "[ERROR] [main] [Wor",
     {{"ker] - b\n", Outcome::reparse}, {line(D1, "ERROR", "b"), Outcome::merged}}},
    {"from a starting day",
     line(D1, "ERROR", "before") + "\tat old\n" + line(D2, "ERROR", "after"),
     {{line(D2, "ERROR", "before") + line(D2, "ERROR", "after"), Outcome::merged}},
     2},
    {"every level listed",
     line(D1, "INFO", "i 1") + "\tat i\n",
     {{"\tat j\n" + line(D1, "INFO", "i 2") + line(D1, "DEBUG", "d"), Outcome::merged},
      {line(D1, "TRACE", "t") + line(D1, "INFO", "i 3"), Outcome::merged}},
     0,
     true},
    {"a layout's own lines, its trace continued across the seam",
     python("ERROR", "disk 1 full") + "Traceback:\n",
     {{"  line 2\n" + python("WARNING", "slow"), Outcome::merged},
      {python("ERROR", "disk 2 full") + "  line 3\n", Outcome::merged},
      {"  line 4\n", Outcome::merged}},
     0,
     false,
     "python"},
};

TEST(AppendMerge, MergedLinesGiveWhatAParseOfTheWholeFileGives) {
    for (const MergeCase& c : CASES) {
        SCOPED_TRACE(c.name);
        TempFile temp(c.initial);
        std::shared_ptr<const File> file = File::open(temp.path());
        ASSERT_TRUE(file);
        const auto layout = std::make_shared<const Layout>(
            c.layout != nullptr ? *Layout::preset(c.layout) : Layout());
        // The yardstick for every comparison below. It has to use the same layout, starting line
        // and levels as the merge, or the two results would differ for reasons unrelated to
        // merging.
        const auto parse = [&](const std::shared_ptr<const File>& text) {
            return parseEntries(text, *layout, c.startLine, {}, {}, c.allLevels);
        };
        ParseOutput first = parse(file);
        // A separate copy that is changed only through what each RecordGrowth reports, so a change
        // missing from the report shows up even if the merge's own records are right.
        std::vector<Log> onView = first.logs;
        // Held by pointer because a reparse step replaces the whole object with one built from the
        // fresh parse.
        auto merge = std::make_unique<AppendMerge>(first.logs, file, c.startLine, first.discarded,
                                                   layout, c.allLevels, Grouping::digits);
        // Copied out over the copy of the step before, as a follow reuses a list.
        std::vector<Log> copied;
        for (size_t k = 0; k < c.steps.size(); ++k) {
            SCOPED_TRACE("step " + std::to_string(k));
            // Grows the file of the step before, not the initial one, so the text of all earlier
            // steps is included.
            std::shared_ptr<const File> grown = File::extended(*file, c.steps[k].text);
            const ParseOutput fresh = parse(grown);
            RecordGrowth growth;
            const Outcome outcome = merge->append(grown, c.startLine, Grouping::digits, growth);
            // Fatal on purpose: the checks below read growth as the report of a merge, which means
            // nothing if the outcome is another one.
            ASSERT_EQ(outcome, c.steps[k].outcome);
            // No growth is applied here. Merge, list and file all move on to the fresh parse
            // together, so that a following step starts from matching state.
            if (outcome == Outcome::reparse) {
                // As the follow does: the records of a whole parse are kept from then on.
                merge =
                    std::make_unique<AppendMerge>(fresh.logs, grown, c.startLine, fresh.discarded,
                                                  layout, c.allLevels, Grouping::digits);
                onView = fresh.logs;
                file = grown;
                continue;
            }
            EXPECT_EQ(merge->records(), fresh.logs);
            EXPECT_EQ(growth.discarded, fresh.discarded);
            // The count covers everything from the starting line to the end of the grown file, not
            // just the lines this step added.
            EXPECT_EQ(growth.lines, fresh.lineCount - fresh.startLine);
            // The list on view, changed in place as the growth says.
            ASSERT_EQ(growth.changed.size(), growth.changedLogs.size());
            // Entry j of changedLogs replaces the record at index changed[j]. This runs before the
            // new records are appended, so the bound check proves that changed names only records
            // that were already listed.
            for (size_t j = 0; j < growth.changed.size(); ++j) {
                ASSERT_LT(growth.changed[j], onView.size());
                onView[growth.changed[j]] = growth.changedLogs[j];
            }
            onView.insert(onView.end(), growth.appended.begin(), growth.appended.end());
            EXPECT_EQ(onView, fresh.logs);
            merge->copyRecords(copied, 0);
            EXPECT_EQ(copied, fresh.logs);
            file = grown;
        }
    }
}

// What was handed out stays as it was: a record grown again later, or its file grown in
// place, leaves the values taken before unchanged.
TEST(AppendMerge, RecordsHandedOutStayAsTheyWere) {
    // "hot 1", "hot 2" and so on differ only in their digits, so Grouping::digits keeps them all
    // in one record, at index 0.
    TempFile temp(line(D1, "ERROR", "hot 1") + "\tat a\n");
    std::shared_ptr<const File> file = File::open(temp.path());
    const auto layout = std::make_shared<const Layout>();
    ParseOutput first = parseEntries(file, *layout, 0);
    AppendMerge merge(first.logs, file, 0, first.discarded, layout, false, Grouping::digits);
    std::vector<Log> taken;
    for (int k = 2; k < 40; ++k) {
        // Each step first extends the trace of the newest occurrence, then adds another
        // occurrence. It thus touches both an old value and the list of occurrences of the same
        // record.
        std::shared_ptr<const File> grown =
            File::extended(*file, "\tat " + std::to_string(k) + "\n" +
                                      line(D1, "ERROR", "hot " + std::to_string(k)));
        RecordGrowth growth;
        ASSERT_EQ(merge.append(grown, 0, Grouping::digits, growth), Outcome::merged);
        ASSERT_EQ(growth.changed, std::vector<size_t>{0});
        taken.push_back(growth.changedLogs[0]);
        file = grown;
    }
    // Checked only after the last append, when every taken value but the last has had later growth
    // of its record to withstand.
    for (size_t k = 0; k < taken.size(); ++k) {
        const Log& log = taken[k];
        // taken[0] comes from the step with "hot 2" and holds two occurrences, so taken[k] holds k
        // + 2.
        ASSERT_EQ(log.occurrenceCount(), k + 2);
        EXPECT_EQ(log.traceAtLine[0], "hot 1\n\tat a\n\tat 2");
        if (k > 0) {
            // For k = 1, occurrence 1 is "hot 2" followed by "\tat 3", the trace line that arrived
            // in the step adding "hot 3".
            EXPECT_EQ(log.traceAtLine[k],
                      "hot " + std::to_string(k + 1) + "\n\tat " + std::to_string(k + 2));
        }
        // The newest occurrence had no trace yet when it was taken; the trace line added one step
        // later must not appear in it.
        EXPECT_EQ(log.traceAtLine[k + 1], "hot " + std::to_string(k + 2) + "\n");
    }
    EXPECT_EQ(merge.records()[0], parseEntries(file, *layout, 0).logs[0]);
}

// Merging needs digits grouping on both sides, in the constructor and in the call, and an
// unchanged starting line. The refused calls must leave the merge as it was: its records still
// equal the first parse, and the same grown file then merges normally.
TEST(AppendMerge, AnotherGroupingOrAMovedStartIsParsedWhole) {
    TempFile temp(line(D1, "ERROR", "a"));
    std::shared_ptr<const File> file = File::open(temp.path());
    const auto layout = std::make_shared<const Layout>();
    ParseOutput first = parseEntries(file, *layout, 0);
    std::shared_ptr<const File> grown = File::extended(*file, line(D1, "ERROR", "b"));
    RecordGrowth growth;
    AppendMerge digits(first.logs, file, 0, first.discarded, layout, false, Grouping::digits);
    EXPECT_EQ(digits.append(grown, 0, Grouping::templates, growth), Outcome::reparse);
    EXPECT_EQ(digits.append(grown, 1, Grouping::digits, growth), Outcome::reparse);
    // Refused even though the call asks for the very grouping the merge was built with.
    AppendMerge templates(first.logs, file, 0, first.discarded, layout, false, Grouping::templates);
    EXPECT_EQ(templates.append(grown, 0, Grouping::templates, growth), Outcome::reparse);
    EXPECT_EQ(digits.records(), first.logs);
    EXPECT_EQ(digits.append(grown, 0, Grouping::digits, growth), Outcome::merged);
    EXPECT_EQ(digits.records(), parseEntries(grown, *layout, 0).logs);
}

}  // namespace
