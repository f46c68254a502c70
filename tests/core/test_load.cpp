/*
 * Loads the same log files by two roads, through a Data model whose queued work is drained by hand
 * and through a direct runLoad call, and checks that both leave the same results. Each road copies
 * what it saw into one plain struct, so the comparison goes field by field after the model is
 * gone. Two further tests call runLoad alone: one follows its progress callbacks while it steps
 * back to an earlier day, the other cancels it. Temporary files built from short entries supply
 * the input.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "Archives.h"
#include "TestSupport.h"
#include "core/document/Data.h"
#include "core/document/Load.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Outcome = LoadResult::Outcome;

namespace {

// Entries differ only in day, level and message; the time of day is fixed. entry("2021-03-05",
// "WARN", "slow") gives "2021-03-05 10:00:00,000 [WARN] [main] [Worker] - slow" and a newline, so
// calls can be joined with + into a file.
std::string entry(const std::string& day, const std::string& level, const std::string& message) {
    return day + " 10:00:00,000 [" + level + "] [main] [Worker] - " + message + "\n";
}

// The parsed date is dereferenced unchecked, so the text must be a readable date.
EquatableDate day(const char* text) {
    return EquatableDate{*readShortDate(text)};
}

// Copies the texts into strings of their own, in list order, so they outlast the model or result
// they came from and a difference in order fails the comparison.
std::vector<std::string> texts(const std::vector<Log>& logs) {
    std::vector<std::string> out;
    for (const Log& log : logs) {
        out.emplace_back(log.text);
    }
    return out;
}

// What a load leaves behind, from either road: the document model or the pipeline alone.
struct Outcome3 {
    std::vector<std::string> diagnostics;
    std::vector<std::string> alerts;
    std::vector<std::string> records;
    std::optional<EquatableDate> startingDay;
    // Filled, like startingDay and allLevels, only when the load ended as loaded; after any other
    // outcome both roads leave the three untouched.
    Data::LoadResult numbers;
    bool allLevels = false;
};

// The order matters: the choices are set before loadFile starts the load, and the diagnostics,
// records and status are read only after drain has run the queued work.
Outcome3 throughTheDocument(const LoadRequest& request) {
    ManualDispatcher dispatcher;
    Outcome3 seen;
    DiagnosticCapture diagnostics;
    Services services;
    // The callback writes into seen by reference, so seen is declared before the services and the
    // model that hold it.
    services.alert = [&](const std::string& message) { seen.alerts.push_back(message); };
    Data data(services);
    diagnostics.clear();  // "Initializing Data", which the report prints itself
    data.setLayoutChoice(request.layout);
    data.setAllLevels(request.allLevels);
    data.setGrouping(request.grouping);
    data.setListsUnrecognizedFiles(request.keepsUnrecognized);
    data.loadFile(request.path, request.firstDay);
    dispatcher.drain();
    seen.diagnostics = diagnostics.lines();
    seen.records = texts(data.logArray());
    if (data.status() == Data::Status::loaded) {
        // A file kept on view without a dated line has no starting day.
        if (!data.loadingDatesData().shortDatesList.empty()) {
            seen.startingDay = data.startingDate();
        }
        seen.numbers = data.loadResult();
        seen.allLevels = data.listsAllLevels();
    }
    return seen;
}

Outcome3 throughThePipeline(const LoadRequest& request, LoadResult& result) {
    Outcome3 seen;
    DiagnosticCapture diagnostics;
    result = runLoad(request);
    seen.diagnostics = diagnostics.lines();
    // A result carries at most one alert, with an empty string for none; it becomes a list of zero
    // or one entries to match those collected from the model's callback.
    if (!result.alert.empty()) {
        seen.alerts.push_back(result.alert);
    }
    seen.records = texts(result.logs);
    if (result.outcome == Outcome::loaded) {
        // The starting day is taken only if the index holds a day, the same condition the other
        // road applies, so an undated file kept on view gives nullopt on both.
        if (result.index && !result.index->shortDatesList.empty()) {
            seen.startingDay = result.startingDay;
        }
        seen.numbers = {result.lines, static_cast<int64_t>(result.logs.size()), result.discarded};
        seen.allLevels = result.allLevels;
    }
    return seen;
}

}  // namespace

// The pipeline alone and the document model running it in the background give the same
// records, the same numbers and the same diagnostics in the same order: the report, which
// calls the pipeline, prints what the window's load prints.
TEST(LoadPipeline, GivesWhatTheDocumentModelPublishes) {
    TempFile plain(entry("2021-03-04", "ERROR", "Disk 3 full") + "  at trace\n" +
                   entry("2021-03-05", "WARN", "slow"));
    // The last two days hold no entry the list shows: two steps back.
    TempFile stepBack(entry("2021-03-03", "ERROR", "found") + entry("2021-03-04", "DEBUG", "a") +
                      entry("2021-03-05", "INFO", "b"));
    // No entry here is above INFO, so stepping back runs out of days; the case still expects a
    // loaded outcome with an empty list.
    TempFile onlyInfo(entry("2021-03-04", "INFO", "a") + entry("2021-03-05", "DEBUG", "b"));
    TempFile undated("no dates here\n");
    // The fixed part of a gzip header takes 10 bytes, so 12 bytes leave a recognizable archive
    // whose compressed data breaks off at once.
    TempFile cutArchive(archive::gzip(entry("2021-03-04", "ERROR", "x")).substr(0, 12), "cut.gz");
    // The two messages differ in a word, not in a number, which suits the case grouped by
    // template.
    TempFile templated(entry("2021-03-04", "ERROR", "user alice denied") +
                       entry("2021-03-04", "ERROR", "user bob denied"));
    TempFile levelLess("2021-03-04 10:00:00 Job 1 done\n2021-03-04 10:00:05 Job 2 done\n");
    // An inferred layout, and dated lines cut short that it cannot read.
    std::string cut;
    // Twenty full entries, with a line cut after its third field following k = 1, 6, 11 and 16.
    // Those four are the count expected in the diagnostics further down.
    for (int k = 0; k < 20; ++k) {
        cut += "081109 2036" + std::to_string(10 + k) + " 148 WARN dfs.DataNode: Block " +
               std::to_string(k) + " lost\n" + (k % 5 == 1 ? "081109 203620 148\n" : "");
    }
    TempFile inferred(cut);
    std::string error;
    const std::optional<Layout> noLevel = Layout::fromPattern("%d{yyyy-MM-dd HH:mm:ss} %m", error);
    ASSERT_TRUE(noLevel) << error;
    struct Case {
        const char* name;
        std::string path;
        std::optional<EquatableDate> firstDay;
        std::optional<Layout> layout;
        Outcome outcome;
        // These defaults let most cases stop after the outcome; a case that sets a later member
        // must spell out the ones before it.
        bool allLevels = false;
        Grouping grouping = Grouping::digits;
        bool keepsUnrecognized = false;
    };
    const Case cases[] = {
        {"plain", plain.path(), std::nullopt, std::nullopt, Outcome::loaded},
        {"steps back", stepBack.path(), std::nullopt, std::nullopt, Outcome::loaded},
        {"steps back to an empty list", onlyInfo.path(), std::nullopt, std::nullopt,
         Outcome::loaded},
        {"from a day", stepBack.path(), day("2021-03-04"), std::nullopt, Outcome::loaded},
        {"a chosen layout", plain.path(), std::nullopt, Layout::preset("log4j"), Outcome::loaded},
        {"undated", undated.path(), std::nullopt, std::nullopt, Outcome::unrecognized},
        {"missing", "/nonexistent/quorvane.log", std::nullopt, std::nullopt, Outcome::failed},
        {"undecodable", cutArchive.path(), std::nullopt, std::nullopt, Outcome::failed},
        // A name that could drive the terminal is shown escaped in the alert.
        {"missing, with an escape in its name", "/nonexistent/\x1b[31mred.log", std::nullopt,
         std::nullopt, Outcome::failed},
        {"all levels, no step back", stepBack.path(), std::nullopt, std::nullopt, Outcome::loaded,
         true},
        {"all levels from a day", stepBack.path(), day("2021-03-04"), std::nullopt, Outcome::loaded,
         true},
        {"a layout without a level", levelLess.path(), std::nullopt, noLevel, Outcome::loaded},
        {"grouped by template", templated.path(), std::nullopt, std::nullopt, Outcome::loaded,
         false, Grouping::templates},
        {"inferred, with dated lines it cannot read", inferred.path(), std::nullopt, std::nullopt,
         Outcome::loaded},
        {"undated, kept on view", undated.path(), std::nullopt, std::nullopt, Outcome::loaded,
         false, Grouping::digits, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadRequest request;
        request.path = c.path;
        request.firstDay = c.firstDay;
        request.layout = c.layout;
        request.allLevels = c.allLevels;
        request.grouping = c.grouping;
        request.keepsUnrecognized = c.keepsUnrecognized;
        // Each road captures diagnostics inside its own call, so the second capture starts after
        // the first has ended and the lines don't mix.
        const Outcome3 document = throughTheDocument(request);
        LoadResult result;
        const Outcome3 pipeline = throughThePipeline(request, result);
        // Agreement alone would also hold if both roads failed alike, so the outcome is checked
        // against the case's own expectation too.
        EXPECT_EQ(result.outcome, c.outcome);
        EXPECT_EQ(pipeline.diagnostics, document.diagnostics);
        EXPECT_EQ(pipeline.alerts, document.alerts);
        EXPECT_EQ(pipeline.records, document.records);
        EXPECT_EQ(pipeline.startingDay, document.startingDay);
        EXPECT_EQ(pipeline.numbers.lines, document.numbers.lines);
        EXPECT_EQ(pipeline.numbers.logs, document.numbers.logs);
        EXPECT_EQ(pipeline.numbers.discarded, document.numbers.discarded);
        EXPECT_EQ(pipeline.allLevels, document.allLevels);
    }
    // The cases above reach what the stages print beyond the plain load.
    const auto printed = [&](const std::string& path, const LoadRequest& base) {
        // Works on a copy, so one base request can serve several files with only the path
        // replaced.
        LoadRequest request = base;
        request.path = path;
        LoadResult result;
        return throughThePipeline(request, result).diagnostics;
    };
    EXPECT_THAT(printed(inferred.path(), {}),
                ::testing::Contains("Dated lines that could not be read: 4"));
    LoadRequest withLayout;
    withLayout.layout = noLevel;
    EXPECT_THAT(printed(levelLess.path(), withLayout),
                ::testing::Contains("The layout has no level: every entry is listed"));
    LoadRequest keeping;
    keeping.keepsUnrecognized = true;
    EXPECT_THAT(printed(undated.path(), keeping),
                ::testing::Contains("Unrecognized file contents: " + undated.path()));
}

// The last day, 2021-03-04, has only an INFO entry, so a second run starts from 2021-03-03. Its
// 500 ERROR entries carry just three messages, "early a", "early b" and "early c", and end up as
// three records.
TEST(LoadPipeline, ReportsEachRunAndTheProgressOnTheCallersThread) {
    std::string content;
    for (int i = 0; i < 500; ++i) {
        content += entry("2021-03-03", "ERROR", std::string("early ") + "abc"[i % 3]);
    }
    content += entry("2021-03-04", "INFO", "quiet");
    TempFile file(content);
    LoadRequest request;
    request.path = file.path();
    // Plain variables suffice for the callbacks because they run on the calling thread.
    std::vector<EquatableDate> runs;
    int64_t lastDayLine = 0;
    // Starts at -1, which no record count can be, so a parse that never reports is told apart from
    // one that reports zero.
    int64_t lastParseRecords = -1;
    LoadProgress progress;
    progress.run = [&](EquatableDate from) { runs.push_back(from); };
    progress.days = [&](const DayScanProgress& p) { lastDayLine = p.line; };
    progress.logs = [&](const ParseProgress& p) { lastParseRecords = p.numRecords; };
    DiagnosticCapture diagnostics;
    const LoadResult result = runLoad(request, {}, progress);
    ASSERT_EQ(result.outcome, Outcome::loaded);
    EXPECT_THAT(runs, ElementsAre(day("2021-03-04"), day("2021-03-03")));
    EXPECT_EQ(result.startingDay, day("2021-03-03"));
    // The request named no day, so the day reached by stepping back doesn't count as chosen.
    EXPECT_FALSE(result.dayChosen);
    EXPECT_EQ(lastDayLine, 495);
    EXPECT_EQ(lastParseRecords, 3);
    EXPECT_EQ(result.logs.size(), 3u);
}

// A cancelled load gives nothing: no records, no alert, no result line; cancelled from the
// start, or once its first run has begun.
TEST(LoadPipeline, ACancelledLoadGivesNothing) {
    // The first day holds an ERROR entry that a completed load would step back to and list, so an
    // empty result here comes from the cancelling.
    TempFile file(entry("2021-03-04", "ERROR", "a") + entry("2021-03-05", "INFO", "b"));
    for (const bool fromTheStart : {true, false}) {
        SCOPED_TRACE(fromTheStart ? "from the start" : "in the first run");
        LoadRequest request;
        request.path = file.path();
        // Asked from the load's reading and parsing threads too.
        std::atomic<bool> cancelled = fromTheStart;
        LoadProgress progress;
        // In the second pass the flag is still false when runLoad starts and turns true as the
        // first run is reported, so the load has to notice it midway.
        progress.run = [&](EquatableDate) { cancelled = true; };
        DiagnosticCapture diagnostics;
        const LoadResult result = runLoad(
            request, [&] { return cancelled.load(); }, progress);
        EXPECT_EQ(result.outcome, Outcome::cancelled);
        EXPECT_THAT(result.logs, IsEmpty());
        EXPECT_TRUE(result.alert.empty());
        for (const std::string& line : diagnostics.lines()) {
            // Searching backwards from position 0 can match only at the start of the line, so npos
            // means the line doesn't begin with this text.
            EXPECT_EQ(line.rfind("Load logs result", 0), std::string::npos) << line;
        }
    }
}
