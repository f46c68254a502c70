// The labelled lines of the grouping benchmark and its measure of accuracy.

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "bench/LabelledLogs.h"
#include "core/records/EntryParser.h"

namespace {

// A line counts as right only if its record holds all the lines of its template and no others. The
// numbers themselves need not match: labels 0, 1, 0, 2 against records 5, 7, 5, 9 score 1.0.
TEST(GroupingAccuracy, CountsTheLinesWhoseRecordIsExactlyTheirTemplate) {
    struct Case {
        const char* name;
        std::vector<int> labels;
        std::vector<int64_t> records;
        double accuracy;
    };
    // In the split case, template 0 is spread over records 0 and 1, so both its lines are wrong
    // and 2 of 4 remain. A record of -1 means none, which also spoils the other line of that
    // template. No lines at all score 1.0 rather than dividing by zero.
    const Case cases[] = {
        {"every template its record", {0, 1, 0, 2}, {5, 7, 5, 9}, 1.0},
        {"a template split in two", {0, 0, 1, 1}, {0, 1, 2, 2}, 0.5},
        {"two templates in one record", {0, 1, 2, 2}, {0, 0, 1, 1}, 0.5},
        {"a line in no record", {0, 0, 1}, {3, -1, 4}, 1.0 / 3},
        {"nothing", {}, {}, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(groupingAccuracy(c.labels, c.records), c.accuracy) << c.name;
    }
}

TEST(LabelledLogs, TheSameLinesForTheSameSeedAndEveryLineAnEntry) {
    const std::vector<LabelledSystem> once = labelledSystems(200, 3);
    const std::vector<LabelledSystem> again = labelledSystems(200, 3);
    ASSERT_GE(once.size(), 12u);
    std::set<std::string> names;
    for (size_t s = 0; s < once.size(); ++s) {
        SCOPED_TRACE(once[s].name);
        // insert reports false for a name already in the set, so two systems with one name fail
        // here.
        EXPECT_TRUE(names.insert(once[s].name).second);
        EXPECT_EQ(once[s].lines, again[s].lines);
        ASSERT_EQ(once[s].lines.size(), 200u);
        ASSERT_EQ(once[s].labels.size(), 200u);
        std::set<int> seen(once[s].labels.begin(), once[s].labels.end());
        EXPECT_GT(seen.size(), 3u);
        for (const std::string& line : once[s].lines) {
            EntryFields fields;
            EXPECT_EQ(classifyLine(line, fields), LineKind::entry) << line;
            // Every placeholder filled, by a kind the filler knows.
            EXPECT_FALSE(std::regex_search(line, std::regex("\\{[a-z]+[:}]"))) << line;
            // This rejects any question mark in a line, so the templates cannot use one in their
            // own wording.
            EXPECT_EQ(line.find('?'), std::string::npos) << line;
        }
    }
    EXPECT_NE(labelledSystems(200, 4)[0].lines, once[0].lines);
}

}  // namespace
