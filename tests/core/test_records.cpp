// The storage of parsed records: columns that view shared values until they are changed,
// and the joins of lines of level "MISSING", checked against the plain linear scan.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fuzz/ReferenceParser.h"
#include "core/records/EntryParser.h"
#include "core/records/Log.h"
#include "core/records/Merger.h"
#include "TestSupport.h"
#include "core/base/Tuning.h"

using ::testing::ElementsAre;

namespace {

const std::string T = "2021-03-04 10:00:00,000 ";

TEST(Column, ACopyThatChangesLeavesTheViewedValuesAlone) {
    const std::vector<int64_t> shared = {3, 7, 20};
    const Column<int64_t> view = Column<int64_t>::view(shared.data(), shared.size());
    const std::pair<const char*, std::function<void(Column<int64_t>&)>> changes[] = {
        {"element", [](Column<int64_t>& c) { c[1] = 8; }},
        {"push_back", [](Column<int64_t>& c) { c.push_back(21); }},
        {"pop_back", [](Column<int64_t>& c) { c.pop_back(); }},
        {"assign", [](Column<int64_t>& c) { c = {1}; }},
        {"clear", [](Column<int64_t>& c) { c.clear(); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        Column<int64_t> copy = view;
        ASSERT_EQ(copy, view);
        change(copy);
        EXPECT_NE(copy, view);
        EXPECT_THAT(view, ElementsAre(3, 7, 20));
        EXPECT_EQ(shared, (std::vector<int64_t>{3, 7, 20}));
        // A copy of the changed column is a value of its own too.
        Column<int64_t> second = copy;
        second.push_back(99);
        EXPECT_NE(second, copy);
    }
}

TEST(Column, StretchesReadAsOneList) {
    const std::vector<int64_t> a = {1}, b = {4, 6}, c = {9, 12, 15};
    const Column<int64_t>::Spans spans{3, {{a.data(), 1}, {b.data(), 2}, {c.data(), 3}}};
    const Column<int64_t> column = Column<int64_t>::view(&spans);
    const std::vector<int64_t> all = {1, 4, 6, 9, 12, 15};
    EXPECT_EQ(column.size(), 6u);
    EXPECT_EQ(column, all);
    EXPECT_EQ(column, Column<int64_t>(all));
    EXPECT_EQ(std::vector<int64_t>(column.begin(), column.end()), all);
    for (size_t k = 0; k < all.size(); ++k) {
        EXPECT_EQ(column[k], all[k]) << k;
    }
    EXPECT_EQ(column.front(), 1);
    EXPECT_EQ(column.back(), 15);

    Column<int64_t> copy = column;
    copy[3] = 10;
    EXPECT_THAT(copy, ElementsAre(1, 4, 6, 10, 12, 15));
    EXPECT_EQ(column, all);
    EXPECT_EQ(c[0], 9);
}

struct RecordParse : ::testing::Test {
    DiagnosticCapture diagnostics;
    std::unique_ptr<TempFile> temp;
    std::shared_ptr<File> file;
    std::vector<std::string_view> lines;

    void open(const std::string& content) {
        temp = std::make_unique<TempFile>(content);
        file = File::open(temp->path());
        ASSERT_TRUE(file);
        lines = ref::splitLines(file->fileContent());
    }
    std::vector<std::string> titleDiagnostics() {
        std::vector<std::string> found;
        for (const std::string& line : diagnostics.lines()) {
            if (line.rfind("Could not find title", 0) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }
};

// Every field of every record, and the count of INFO and DEBUG lines, as the linear scan
// gives them.
void expectRecordsOfTheLinearScan(const ParseOutput& out, const ref::Parse& expected) {
    EXPECT_EQ(out.discarded, expected.discarded);
    ASSERT_EQ(out.logs.size(), expected.records.size());
    for (size_t k = 0; k < expected.records.size(); ++k) {
        SCOPED_TRACE("record " + std::to_string(k));
        const Log& log = out.logs[k];
        const ref::Record& r = expected.records[k];
        ASSERT_EQ(log.lineNum, r.lines);
        ASSERT_EQ(Log::rawValue(log.title), r.title);
        ASSERT_EQ(log.process, r.process);
        ASSERT_EQ(log.text, r.text);
        ASSERT_EQ(std::vector<double>(log.dateAtLine.begin(), log.dateAtLine.end()), r.dates);
        ASSERT_EQ(std::vector<std::string>(log.threadAtLine.begin(), log.threadAtLine.end()),
                  r.threads);
        ASSERT_EQ(std::vector<std::string>(log.traceAtLine.begin(), log.traceAtLine.end()),
                  r.traces);
        ASSERT_EQ(log.id(), r.lines.front());
    }
}

TEST_F(RecordParse, MissingLinesJoinEveryRecordOfTheirKeyAndTheNewestTakesTheTrace) {
    open(T + "[error] [t1] [P] - x 1\n" +       // 0: record A, of unknown level
         T + "[MISSING] [t2] [P] - x 2\n" +     // 1: joins A
         "  trace a\n" +                        // 2
         T + "[foo] [t3] [P] - x 3\n" +         // 3: record B
         T + "[MISSING] [t4] [P] - x 4\n" +     // 4: joins A and B
         "  trace b\n" +                        // 5
         "  trace c\r\n" +                      // 6
         T + "[MISSING] [t5] [Q] - x 5\n" +     // 7: another process: record C
         T + "[INFO] [t] [P] - info\n" +        // 8
         "  dropped\n" +                        // 9
         T + "[MISSING] [t6] [P] - x 6 \r\n" +  // 10: joins A and B, a trimmed message
         "more\n" +                             // 11
         T + "[error] [t7] [P] - x 7\n" +       // 12: record D
         T + "[MISSING] [t8] [P] - y 8\n" +     // 13: another message: record E
         T + "[MISSING] [t9] [P] - x 9");       // 14: joins A, B and D
    for (const ParseOutput& out : {parseEntries(file, 0), parseEntriesComparingTexts(file, 0)}) {
        ASSERT_EQ(out.logs.size(), 5u);
        EXPECT_EQ(out.discarded, 1);
        const Log &a = out.logs[0], &b = out.logs[1], &c = out.logs[2], &d = out.logs[3],
                  &e = out.logs[4];
        EXPECT_THAT(a.lineNum, ElementsAre(0, 1, 4, 10, 14));
        EXPECT_THAT(a.traceAtLine, ElementsAre("x 1", "x 2\n  trace a", "x 4", "x 6", "x 9"));
        EXPECT_THAT(a.threadAtLine, ElementsAre("t1", "t2", "t4", "t6", "t9"));
        EXPECT_THAT(b.lineNum, ElementsAre(3, 4, 10, 14));
        EXPECT_THAT(b.traceAtLine,
                    ElementsAre("x 3", "x 4\n  trace b\n  trace c\r", "x 6\nmore", "x 9"));
        EXPECT_THAT(c.lineNum, ElementsAre(7));
        EXPECT_THAT(d.lineNum, ElementsAre(12, 14));
        EXPECT_THAT(d.traceAtLine, ElementsAre("x 7", "x 9"));
        EXPECT_THAT(e.lineNum, ElementsAre(13));
        for (const Log& log : out.logs) {
            EXPECT_EQ(log.title, Log::Title::MISSING);
        }
        EXPECT_EQ(b.text, "x 3");
        EXPECT_EQ(b.id(), 3);

        // Lookups by line across the occurrences a record shares with others.
        EXPECT_EQ(b.positionOf(14), 3u);
        EXPECT_EQ(b.positionOf(3), 0u);
        for (int64_t absent : {0, 1, 5, 12, 15}) {
            EXPECT_EQ(b.positionOf(absent), std::nullopt) << absent;
        }
        EXPECT_EQ(b.traceAt(10), "x 6\nmore");
        EXPECT_EQ(a.traceAt(10), "x 6");
        EXPECT_EQ(b.threadAt(4), "t4");

        expectRecordsOfTheLinearScan(out, ref::parse(lines, 0));
    }
    EXPECT_THAT(titleDiagnostics(),
                ElementsAre("Could not find title error", "Could not find title foo",
                            "Could not find title MISSING", "Could not find title error",
                            "Could not find title MISSING", "Could not find title error",
                            "Could not find title foo", "Could not find title MISSING",
                            "Could not find title error", "Could not find title MISSING"));
}

TEST_F(RecordParse, ACopiedRecordChangesOnItsOwn) {
    open(T + "[ERROR] [main] [P] - Disk 3 full\n  at x\n" + T + "[ERROR] [io] [P] - Disk 4 full\n" +
         T + "[foo] [t] [P] - m 1\n" + T + "[MISSING] [t] [P] - m 2");
    const ParseOutput out = parseEntries(file, 0);
    ASSERT_EQ(out.logs.size(), 2u);
    for (const Log& original : out.logs) {
        const Log before = original;
        Log copy = original;
        EXPECT_TRUE(copy == original);
        EXPECT_EQ(hashValue(copy), hashValue(original));
        copy.lineNum[0] = 100;
        copy.dateAtLine.pop_back();
        copy.threadAtLine.push_back("extra");
        copy.traceAtLine[copy.traceAtLine.size() - 1] = "changed";
        EXPECT_FALSE(copy == original);
        EXPECT_TRUE(before == original);
        EXPECT_NE(original.lineNum.front(), 100);
    }
    // Hand-built columns with the parsed values make an equal record.
    Log built;
    built.lineNum = {0, 2};
    built.dateAtLine =
        std::vector<double>(out.logs[0].dateAtLine.begin(), out.logs[0].dateAtLine.end());
    built.title = Log::Title::ERROR;
    built.threadAtLine = {"main", "io"};
    built.process = "P";
    built.text = "Disk 3 full";
    built.traceAtLine = {"Disk 3 full\n  at x", "Disk 4 full"};
    EXPECT_TRUE(built == out.logs[0]);
    EXPECT_EQ(hashValue(built), hashValue(out.logs[0]));
}

// Lines of one hash are taken to be one message unless the merge sees otherwise: the first
// line of a hash in each chunk is compared with the records already under that hash. Two
// texts are given one hash here by hand, as a real collision would.
TEST_F(RecordParse, TheMergeReportsTwoTextsUnderOneHash) {
    open(T + "[ERROR] [t] [P] - disk 1 full\n" + T + "[ERROR] [t] [P] - disk 2 full\n" + T +
         "[ERROR] [t] [P] - net down\n" + T + "[ERROR] [t] [Q] - disk 3 full");
    auto item = [&](int64_t line, bool firstOfHash) {
        EntryFields fields;
        EXPECT_EQ(classifyLine(file->lines()[static_cast<size_t>(line)], fields), LineKind::entry);
        return Classified{line, LineKind::entry, 0, firstOfHash, fields, 42};
    };
    struct Case {
        const char* name;
        int64_t second;  // the line that meets the first under hash 42
        bool collision;
    };
    const Case cases[] = {
        {"the same message apart from digits", 1, false},
        {"another message", 2, true},
        {"another process", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Merger hashed(file->lines(), false);
        hashed.entry(item(0, true));
        hashed.entry(item(c.second, true));
        EXPECT_EQ(hashed.collision(), c.collision);
        EXPECT_EQ(hashed.recordCount(), 1);

        // Comparing texts, the lines are told apart whatever their hash.
        Merger exact(file->lines(), true);
        exact.entry(item(0, true));
        exact.entry(item(c.second, true));
        EXPECT_FALSE(exact.collision());
        EXPECT_EQ(exact.recordCount(), c.collision ? 2 : 1);
    }
}

// Random lines where most entries are of level "MISSING" and a few of unknown level, with
// traces, INFO lines and other levels between them.
std::string randomJoins(int lineCount) {
    std::mt19937 rng(11);
    const char* messages[] = {"lost 1", "lost 22 of 3", "gone", "lost x"};
    const char* processes[] = {"A", "B"};
    std::string content;
    for (int i = 0; i < lineCount; ++i) {
        const unsigned kind = rng() % 1000;
        const std::string fields = "] [t" + std::to_string(rng() % 5) + "] [" +
                                   processes[rng() % 2] + "] - " + messages[rng() % 4] +
                                   (rng() % 6 ? "" : " \r") + "\n";
        if (kind < 4) {
            content += T + (rng() % 2 ? "[error" : "[Missing") + fields;
        } else if (kind < 250) {
            content += T + "[MISSING" + fields;
        } else if (kind < 400) {
            content += T + (rng() % 2 ? "[ERROR" : "[WARN") + fields;
        } else if (kind < 500) {
            content += T + "[INFO" + fields;
        } else if (kind < 900) {
            content += "\tat frame" + std::to_string(rng() % 100) + "\n";
        } else {
            content += "\n";
        }
    }
    return content;
}

// Enough lines for many chunks of the parallel classification.
TEST_F(RecordParse, ManyJoinsAcrossChunksGiveTheRecordsOfTheLinearScan) {
    open(randomJoins(40000));
    for (const int64_t start : {int64_t{0}, int64_t{20001}}) {
        SCOPED_TRACE("start line " + std::to_string(start));
        const ref::Parse expected = ref::parse(lines, start);
        expectRecordsOfTheLinearScan(parseEntries(file, start), expected);
        expectRecordsOfTheLinearScan(parseEntriesComparingTexts(file, start), expected);
    }
}

// Waves of a few lines and chunks of two: records, their joins and the continuation lines
// after a join fall into different waves and chunks at every turn.
TEST_F(RecordParse, JoinsAcrossWavesOfAFewLinesGiveTheRecordsOfTheLinearScan) {
    const ScopedTuning tiny(Tuning::tiny());
    open(randomJoins(1500));
    const ref::Parse expected = ref::parse(lines, 0);
    expectRecordsOfTheLinearScan(parseEntries(file, 0), expected);
    expectRecordsOfTheLinearScan(parseEntriesComparingTexts(file, 0), expected);
}

}  // namespace
