// The default output of the logging libraries and collectors that write one structured
// record a line, each read without naming a layout: levels, processes, messages, traces and
// UTC times.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/document/Data.h"
#include "core/layout/Timestamp.h"
#include "TestSupport.h"
#include "ToolFixtures.h"

namespace {

using toolfixture::Expected;
using toolfixture::Tool;
using toolfixture::jsonTools;
using toolfixture::wrappedTools;

struct Loaded {
    std::vector<Log> logs;
    Data::LoadResult result;
    std::string layout;
};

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
        EXPECT_EQ(log.traceAtLine[0], want.trace.empty() ? want.message : want.trace);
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

}  // namespace
