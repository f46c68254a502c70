/*
 * Checks how log text becomes records, in three stages: telling what one line is, indexing the
 * days that lines are stamped with, and merging matching entries into records with their traces.
 * The line tests pass strings straight to classifyLine, while the others write their content to a
 * temporary file and read it back through File. The last test compares the real merge with a slow
 * scan written here. That scan calls classifyLine itself, so mistakes in the line grammar are for
 * the first test to catch.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "core/document/Data.h"
#include "core/layout/DayScan.h"
#include "core/records/EntryParser.h"
#include "TestSupport.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Ends in a blank, so a case can append its first bracket directly; cases about the stamp itself
// spell it out.
const std::string T = "2021-03-04 10:00:00,000 ";

std::shared_ptr<File> fileWith(const TempFile& temp) {
    return File::open(temp.path());
}

TEST(LineGrammar, ClassifiesLines) {
    struct Case {
        std::string line;
        LineKind kind;
        const char* level = "";
        const char* thread = "";
        const char* process = "";
        const char* message = "";
    };
    // INFO and DEBUG are discarded before the other brackets are looked for, so "[INFO] no
    // brackets" is discarded while "[ERROR] no brackets here" is a continuation. Text between two
    // bracket pairs is skipped, but a stray "]" before the next "[" spoils the entry. The messages
    // fit dropping two characters after the process and trimming the rest: ":-x" gives "x".
    const Case cases[] = {
        {T + "[ERROR] [main] [Worker] - Disk 3 full", LineKind::entry, "ERROR", "main", "Worker",
         "Disk 3 full"},
        {T + "[ ERROR\t] [ io-7 ] [ Worker ] - msg  \r", LineKind::entry, "ERROR", "io-7", "Worker",
         "msg"},
        {"2021-03-04 10:00:00,000[WARN][t][p]:-x", LineKind::entry, "WARN", "t", "p", "x"},
        // Exactly one character between "]" and the message loses the message's first one.
        {T + "[WARN] [t] [p] xyz", LineKind::entry, "WARN", "t", "p", "yz"},
        {T + "[WARN] [t] [p]", LineKind::entry, "WARN", "t", "p", ""},
        {T + "[WARN] [t] [p]-", LineKind::entry, "WARN", "t", "p", ""},
        {T + "[] [t] [p] - empty level", LineKind::entry, "", "t", "p", "empty level"},
        {T + "[ERROR] junk [t] more [p] - m", LineKind::entry, "ERROR", "t", "p", "m"},
        {T + "[INFO] no brackets", LineKind::discarded},
        {T + "[ DEBUG ]", LineKind::discarded},
        {T + "[info] [t] [p] - lower case", LineKind::entry, "info", "t", "p", "lower case"},
        {"[ERROR] [main] [Worker] - x", LineKind::continuation},
        {T + "[ERROR] no brackets here", LineKind::continuation},
        {T + "[ERROR] [t] no process", LineKind::continuation},
        {T + "[ERROR] x] [y] [p] - m", LineKind::continuation},
        {T + "[ERROR] [t] x] [p] - m", LineKind::continuation},
        {T + "[ERROR", LineKind::continuation},
        {"2021-03-04 10:00:00,000 x [ERROR] [t] [p] - m", LineKind::continuation},
        {"2021-02-30 10:00:00,000 [ERROR] [t] [p] - m", LineKind::continuation},
        {"\tat com.example.Foo.bar(Foo.java:42)", LineKind::continuation},
        {"", LineKind::continuation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EntryFields f;
        ASSERT_EQ(classifyLine(c.line, f), c.kind);
        if (c.kind == LineKind::entry) {
            EXPECT_EQ(f.level, c.level);
            EXPECT_EQ(f.thread, c.thread);
            EXPECT_EQ(f.process, c.process);
            EXPECT_EQ(f.message, c.message);
            EXPECT_DOUBLE_EQ(f.time, *readLongDate("2021-03-04 10:00:00,000"));
        }
    }
}

TEST(DayScan, IndexesDaysInOrderOfFirstOccurrence) {
    struct Case {
        std::string content;
        std::vector<const char*> days;
        std::vector<int64_t> counts;
        std::vector<int64_t> firsts;
    };
    const Case cases[] = {
        {"2021-03-04 10:00:00,000 [INFO] a\n  trace\n2021-03-05 x\n2021-03-05 y",
         {"2021-03-04", "2021-03-05"},
         {1, 2},
         {0, 2}},
        {"2021-03-04\n2021-03-04 x\nmid 2021-03-05 x", {"2021-03-04"}, {1}, {1}},
        // Lines that begin as the last stamped one did still need a blank of their own.
        {"2021-03-04 a\n2021-03-04\n2021-03-04b c\n2021-03-04b", {"2021-03-04"}, {2}, {0}},
        {"2021-03-05 a\n2021-03-04 b\n2021-03-05 c\n2021-03-04 d",
         {"2021-03-05", "2021-03-04"},
         {2, 2},
         {0, 1}},
        {"", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        TempFile temp(c.content);
        auto file = fileWith(temp);
        ASSERT_TRUE(file);
        const LoadingDatesData index = scanDays(file->lines());
        std::vector<EquatableDate> days;
        for (const char* d : c.days) {
            days.push_back(EquatableDate{*readShortDate(d)});
        }
        EXPECT_EQ(index.shortDatesList, days);
        EXPECT_EQ(index.occurancesList, c.counts);
        EXPECT_EQ(index.firstIndexList, c.firsts);
    }
}

TEST(DayScan, ChunkedScanAgreesAcrossChunkBoundaries) {
    // Enough lines for several parallel chunks and waves, with days coming back.
    std::string content;
    const char* days[] = {"2021-03-04", "2021-03-05", "2021-03-06"};
    std::map<std::string, int64_t> counts;
    for (int i = 0; i < 700000; ++i) {
        const char* day = days[(i / 50000 + (i % 3 == 0)) % 3];
        content += std::string(day) + " x\n";
        ++counts[day];
    }
    TempFile temp(content);
    auto file = fileWith(temp);
    std::vector<DayScanProgress> progress;
    const auto index =
        scanDays(file->lines(), [&](const DayScanProgress& p) { progress.push_back(p); });
    ASSERT_EQ(index.shortDatesList.size(), 3u);
    EXPECT_THAT(index.firstIndexList, ElementsAre(0, 1, 50001));
    EXPECT_EQ(index.occurancesList[0], counts["2021-03-05"]);
    ASSERT_FALSE(progress.empty());
    for (const auto& p : progress) {
        EXPECT_EQ(p.line % 99, 0);
        // numDays covers the lines before p.line, so a day counts once its first line is behind: a
        // report at 49,995 must say 2 and one at 50,094 must say 3.
        EXPECT_EQ(p.numDays, p.line > 50001 ? 3 : (p.line > 1 ? 2 : p.line > 0 ? 1 : 0));
    }
}

struct ParseCase : ::testing::Test {
    DiagnosticCapture diagnostics;
    ParseOutput parse(const std::string& content, int64_t start = 0) {
        temp = std::make_unique<TempFile>(content);
        return parseEntries(fileWith(*temp), start);
    }
    // Belongs to the fixture, not to parse(), so the file is still there while a test looks at the
    // output; the next parse() replaces it.
    std::unique_ptr<TempFile> temp;
};

TEST_F(ParseCase, MergesMessagesThatDifferOnlyInDigits) {
    const auto out = parse(T + "[ERROR] [main] [Worker] - Disk 3 full\n" + T +
                           "[ERROR] [io-7] [Worker] - Disk 12 full\n" + T +
                           "[ERROR] [main] [Other] - Disk 3 full\n" + T +
                           "[WARN] [main] [Worker] - Disk 3 full");
    ASSERT_EQ(out.logs.size(), 3u);
    const Log& disk = out.logs[0];
    EXPECT_THAT(disk.lineNum, ElementsAre(0, 1));
    EXPECT_EQ(disk.title, Log::Title::ERROR);
    EXPECT_EQ(disk.text, "Disk 3 full");
    EXPECT_THAT(disk.threadAtLine, ElementsAre("main", "io-7"));
    EXPECT_THAT(disk.traceAtLine, ElementsAre("Disk 3 full", "Disk 12 full"));
    EXPECT_EQ(out.logs[1].process, "Other");
    EXPECT_EQ(out.logs[2].title, Log::Title::WARN);
}

TEST_F(ParseCase, MissingLevelJoinsEveryMatchingMissingRecord) {
    // A new record's level is looked up as a title, and an unknown one becomes MISSING; later
    // lines match on the title's name. So "info" matches no record, not even one that an earlier
    // "info" made, but a literal "MISSING" matches them all.
    const auto out =
        parse(T + "[info] [t] [P] - x 1\n" +     // record 0, MISSING
              T + "[trace] [t] [P] - x 2\n" +    // record 1: "trace" matches nothing
              T + "[info] [t] [P] - x 3\n" +     // record 2
              T + "[MISSING] [t] [P] - x 4\n" +  // joins 0, 1 and 2
              "  continued\n" + T + "[MISSING] [t] [Q] - x 5\n");  // another process: record 3
    ASSERT_EQ(out.logs.size(), 4u);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(out.logs[r].title, Log::Title::MISSING);
        EXPECT_EQ(out.logs[r].lineNum.back(), 3);
    }
    // The continuation belongs to the last record that took the line.
    EXPECT_EQ(out.logs[2].traceAtLine.back(), "x 4\n  continued");
    EXPECT_EQ(out.logs[0].traceAtLine.back(), "x 4");
    auto lines = diagnostics.lines();
    lines.erase(lines.begin());  // "Opening path: "
    EXPECT_THAT(lines, ElementsAre("Could not find title info", "Could not find title trace",
                                   "Could not find title info", "Could not find title MISSING"));
}

TEST_F(ParseCase, TracesCollectFollowingContinuationLinesUntilAnyEntryLine) {
    const auto out = parse("orphan before any entry\n" + T + "[ERROR] [t] [P] - boom\n" +
                           "\tat a\n" + "\tat b  \n" + "\n" + T + "[INFO] [t] [P] - info\n" +
                           "\tat dropped\n" + T + "[ERROR] [t] [P] - boom\n" + "tail\n");
    ASSERT_EQ(out.logs.size(), 1u);
    EXPECT_EQ(out.discarded, 1);
    EXPECT_THAT(out.logs[0].lineNum, ElementsAre(1, 7));
    EXPECT_THAT(out.logs[0].traceAtLine, ElementsAre("boom\n\tat a\n\tat b  \n", "boom\ntail\n"));
}

TEST_F(ParseCase, TraceOfACarriageReturnLineIsBuiltWithoutTheTrimmedCharacters) {
    // The trace starts from the trimmed message, while the continuation line is taken over as it
    // stands, "\r" included.
    const auto out = parse(T + "[ERROR] [t] [P] - boom \r\n  at x\r\n");
    ASSERT_EQ(out.logs.size(), 1u);
    EXPECT_EQ(out.logs[0].text, "boom");
    EXPECT_EQ(out.logs[0].traceAtLine[0], "boom\n  at x\r\n");
}

TEST_F(ParseCase, StartLineLimitsTheRangeAndProgressCountsFromIt) {
    std::string content;
    for (int i = 0; i < 1000; ++i) {
        content += T + "[ERROR] [t] [P" + std::string(1, char('a' + i % 3)) + "] - m\n";
    }
    temp = std::make_unique<TempFile>(content);
    std::vector<ParseProgress> progress;
    const auto out =
        parseEntries(fileWith(*temp), 250, [&](const ParseProgress& p) { progress.push_back(p); });
    EXPECT_EQ(out.lineCount - out.startLine, 751);  // 1000 lines and the empty last one
    EXPECT_EQ(out.logs.front().id(), 250);
    ASSERT_EQ(progress.size(), 1u);
    // 990 is the last multiple of 99 below the 1001 lines, in whole-file numbering, though parsing
    // began at 250.
    EXPECT_EQ(progress[0].line, 990);
    EXPECT_EQ(progress[0].numRecords, 3);
}

// The merge as a plain linear scan over every record, the way the rules read.
std::vector<std::tuple<std::vector<int64_t>, std::string, std::vector<std::string>>> referenceParse(
    const Lines& lines) {
    // strippedText is what later messages are compared with; text keeps the first message as it
    // was.
    struct Rec {
        std::vector<int64_t> lines;
        Log::Title title;
        std::string process, text, strippedText;
        std::vector<std::string> traces;
    };
    auto stripped = [](std::string_view s) {
        std::string r;
        for (char c : s) {
            if (c < '0' || c > '9')
                r += c;
        }
        return r;
    };
    std::vector<Rec> recs;
    size_t current = 0;
    // The line that last joined a record, as an entry or as a continuation. The initial 0 is not
    // relied on, since the check for an empty recs comes first.
    int64_t lastAttached = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        EntryFields f;
        const LineKind kind = classifyLine(lines[i], f);
        if (kind == LineKind::discarded)
            continue;
        if (kind == LineKind::continuation) {
            if (!recs.empty() && static_cast<int64_t>(i) == lastAttached + 1) {
                recs[current].traces.back() += "\n" + std::string(lines[i]);
                lastAttached = static_cast<int64_t>(i);
            }
            continue;
        }
        bool matched = false;
        const std::string message = stripped(f.message);
        // Runs on after a match, since several MISSING records can take the same line; current
        // ends at the last of them, and that one gets the continuations.
        for (size_t r = 0; r < recs.size(); ++r) {
            if (recs[r].strippedText == message && recs[r].process == f.process &&
                Log::rawValue(recs[r].title) == f.level) {
                recs[r].lines.push_back(static_cast<int64_t>(i));
                recs[r].traces.emplace_back(f.message);
                current = r;
                matched = true;
            }
        }
        if (!matched) {
            recs.push_back({{static_cast<int64_t>(i)},
                            Data::stringToTitle(f.level),
                            std::string(f.process),
                            std::string(f.message),
                            message,
                            {std::string(f.message)}});
            current = recs.size() - 1;
        }
        lastAttached = static_cast<int64_t>(i);
    }
    std::vector<std::tuple<std::vector<int64_t>, std::string, std::vector<std::string>>> result;
    for (auto& r : recs)
        result.emplace_back(r.lines, r.text, r.traces);
    return result;
}

TEST_F(ParseCase, HashedMergeGivesTheRecordsOfTheLinearScan) {
    // Random lines from a small vocabulary, enough for several chunks and waves, so that
    // every merge rule and chunk boundary is met many times.
    std::mt19937 rng(7);
    // "info" is rare: each such line starts a record, and the reference scan is quadratic.
    const char* levels[] = {"ERROR", "WARN", "FATAL", "INFO", "DEBUG", "MISSING", "ERROR ", "info"};
    // Chosen around digit stripping: "a1b2" and "ab" become equal, but "user 7 x9" leaves two
    // blanks and stays apart from "user x".
    const char* messages[] = {"Disk 1 full", "Disk 22 full", "Disk full", "user 7 x9",
                              "user x",      "a1b2",         "ab"};
    const char* processes[] = {"A", "B", "C1"};
    std::string content;
    for (int i = 0; i < 300000; ++i) {
        const int kind = static_cast<int>(rng() % 10);
        if (kind < 7) {
            // Index 7, "info", comes up about once in 500 entries; otherwise one of the first
            // seven levels is drawn. "ERROR " loses its blank to trimming, so it must merge with
            // "ERROR".
            content += T + "[" + levels[rng() % 500 ? rng() % 7 : 7] + "] [t" +
                       std::to_string(rng() % 4) + "] [" + processes[rng() % 3] + "] - " +
                       messages[rng() % 7] + (rng() % 5 ? "" : " \r") + "\n";
        } else if (kind < 9) {
            content += "\tat frame" + std::to_string(rng() % 100) + "\n";
        } else {
            content += "\n";
        }
    }
    temp = std::make_unique<TempFile>(content);
    auto file = fileWith(*temp);
    const auto expected = referenceParse(file->lines());
    // Both merge functions have to give the scan's records in the same order; the first difference
    // ends the test.
    for (const auto& out : {parseEntries(file, 0), parseEntriesComparingTexts(file, 0)}) {
        ASSERT_EQ(out.logs.size(), expected.size());
        for (size_t r = 0; r < expected.size(); ++r) {
            const auto& [lines, text, traces] = expected[r];
            ASSERT_EQ(out.logs[r].lineNum, lines) << r;
            ASSERT_EQ(out.logs[r].text, text) << r;
            ASSERT_EQ(std::vector<std::string>(out.logs[r].traceAtLine.begin(),
                                               out.logs[r].traceAtLine.end()),
                      traces)
                << r;
        }
    }
}

}  // namespace
