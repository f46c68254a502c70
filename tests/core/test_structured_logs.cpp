// The default output of the logging libraries and collectors that write one structured
// record a line, each read without naming a layout: levels, processes, messages, traces and
// UTC times.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "ToolFixtures.h"
#include "core/document/Data.h"
#include "core/layout/Layout.h"
#include "core/layout/Timestamp.h"

namespace {

using toolfixture::Expected;
using toolfixture::jsonTools;
using toolfixture::Tool;
using toolfixture::wrappedTools;

// Copies taken out of a Data that is destroyed when load returns.
struct Loaded {
    std::vector<Log> logs;
    Data::LoadResult result;
    std::string layout;
};

// The dispatcher is declared before Data and drained after loadFile, because the records, result
// and layout are read only once the queued work has run. The temporary file exists until the
// function returns.
Loaded load(const std::string& content) {
    ManualDispatcher dispatcher;
    DiagnosticCapture diagnostics;
    TempFile file(content);
    Loaded out;
    Data data;
    data.loadFile(file.path());
    dispatcher.drain();
    out.logs = data.logArray();
    out.result = data.loadResult();
    out.layout = data.layout().name();
    return out;
}

// A failed ASSERT leaves only this function, so the callers' loops go on to the next tool. The
// size check must stay fatal, since the loop indexes got.logs by the expected records.
void expectRecords(const Tool& tool) {
    SCOPED_TRACE(tool.name);
    // Without the empty line after the last newline, which would join the last trace.
    std::string content = tool.content;
    if (!content.empty() && content.back() == '\n') {
        content.pop_back();
    }
    const Loaded got = load(content);
    EXPECT_EQ(got.layout, tool.layout);
    EXPECT_EQ(got.result.discarded, tool.discarded);
    ASSERT_EQ(got.logs.size(), tool.records.size());
    for (size_t k = 0; k < tool.records.size(); ++k) {
        SCOPED_TRACE("record " + std::to_string(k));
        const Log& log = got.logs[k];
        const Expected& want = tool.records[k];
        EXPECT_EQ(log.title, want.title);
        EXPECT_EQ(log.process, want.process);
        EXPECT_EQ(log.text, want.message);
        ASSERT_FALSE(log.dateAtLine.empty());
        const auto time = readIsoTimestamp(want.time);
        ASSERT_TRUE(time) << want.time;
        EXPECT_NEAR(log.dateAtLine[0], *time, 1e-6);
        // An expectation without a trace means that the trace is the message itself. Only the
        // first occurrence's time and trace are compared.
        EXPECT_EQ(log.traceAtLine[0], want.trace.empty() ? want.message : want.trace);
        // Line numbers are compared only for records that list them; an empty list leaves them
        // unchecked.
        if (!want.lines.empty()) {
            EXPECT_EQ(log.lineNum, want.lines);
        }
    }
}

TEST(StructuredLogs, EachToolsDefaultOutputReadsWithoutALayoutNamed) {
    for (const Tool& tool : jsonTools()) {
        expectRecords(tool);
    }
}

TEST(StructuredLogs, ContainerWrappersAndColoursAreTakenOffAtTheFilesLineNumbers) {
    for (const Tool& tool : wrappedTools()) {
        expectRecords(tool);
    }
}

TEST(StructuredLogs, NumbersAreTimesByTheirSizeAndLevelsByTheirScale) {
    const Layout jsonl = *Layout::preset("jsonl");
    const double at = *readIsoTimestamp("2026-12-20T14:00:01Z");
    // The number of digits decides the unit: 10 for seconds, 13 for milliseconds, 16 for
    // microseconds and 19 for nanoseconds. So 1797775201123 is 1797775201 seconds plus 0.123.
    // Quoted digits follow the same rule, and 15:00:01+01:00 loses its hour of offset to become
    // 14:00:01 UTC.
    const std::pair<const char*, double> times[] = {
        {"1797775201", at},
        {"1797775201.25", at + 0.25},
        {"1797775201123", at + 0.123},
        {"1797775201123456", at + 0.123456},
        {"1797775201123456789", at + 0.123457},
        {"\"1797775201123456\"", at + 0.123456},
        {"\"2026-12-20T15:00:01+01:00\"", at},
    };
    for (const auto& [ts, want] : times) {
        SCOPED_TRACE(ts);
        TextArena arena;
        EntryFields f;
        ASSERT_EQ(jsonl.classify(std::string("{\"level\":50,\"ts\":") + ts + "}", f, arena),
                  LineKind::entry);
        // A double near 1.8e9 has steps of about 2.4e-7, so nanoseconds cannot be kept exactly and
        // the tolerance is a microsecond.
        EXPECT_NEAR(f.time, want, 1e-6);
    }
    // A null expectation means the line is discarded. Two scales run in opposite directions: among
    // small numbers the lowest is the most severe, with 3 as ERROR and 4 as WARN, while among the
    // tens severity rises from 40 as WARN to 60 as FATAL. A number on neither scale, such as 61 or
    // 4.5, stays as its own text and the line is still an entry.
    const std::pair<const char*, const char*> levels[] = {
        {"0", "FATAL"},
        {"2", "FATAL"},
        {"3", "ERROR"},
        {"\"4\"", "WARN"},
        {"5", nullptr},
        {"7", nullptr},
        {"10", nullptr},
        {"40", "WARN"},
        {"50", "ERROR"},
        {"60", "FATAL"},
        {"61", "61"},
        {"4.5", "4.5"},
        {"\"Information\"", nullptr},
        {"\"Verbose\"", nullptr},
    };
    for (const auto& [level, want] : levels) {
        SCOPED_TRACE(level);
        TextArena arena;
        EntryFields f;
        // The line stays alive while f.level is read below; the loop over times can pass a
        // temporary because it reads only a number afterwards.
        const std::string line = std::string("{\"ts\":1,\"level\":") + level + "}";
        const LineKind kind = jsonl.classify(line, f, arena);
        if (want == nullptr) {
            EXPECT_EQ(kind, LineKind::discarded);
        } else {
            ASSERT_EQ(kind, LineKind::entry);
            EXPECT_EQ(f.level, want);
        }
    }
}

TEST(StructuredLogs, LogfmtLinesMustBePairsFromTheStart) {
    const Layout logfmt = *Layout::preset("logfmt");
    TextArena arena;
    EntryFields f;
    // A byte order mark, leading space and trailing carriage return do not stop the line being an
    // entry, nor does the bare word flag after the first pair. Within quotes, an escaped quote or
    // backslash loses its backslash, but the unknown escape \x keeps it.
    ASSERT_EQ(logfmt.classify("\xEF\xBB\xBF ts=1797775201 level=error msg=\"a \\\"b\\\" \\\\ \\x\" "
                              "flag logger=db.pool\r",
                              f, arena),
              LineKind::entry);
    EXPECT_EQ(f.message, "a \"b\" \\ \\x");
    EXPECT_EQ(f.process, "db.pool");
    // A line also fails when its time is absent or unreadable, or when its first key is empty.
    // Each such line is a continuation, not discarded, which is a different result from a line
    // whose level is filtered out.
    const char* notEntries[] = {
        "error level=error ts=1797775201 msg=x",       // a word first
        "ts=1797775201 level=error msg=\"not closed",  // a quote left open
        "level=error msg=\"no time\"",
        "ts=soon level=error msg=x",
        "=1797775201 level=error",
        "",
    };
    for (const char* line : notEntries) {
        SCOPED_TRACE(line);
        EXPECT_EQ(logfmt.classify(line, f, arena), LineKind::continuation);
    }
}

}  // namespace
