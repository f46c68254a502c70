// The storage of parsed records: columns that view shared values until they are changed,
// and the joins of lines of level "MISSING", checked against the plain linear scan.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fuzz/ReferenceParser.h"
#include "core/layout/Layout.h"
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

// A record of more occurrences than a column packs into one word with its address: the view
// is kept apart, and still reads, copies and changes as a short one does.
TEST(Column, AViewTooLongToPackReadsAndCopiesAsAShortOne) {
    std::vector<int64_t> shared(70000);
    for (size_t k = 0; k < shared.size(); ++k) {
        shared[k] = static_cast<int64_t>(3 * k);
    }
    const std::vector<int64_t> before = shared;
    for (const size_t size : {size_t{65535}, size_t{65536}, shared.size()}) {
        SCOPED_TRACE(size);
        const Column<int64_t> view = Column<int64_t>::view(shared.data(), size);
        ASSERT_EQ(view.size(), size);
        EXPECT_EQ(view.front(), 0);
        EXPECT_EQ(view.back(), static_cast<int64_t>(3 * (size - 1)));
        EXPECT_EQ(view[size / 2], static_cast<int64_t>(3 * (size / 2)));
        EXPECT_TRUE(std::equal(view.begin(), view.end(), shared.begin()));
        size_t stretches = 0;
        view.forEachSpan([&](const int64_t* data, size_t n) {
            ++stretches;
            EXPECT_EQ(data, shared.data());
            EXPECT_EQ(n, size);
        });
        EXPECT_EQ(stretches, 1u);

        Column<int64_t> copy = view;
        EXPECT_EQ(copy, view);
        Column<int64_t> moved = std::move(copy);
        EXPECT_EQ(moved, view);
        EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved column is empty
        moved[1] = -1;
        moved.push_back(7);
        EXPECT_EQ(moved.size(), size + 1);
        EXPECT_EQ(moved[1], -1);
        EXPECT_EQ(view[1], 3);
        EXPECT_EQ(shared, before);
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

// Distinct messages beside hot ones, several processes and levels, carriage returns, traces
// and INFO lines: most lines start records, some join old ones far back.
std::string hotAndDistinct(int lineCount) {
    std::mt19937 rng(5);
    const char* levels[] = {"ERROR", "WARN", "FATAL", "Warn", "INFO"};
    const char* words[] = {"alpha", "beta", "gamma", "delta", "eps"};
    std::string content;
    for (int i = 0; i < lineCount; ++i) {
        const unsigned kind = rng() % 10;
        if (kind < 3) {
            content += "  at frame " + std::to_string(rng() % 9) + (rng() % 3 ? "\n" : " \r\n");
            continue;
        }
        std::string message = kind < 6 ? "hot " + std::to_string(rng() % 1000) + " of 7"
                                       : std::string(words[rng() % 5]) + " " + words[rng() % 5] +
                                             std::to_string(i) + " " + words[rng() % 5];
        content += T + "[" + levels[rng() % 5] + "] [t" + std::to_string(rng() % 3) + "] [P" +
                   std::to_string(rng() % 3) + "] - " + message + (rng() % 5 ? "\n" : "\r\n");
    }
    return content;
}

// A container runtime's log whose lines were cut in parts: each cut leaves a folded line
// behind, which the traces around it leave out.
std::string wrappedWithParts(int lineCount) {
    std::mt19937 rng(9);
    std::string content;
    for (int i = 0; i < lineCount; ++i) {
        const std::string head = "2026-12-20T14:00:00Z stdout ";
        const std::string entry = "2026-12-20 14:00:00,000 [" +
                                  std::string(rng() % 2 ? "ERROR" : "WARN") + "] [t] [p" +
                                  std::to_string(rng() % 3) + "] - m" + std::to_string(rng() % 4);
        // Most texts carry a time of their own, so the runtime's is left out.
        switch (rng() % 6) {
            case 0:
                content += head + "P " + entry + "\n" + head + "P +\n" + head + "F -\n";
                break;
            case 4:
                content += head + "P   at frame\n" + head + "F  +\n";
                break;
            case 5:
                content += head + "F   at x" + std::to_string(rng() % 5) + "\n";
                break;
            default:
                content += head + "F " + entry + "\n";
                break;
        }
    }
    return content;
}

// The merge runs on every worker, its keys cut into shards: whatever the number of workers
// (and so of shards and chunks) and however the lines fall into waves, the records, their
// order, every occurrence, the progress counts and the diagnostics are those of one ordered
// scan, and the grouping by template is the same.
TEST_F(RecordParse, TheShardedMergeGivesTheRecordsOfOneOrderedScanOnAnyNumberOfWorkers) {
    struct Input {
        const char* name;
        std::string content;
        bool referenceReads;  // the plain linear scan reads it (no folded lines)
    };
    const Input inputs[] = {
        {"joins of MISSING lines", randomJoins(1500), true},
        {"hot and distinct records", hotAndDistinct(2000), true},
        {"a runtime's log with parts", wrappedWithParts(800), false},
    };
    struct Cut {
        size_t workers, linesPerWave, linesPerChunk;
    };
    const Cut cuts[] = {{1, 1, 1},  {2, 7, 2},  {3, 50, 3},        {8, 1, 1},
                        {8, 64, 2}, {13, 9, 1}, {5, 1 << 20, 8192}};
    for (const Input& input : inputs) {
        SCOPED_TRACE(input.name);
        open(input.content);
        ASSERT_EQ(file->foldedLines().empty(), input.referenceReads);
        // The runtime's log keeps the runtime's times: it is read in a layout of its own.
        const Layout layout = detectLayout(file->lines());
        const int64_t start = static_cast<int64_t>(file->lines().size() / 3);
        const ref::Parse expected = ref::parse(lines, start);
        // The records that print "Could not find title": those whose first line's level is
        // none of the four known ones, in order of creation.
        std::vector<std::string> unknownTitles;
        for (const ref::Record& r : expected.records) {
            EntryFields fields;
            classifyLine(file->lines()[static_cast<size_t>(r.lines.front())], fields);
            const std::string level(fields.level);
            if (level != "ERROR" && level != "WARN" && level != "FATAL" && level != "INFO") {
                unknownTitles.push_back("Could not find title " + level);
            }
        }
        std::vector<Log> serial, serialTemplates;
        for (const Cut& cut : cuts) {
            SCOPED_TRACE("workers " + std::to_string(cut.workers) + ", waves of " +
                         std::to_string(cut.linesPerWave));
            Tuning t;
            t.workers = cut.workers;
            t.parseLinesPerWave = cut.linesPerWave;
            t.parseMinLinesPerChunk = cut.linesPerChunk;
            const ScopedTuning tuned(t);
            diagnostics.clear();
            std::vector<ParseProgress> reports;
            const ParseOutput out = parseEntries(
                file, layout, start, [&](const ParseProgress& p) { reports.push_back(p); });
            if (input.referenceReads) {
                expectRecordsOfTheLinearScan(out, expected);
                EXPECT_EQ(titleDiagnostics(), unknownTitles);
                ASSERT_FALSE(reports.empty());
                for (const ParseProgress& p : reports) {
                    ASSERT_EQ(p.line % 99, 0);
                    ASSERT_EQ(static_cast<size_t>(p.numRecords),
                              expected.recordsBefore[static_cast<size_t>(p.line - start)])
                        << "at line " << p.line;
                }
                expectRecordsOfTheLinearScan(parseEntriesComparingTexts(file, start, &layout),
                                             expected);
            }
            const ParseOutput grouped =
                parseEntries(file, layout, start, {}, {}, false, Grouping::templates);
            if (serial.empty()) {
                serial = out.logs;
                serialTemplates = grouped.logs;
                ASSERT_FALSE(serial.empty());
                continue;
            }
            EXPECT_TRUE(out.logs == serial);
            EXPECT_TRUE(grouped.logs == serialTemplates);
            EXPECT_TRUE(parseEntriesComparingTexts(file, start, &layout).logs == serial);
        }
    }
}
