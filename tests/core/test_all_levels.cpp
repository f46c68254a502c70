// Listing every level ("All levels"): the grammar, the merge and the filter against the
// linear scan, the layouts' quiet level words and layouts without a level, the timeline, and
// the document model's setting. With the setting off everything is as it always was.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "core/base/Tuning.h"
#include "core/document/Data.h"
#include "core/layout/Layout.h"
#include "core/query/Filter.h"
#include "core/query/Timeline.h"
#include "core/records/EntryParser.h"
#include "fuzz/ReferenceParser.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Title = Log::Title;

namespace {

// The trailing space belongs to the prefix, so a test line can go straight on with its bracketed
// level.
const std::string T = "2021-03-04 10:00:00,000 ";

// Keeps a test file and what was read from it together. The entries of lines are views, not
// copies, so they hold only while the text behind them lives. Members are destroyed in reverse
// order: the views go first, then the file, then the temporary file.
struct Opened {
    std::unique_ptr<TempFile> temp;
    std::shared_ptr<File> file;
    std::vector<std::string_view> lines;
};

Opened openText(const std::string& content) {
    Opened o;
    o.temp = std::make_unique<TempFile>(content);
    o.file = File::open(o.temp->path());
    o.lines = ref::splitLines(o.file->fileContent());
    return o;
}

// Turns each record into one string of title, process, text and number of merged lines, as in
// "INFO Worker Started 1 x2". An empty process leaves two spaces in a row, which the layout test
// below has to spell out.
std::vector<std::string> describe(const ParseOutput& out) {
    std::vector<std::string> rows;
    for (const Log& log : out.logs) {
        std::string row = std::string(Log::rawValue(log.title)) + " " + std::string(log.process) +
                          " " + std::string(log.text) + " x" + std::to_string(log.lineNum.size());
        rows.push_back(row);
    }
    return rows;
}

// Compares a parse with the reference parse field by field. The size check is an ASSERT because
// the loop indexes both lists with the same k. An ASSERT leaves only this helper, so the calling
// test goes on with its next check after a mismatch.
void expectLinearScan(const ParseOutput& out, const ref::Parse& expected) {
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
        // The per-line columns are copied into plain vectors so that they compare, and print on
        // failure, as the reference's own types do.
        ASSERT_EQ(std::vector<double>(log.dateAtLine.begin(), log.dateAtLine.end()), r.dates);
        ASSERT_EQ(std::vector<std::string>(log.threadAtLine.begin(), log.threadAtLine.end()),
                  r.threads);
        ASSERT_EQ(std::vector<std::string>(log.traceAtLine.begin(), log.traceAtLine.end()),
                  r.traces);
    }
}

TEST(AllLevelsGrammar, QuietLinesReadOnAsEntriesAndBrokenOnesStayDiscarded) {
    struct Case {
        std::string line;
        LineKind kind;
        // nullptr marks a line that is no entry, while an empty string is a real expectation: the
        // level of "[]".
        const char* level;  // of an entry line
    };
    const Case cases[] = {
        {T + "[INFO] [main] [Worker] - up 3", LineKind::entry, "INFO"},
        {T + "[ DEBUG ] [main] [Worker] - x", LineKind::entry, "DEBUG"},
        {T + "[TRACE] [main] [Worker] - x", LineKind::entry, "TRACE"},
        {T + "[] [main] [Worker] - x", LineKind::entry, ""},
        {T + "[ERROR] [main] [Worker] - x", LineKind::entry, "ERROR"},
        // As without the setting: an INFO line that lacks a bracket is still counted, and
        // still ends the trace above it.
        {T + "[INFO] no brackets", LineKind::discarded, nullptr},
        {T + "[DEBUG] [main] no process", LineKind::discarded, nullptr},
        {T + "[ERROR] no brackets", LineKind::continuation, nullptr},
        {"  at trace", LineKind::continuation, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each classifier fills fields of its own, so the level, thread and process checked below
        // can come only from the all-levels call.
        EntryFields every, plain;
        EXPECT_EQ(classifyLineAllLevels(c.line, every), c.kind);
        if (c.kind == LineKind::entry) {
            EXPECT_EQ(every.level, c.level);
            EXPECT_EQ(every.thread, "main");
            EXPECT_EQ(every.process, "Worker");
        }
        // Without the setting the usual three kinds come back unchanged.
        const bool quiet = c.level != nullptr && (std::string_view(c.level) == "INFO" ||
                                                  std::string_view(c.level) == "DEBUG");
        // Only well-formed INFO and DEBUG lines change kind between the two classifiers. TRACE and
        // the empty level are entries in both, and the broken INFO line has a null level here, so
        // its expected kind stays discarded.
        const LineKind designKind = quiet ? LineKind::discarded : c.kind;
        EXPECT_EQ(classifyLine(c.line, plain), designKind);
    }
}

TEST(AllLevelsParse, EveryLevelIsARecordOfItsOwnAndItsTraceIsKept) {
    // Lines that differ only in their number belong to one record even when others stand between
    // them: "Started 1" and "Started 2" become one record of two lines around the DEBUG line. The
    // last two lines check that the trace of a broken INFO line is dropped and not added to the
    // ERROR record before it.
    const Opened o = openText(
        T + "[INFO] [main] [Worker] - Started 1\n" + "  detail of the start\n" + T +
        "[DEBUG] [io-2] [Worker] - Polled 3 queues\n" + T + "[INFO] [main] [Worker] - Started 2\n" +
        T + "[TRACE] [main] [Db] - Row 7\n" + T + "[] [main] [Db] - No level 1\n" + T +
        "[] [main] [Db] - No level 2\n" + T + "[NONE] [main] [Db] - No level 3\n" + T +
        "[ERROR] [main] [Db] - Disk 3 full\n" + T + "[INFO] broken line\n" + "  dropped trace\n");
    DiagnosticCapture diagnostics;
    const ParseOutput every = parseEntries(o.file, 0, {}, {}, true);
    // An empty level and an unknown word stay apart: the two "[]" lines merge as NONE, while the
    // line that says "[NONE]" is listed as MISSING.
    EXPECT_THAT(describe(every),
                ElementsAre("INFO Worker Started 1 x2", "DEBUG Worker Polled 3 queues x1",
                            "TRACE Db Row 7 x1", "NONE Db No level 1 x2",
                            "MISSING Db No level 3 x1", "ERROR Db Disk 3 full x1"));
    EXPECT_EQ(every.discarded, 1);
    // The trace begins with the message itself, without the timestamp and brackets, and the
    // continuation line follows after a newline with its indent kept.
    EXPECT_EQ(every.logs[0].traceAtLine[0], "Started 1\n  detail of the start");
    // The levels it knows make no diagnostic; a level word it does not know still does.
    EXPECT_THAT(diagnostics.lines(), ElementsAre("Could not find title NONE"));
    expectLinearScan(every, ref::parse(o.lines, 0, true));

    // Without the setting: the usual records and count.
    const ParseOutput plain = parseEntries(o.file, 0);
    // Here the TRACE, empty and NONE levels all become MISSING, and the three "No level" lines
    // stay separate records although only their number differs.
    EXPECT_THAT(describe(plain), ElementsAre("MISSING Db Row 7 x1", "MISSING Db No level 1 x1",
                                             "MISSING Db No level 2 x1", "MISSING Db No level 3 x1",
                                             "ERROR Db Disk 3 full x1"));
    // The four are Started 1, Polled, Started 2 and the broken INFO line. The continuation lines
    // under them are dropped without being counted.
    EXPECT_EQ(plain.discarded, 4);
    expectLinearScan(plain, ref::parse(o.lines, 0, false));
}

// Lines of every kind, with and without brackets, traces and joins of "MISSING" lines, so
// that any difference from the linear scan shows up somewhere.
std::string randomLevels(size_t count, unsigned seed) {
    // The fixed seed makes the engine repeat its sequence, so a mismatch found in one run shows up
    // again in the next.
    std::mt19937 random(seed);
    // Mixes words that are known, unknown and empty, and an INFO padded with spaces, so that
    // trimming and the fallback titles are reached as well.
    const char* levels[] = {"ERROR", "WARN", "FATAL",   "INFO",  "DEBUG", "TRACE",
                            "",      "NONE", "MISSING", "audit", " INFO "};
    const char* processes[] = {"Worker", "Db"};
    std::string content;
    for (size_t i = 0; i < count; ++i) {
        // Of the 16 values, 0 gives a trace line and 1 a line without the later brackets. The
        // other 14 give complete entries.
        const unsigned pick = random() % 16;
        if (pick == 0) {
            content += "  at frame " + std::to_string(random() % 5) + "\n";
            continue;
        }
        if (pick == 1) {
            content += T + "[" + levels[random() % std::size(levels)] + "] no brackets\n";
            continue;
        }
        // The small ranges are deliberate: two processes and four messages make many lines fit the
        // same record. The day is drawn anew for each line, so the timestamps also run backwards.
        content += "2021-03-0" + std::to_string(4 + random() % 3) + " 10:00:0" +
                   std::to_string(random() % 10) + ",000 [" + levels[random() % std::size(levels)] +
                   "] [t" + std::to_string(random() % 3) + "] [" + processes[random() % 2] +
                   "] - Message " + std::to_string(random() % 4) + " took " +
                   std::to_string(random() % 1000) + " ms\n";
    }
    return content;
}

TEST(AllLevelsParse, WavesAndChunksOfAFewLinesGiveTheRecordsOfTheLinearScan) {
    // Sets the small piece sizes for this test and puts the defaults back in the destructor, so
    // later tests are not affected however this one ends. It restores a default Tuning, not
    // whatever was set before.
    struct TinyPieces {
        TinyPieces() { setTuning(Tuning::tiny()); }
        ~TinyPieces() { setTuning(Tuning{}); }
    } tiny;
    DiagnosticCapture quiet;
    const Opened o = openText(randomLevels(1500, 7));
    for (const bool allLevels : {true, false}) {
        // Start 0 reads from the top and 733 from partway in, where the first lines may continue
        // an entry that lies before the start.
        for (const int64_t start : {int64_t{0}, int64_t{733}}) {
            SCOPED_TRACE(std::string(allLevels ? "all levels" : "design") + ", start " +
                         std::to_string(start));
            const ref::Parse expected = ref::parse(o.lines, start, allLevels);
            expectLinearScan(parseEntries(o.file, start, {}, {}, allLevels), expected);
            // The second way of parsing must arrive at exactly the same records as the first.
            expectLinearScan(parseEntriesComparingTexts(o.file, start, nullptr, allLevels),
                             expected);
            // The filter of every level, with the toggles that still hold.
            for (const bool errors : {true, false}) {
                const ParseOutput out = parseEntries(o.file, start, {}, {}, allLevels);
                Filter filter;
                filter.showErrors = errors;
                filter.allLevels = allLevels;
                // The values are positional and must follow the order of the members of
                // FilterCase. Only the first and the last change with the loops.
                ref::FilterCase reference{errors, true, "", false, true, allLevels};
                // Both filters return positions in their own list, which can be compared only
                // because the two lists hold the same records in the same order, as checked above.
                EXPECT_EQ(filterLogs(out.logs, filter), ref::filter(expected.records, reference));
            }
        }
    }
}

TEST(AllLevelsFilter, OtherLevelsPassOnlyWithTheSettingAndTheTogglesStillHold) {
    std::vector<Log> logs;
    for (Title title : {Title::ERROR, Title::WARN, Title::INFO, Title::FATAL, Title::MISSING,
                        Title::DEBUG, Title::TRACE, Title::NONE}) {
        Log log;
        // The line number equals the record's position, and each per-line column gets exactly one
        // element so that the columns stay the same length.
        log.lineNum = {static_cast<int64_t>(logs.size())};
        log.dateAtLine = {0};
        log.threadAtLine = {""};
        log.traceAtLine = {""};
        log.title = title;
        logs.push_back(log);
    }
    Filter filter;
    // The results are positions in the title list above: 0 is ERROR, 1 is WARN and 3 is FATAL.
    EXPECT_THAT(filterLogs(logs, filter), ElementsAre(0, 1, 3));
    filter.allLevels = true;
    EXPECT_THAT(filterLogs(logs, filter), ElementsAre(0, 1, 2, 3, 4, 5, 6, 7));
    filter.showErrors = false;
    filter.showWarns = false;
    // The two toggles remove positions 0 and 1 only. FATAL at 3 follows neither of them.
    EXPECT_THAT(filterLogs(logs, filter), ElementsAre(2, 3, 4, 5, 6, 7));
}

TEST(AllLevelsLayouts, QuietWordsAreListedUnderTheirTitleAndDroppedWithoutTheSetting) {
    // The level words vary in case and include synonyms: NOTICE is listed as INFO, fine as DEBUG
    // and warning as WARN.
    const std::string content =
        "2021-03-04 10:00:00,000 info  [main] Worker - Started\n"
        "2021-03-04 10:00:01,000 NOTICE [main] Worker - Noted\n"
        "2021-03-04 10:00:02,000 fine [main] Worker - Fine\n"
        "2021-03-04 10:00:03,000 Debug [main] Worker - Polled\n"
        "2021-03-04 10:00:05,000 trace [main] Worker - Step\n"
        "2021-03-04 10:00:06,000 warning [main] Worker - Slow\n";
    const Opened o = openText(content);
    const Layout log4j = *Layout::preset("log4j");
    EXPECT_THAT(
        describe(parseEntries(o.file, log4j, 0, {}, {}, true)),
        ElementsAre("INFO Worker Started x1", "INFO Worker Noted x1", "DEBUG Worker Fine x1",
                    "DEBUG Worker Polled x1", "TRACE Worker Step x1", "WARN Worker Slow x1"));
    // In this layout a trace line is discarded without the setting, unlike the bracketed format,
    // where TRACE turns into a MISSING record. That gives five discarded lines out of six.
    const ParseOutput plain = parseEntries(o.file, log4j, 0);
    EXPECT_THAT(describe(plain), ElementsAre("WARN Worker Slow x1"));
    EXPECT_EQ(plain.discarded, 5);

    // The second object has no level key at all, and its entry must still be listed, as NONE.
    const Opened json = openText(
        R"({"@timestamp":"2021-03-04T10:00:00Z","level":"DEBUG","logger_name":"A","message":"m 1"})"
        "\n"
        R"({"@timestamp":"2021-03-04T10:00:01Z","logger_name":"A","message":"no level"})"
        "\n");
    DiagnosticCapture quiet;
    EXPECT_THAT(describe(parseEntries(json.file, *Layout::preset("jsonl"), 0, {}, {}, true)),
                ElementsAre("DEBUG A m 1 x1", "NONE A no level x1"));
}

TEST(AllLevelsLayouts, APatternWithoutALevelHasNoneAndItsEntriesAreLevelLess) {
    std::string error;
    const auto layout = Layout::fromPattern("%d{yyyy-MM-dd HH:mm:ss} [%t] %m", error);
    // Must be an ASSERT, since the layout is dereferenced from here on. The message from the
    // pattern parser is printed if it fails.
    ASSERT_TRUE(layout) << error;
    EXPECT_FALSE(layout->hasLevel());
    for (const std::string& name : Layout::presetNames()) {
        EXPECT_TRUE(Layout::preset(name)->hasLevel()) << name;
    }
    EXPECT_TRUE(Layout::fromPattern("%d %p %m", error)->hasLevel());

    const Opened o = openText(
        "2021-03-04 10:00:00 [main] Job 1 done\n"
        "  its trace\n"
        "2021-03-04 10:00:05 [io] Job 2 done\n"
        "2021-03-04 10:00:09 [main] Cache warm\n");
    const ParseOutput out = parseEntries(o.file, *layout, 0, {}, {}, true);
    // The jobs differ only in their number and merge into one record. The pattern has no process
    // field, hence the two spaces after NONE.
    EXPECT_THAT(describe(out), ElementsAre("NONE  Job 1 done x2", "NONE  Cache warm x1"));
    EXPECT_EQ(out.logs[0].traceAtLine[0], "Job 1 done\n  its trace");
    // A merged record keeps the thread of each of its lines, in line order.
    EXPECT_THAT(std::vector<std::string_view>(out.logs[0].threadAtLine.begin(),
                                              out.logs[0].threadAtLine.end()),
                ElementsAre("main", "io"));
}

// Builds a record with one line per date. The columns run in parallel, so each date also gets a
// line number, a thread and a trace, even where these are empty.
Log recordAt(Title title, std::vector<double> dates) {
    Log log;
    for (size_t k = 0; k < dates.size(); ++k) {
        log.lineNum.push_back(static_cast<int64_t>(k));
        log.threadAtLine.push_back("");
        log.traceAtLine.push_back("");
    }
    log.dateAtLine = Column<double>(dates.begin(), dates.end());
    log.title = title;
    return log;
}

TEST(AllLevelsTimeline, EveryLevelIsCountedAndSetsTheSpanOnlyWithTheSetting) {
    const double t0 = 1614852000;  // 2021-03-04 10:00 UTC
    const std::vector<Log> logs = {
        recordAt(Title::ERROR, {t0 + 3600}), recordAt(Title::INFO, {t0, t0 + 7200}),
        recordAt(Title::DEBUG, {t0 + 3600}), recordAt(Title::NONE, {t0 + 3600}),
        recordAt(Title::MISSING, {t0 + 3600})};
    // The INFO record alone reaches both ends, t0 and two hours later, so the span is right only
    // if INFO counts. The dates are in seconds and the timeline's ends in milliseconds.
    const Timeline every = Timeline::build(logs, 3, true);
    EXPECT_EQ(every.firstMs(), static_cast<int64_t>(t0) * 1000);
    EXPECT_EQ(every.lastMs(), static_cast<int64_t>(t0 + 7200) * 1000);
    // Adding up the buckets makes the check independent of which bucket an entry falls into.
    Timeline::Counts sum{};
    for (const Timeline::Counts& bucket : every.totals({0, 1, 2, 3, 4})) {
        for (size_t level = 0; level < Timeline::LEVELS; ++level) {
            sum[level] += bucket[level];
        }
    }
    // The positions follow the stack order listed below: one ERROR, two INFO, one DEBUG, one
    // MISSING and one NONE, six in all, one for each date above.
    EXPECT_EQ(sum, (Timeline::Counts{0, 1, 0, 2, 1, 0, 1, 1}));
    const Title stack[] = {Title::FATAL, Title::ERROR, Title::WARN,    Title::INFO,
                           Title::DEBUG, Title::TRACE, Title::MISSING, Title::NONE};
    for (size_t level = 0; level < Timeline::LEVELS; ++level) {
        EXPECT_EQ(Timeline::titleAt(level), stack[level]) << level;
    }

    // Without it only the three levels count, and only they set the span.
    const Timeline design = Timeline::build(logs, 3);
    // Only the ERROR entry is left, so the span shrinks to a single instant.
    EXPECT_EQ(design.firstMs(), design.lastMs());
    // Record 1 is the INFO record, which has no entries in this timeline.
    EXPECT_TRUE(design.entries(1).empty());
    // The levels not named in the braces are zero, so this expects one ERROR and nothing else in
    // the first bucket.
    EXPECT_EQ(design.totals({0, 1, 2, 3, 4}).at(0), (Timeline::Counts{0, 1}));
}

// The tests drain the dispatcher after each step and only then look at the outcome. The Data
// objects are local to the tests, so they are destroyed before the dispatcher and the capture held
// here.
struct AllLevelsPipeline : ::testing::Test {
    ManualDispatcher dispatcher;
    DiagnosticCapture diagnostics;

    // Day, level and message are the only things that vary. Time, thread and process are fixed.
    static std::string line(const char* day, const char* level, const char* message) {
        return std::string(day) + " 10:00:00,000 [" + level + "] [main] [Worker] - " + message +
               "\n";
    }
};

TEST_F(AllLevelsPipeline, TheSettingParsesAgainFromTheDayTheLoadChose) {
    // The last day holds only INFO lines: the load steps back to the day before, and with
    // every level listed it has entries on the last day itself.
    TempFile file(line("2021-03-04", "ERROR", "Disk 3 full") + line("2021-03-05", "INFO", "Up 1") +
                  line("2021-03-05", "DEBUG", "Poll 2"));
    Data data;
    data.loadFile(file.path());
    dispatcher.drain();
    ASSERT_EQ(data.status(), Data::Status::loaded);
    EXPECT_FALSE(data.listsAllLevels());
    EXPECT_EQ(data.startingDate(), EquatableDate{*readShortDate("2021-03-04")});
    EXPECT_EQ(data.logArray().size(), 1u);

    // The observer is added after the first load, so the list holds only the states that the
    // change of setting goes through.
    std::vector<Data::Status> statuses;
    data.addObserver([&](Data::Property p) {
        if (p == Data::Property::status) {
            statuses.push_back(data.status());
        }
    });
    data.setAllLevels(true);
    dispatcher.drain();
    EXPECT_THAT(statuses, ElementsAre(Data::Status::reloading, Data::Status::loaded));
    EXPECT_TRUE(data.listsAllLevels());
    EXPECT_FALSE(data.listHasNoLevels());
    // INFO and DEBUG entries now count when the day is chosen, so the start moves to the last day,
    // and the ERROR of the day before falls outside the list.
    EXPECT_EQ(data.startingDate(), EquatableDate{*readShortDate("2021-03-05")});
    ASSERT_EQ(data.logArray().size(), 2u);
    EXPECT_EQ(data.logArray()[0].title, Title::INFO);
    EXPECT_EQ(data.logArray()[1].title, Title::DEBUG);
    EXPECT_EQ(data.loadResult().discarded, 0);

    // Off again: the usual list, stepped back as the first load was.
    data.setAllLevels(false);
    dispatcher.drain();
    EXPECT_FALSE(data.listsAllLevels());
    EXPECT_EQ(data.startingDate(), EquatableDate{*readShortDate("2021-03-04")});
    ASSERT_EQ(data.logArray().size(), 1u);
    // The file has three entries, and the end of its last newline counts as a fourth, empty line.
    // Only the INFO and DEBUG lines are discarded, not the empty one.
    EXPECT_EQ(data.loadResult().lines, 4);
    EXPECT_EQ(data.loadResult().discarded, 2);
    EXPECT_THAT(diagnostics.lines(),
                ::testing::Contains("Load logs result, lines: 4, logs: 1, discarded: 2"));

    // A day the user chose stays.
    data.setStartingDate(EquatableDate{*readShortDate("2021-03-05")});
    data.setAllLevels(true);
    dispatcher.drain();
    EXPECT_EQ(data.startingDate(), EquatableDate{*readShortDate("2021-03-05")});
    EXPECT_EQ(data.logArray().size(), 2u);
}

TEST_F(AllLevelsPipeline, ALayoutWithoutALevelListsEveryEntryByItself) {
    TempFile file("2021-03-04 10:00:00 Job 1 done\n2021-03-04 10:00:05 Job 2 done\n");
    std::string error;
    Data data;
    // The layout is chosen before the file is loaded, so the first parse already uses it.
    data.setLayoutChoice(Layout::fromPattern("%d{yyyy-MM-dd HH:mm:ss} %m", error));
    data.loadFile(file.path());
    dispatcher.drain();
    ASSERT_EQ(data.status(), Data::Status::loaded);
    // allLevels is the setting as chosen, while listsAllLevels tells what the list really does.
    // They differ here because the layout forces every entry to be listed.
    EXPECT_FALSE(data.allLevels());
    EXPECT_TRUE(data.listsAllLevels());
    EXPECT_TRUE(data.listHasNoLevels());
    ASSERT_EQ(data.logArray().size(), 1u);
    EXPECT_EQ(data.logArray()[0].title, Title::NONE);
    EXPECT_EQ(data.logArray()[0].lineNum.size(), 2u);
    EXPECT_THAT(diagnostics.lines(),
                ::testing::Contains("The layout has no level: every entry is listed"));
    // Nothing to parse again: the list is the same whatever the setting says.
    const uint64_t version = data.logArrayVersion();
    data.setAllLevels(true);
    dispatcher.drain();
    EXPECT_EQ(data.logArrayVersion(), version);

    // Another file in the default layout lists its levels as the setting says.
    TempFile other(line("2021-03-04", "INFO", "Up"));
    // The layout, the setting and the file all change before a single drain, so the result must
    // reflect the three together.
    data.setLayoutChoice(std::nullopt);
    data.setAllLevels(false);
    data.reopen(other.path());
    dispatcher.drain();
    EXPECT_FALSE(data.listsAllLevels());
    EXPECT_FALSE(data.listHasNoLevels());
    // The only entry is an INFO line, which the default layout leaves out while the setting is
    // off.
    EXPECT_THAT(data.logArray(), IsEmpty());
}

}  // namespace
