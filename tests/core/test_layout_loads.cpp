#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Archives.h"
#include "core/document/Data.h"
#include "core/document/RecordList.h"
#include "core/layout/Layout.h"
#include "LayoutFixtures.h"
#include "TestSupport.h"

using ::testing::Contains;
using ::testing::Not;
using Status = Data::Status;

namespace {

EquatableDate firstDay() {
    return EquatableDate{*readShortDate("2026-12-19")};
}

int64_t linesWith(DiagnosticCapture& diagnostics, const std::string& text) {
    const auto lines = diagnostics.lines();
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(text) != std::string::npos;
    });
}

void watchStatuses(Data& data, std::vector<Status>& seen) {
    data.addObserver([&data, &seen](Data::Property p) {
        if (p == Data::Property::status) {
            seen.push_back(data.status());
        }
    });
}

// The lines that the default layout and log4j read differently: log4j takes "[ERROR]" for
// an unknown level and the second line for an entry.
const std::string MIXED =
    "2026-03-04 10:00:00,000 [ERROR] [main] [Disk] - Disk 3 full\n"
    "2026-03-04 10:00:01,000 ERROR [main] Disk - Disk 4 full\n"
    "2026-03-04 10:00:02,000 [WARN] [io-1] [Net] - Slow call\n";

struct Case {
    const char* layout;
    const char* name;
    std::function<std::string(const std::string&)> encode;
};

// Archives and UTF-16 are decoded before the day scan, so the layout is found on the
// decoded lines and reads them as it reads a plain file.
TEST(LayoutArchives, EncodedFilesAreDetectedAndReadOnTheirDecodedText) {
    ManualDispatcher dispatcher;
    const Case cases[] = {
        {"spring", "log.gz", [](const std::string& t) { return archive::gzip(t); }},
        {"jsonl", "log.zst", [](const std::string& t) { return archive::zstd(t); }},
        {"log4j", "log.xz", [](const std::string& t) { return archive::xz(t); }},
        {"python", "log.bz2", [](const std::string& t) { return archive::bzip2(t); }},
        {"logback", "le.log", [](const std::string& t) { return archive::utf16(t, false); }},
        {"spring", "be.log", [](const std::string& t) { return archive::utf16(t, true); }},
    };
    TempFile plain(layoutfixture::content("default"));
    Data reference;
    reference.loadFile(plain.path(), firstDay());
    dispatcher.drain();
    ASSERT_FALSE(reference.logArray().empty());

    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " in " + c.name);
        TempFile file(c.encode(layoutfixture::content(c.layout)), c.name);
        Data data;
        data.loadFile(file.path(), firstDay());
        dispatcher.drain();
        EXPECT_EQ(data.status(), Status::loaded);
        EXPECT_EQ(data.layout().name(), c.layout);
        EXPECT_EQ(data.loadingDatesData(), reference.loadingDatesData());
        ASSERT_EQ(data.logArray().size(), reference.logArray().size());
        for (size_t k = 0; k < data.logArray().size(); ++k) {
            const Log& g = data.logArray()[k];
            const Log& w = reference.logArray()[k];
            EXPECT_EQ(g.title, w.title);
            EXPECT_EQ(g.process, w.process);
            EXPECT_EQ(g.text, w.text);
            EXPECT_EQ(g.lineNum, w.lineNum);
            EXPECT_EQ(g.dateAtLine, w.dateAtLine);
            EXPECT_EQ(g.traceAtLine, w.traceAtLine);
        }
    }
}

TEST(LayoutChoice, AReloadKeepsTheLayoutOnViewAndAReopenAsksAgain) {
    ManualDispatcher dispatcher;
    DiagnosticCapture diagnostics;
    TempFile file(MIXED);
    std::optional<Layout> remembered;
    Data data;
    data.setLayoutForFile([&](const std::string&) { return remembered; });
    data.loadFile(file.path());
    dispatcher.drain();
    ASSERT_EQ(data.layout().name(), "default");
    ASSERT_EQ(data.logArray().size(), 2u);

    // Another layout while the list is on view: the list stays until the new one comes.
    std::vector<Status> seen;
    watchStatuses(data, seen);
    data.reloadWithLayout(Layout::preset("log4j"));
    EXPECT_EQ(data.status(), Status::reloading);
    dispatcher.drain();
    EXPECT_EQ(data.status(), Status::loaded);
    EXPECT_EQ(data.layout().name(), "log4j");
    EXPECT_THAT(seen, Not(Contains(Status::waiting)));
    EXPECT_THAT(seen, Not(Contains(Status::loading_dates)));
    EXPECT_EQ(linesWith(diagnostics, "Layout: log4j"), 1);

    // Reading the file again keeps the layout on view, though nothing is remembered for it.
    ASSERT_TRUE(data.reload());
    dispatcher.drain();
    EXPECT_EQ(data.status(), Status::loaded);
    EXPECT_EQ(data.layout().name(), "log4j");

    // Opening it again asks for the layout anew: the one remembered, else the choice's.
    remembered = Layout::preset("python");
    data.reopen(file.path());
    dispatcher.drain();
    EXPECT_EQ(data.layout().name(), "python");
    data.setLayoutChoice(Layout::preset("logback"));
    data.reopen(file.path());
    dispatcher.drain();
    EXPECT_EQ(data.layout().name(), "logback");
    data.setLayoutChoice(std::nullopt);
    remembered.reset();
    data.reopen(file.path());
    dispatcher.drain();
    EXPECT_EQ(data.layout().name(), "default");
    EXPECT_EQ(data.logArray().size(), 2u);
}

TEST(LayoutChoice, AReopenSupersedesALayoutReload) {
    ManualDispatcher dispatcher;
    DiagnosticCapture diagnostics;
    TempFile first(MIXED);
    TempFile second("2022-07-02 10:00:00,000 [WARN] [main] [Worker] - second\n");
    Data data;
    data.loadFile(first.path());
    dispatcher.drain();
    diagnostics.clear();

    data.reloadWithLayout(Layout::preset("log4j"));
    data.reopen(second.path());
    dispatcher.drain();
    EXPECT_EQ(data.status(), Status::loaded);
    EXPECT_EQ(data.getFilePath(), second.path());
    EXPECT_EQ(data.layout().name(), "default");
    ASSERT_EQ(data.logArray().size(), 1u);
    EXPECT_EQ(data.logArray()[0].text, "second");
    // The layout reload's scan ran on the first file and published nothing.
    EXPECT_EQ(linesWith(diagnostics, "Layout: log4j"), 0);
    EXPECT_EQ(linesWith(diagnostics, "Load dates result"), 1);
}

TEST(LayoutChoice, ALayoutChosenWhileTheFileIsIndexedReplacesThatLoad) {
    ManualDispatcher dispatcher;
    DiagnosticCapture diagnostics;
    TempFile file(MIXED);
    Data data;
    std::vector<Status> seen;
    watchStatuses(data, seen);
    data.loadFile(file.path());
    // The file is read, its day scan not yet run.
    ASSERT_TRUE(dispatcher.runOneBackground());
    dispatcher.runMain();
    ASSERT_EQ(data.status(), Status::loading_file);

    data.reloadWithLayout(Layout::preset("log4j"));
    dispatcher.drain();
    EXPECT_EQ(data.status(), Status::loaded);
    EXPECT_EQ(data.layout().name(), "log4j");
    EXPECT_THAT(seen, Not(Contains(Status::reloading)));
    EXPECT_EQ(linesWith(diagnostics, "Load dates result"), 1);
    EXPECT_EQ(linesWith(diagnostics, "Layout: log4j"), 1);
    // Before a file is read there is nothing to read again.
    Data empty;
    empty.reloadWithLayout(Layout::preset("log4j"));
    dispatcher.drain();
    EXPECT_EQ(empty.status(), Status::waiting);
}

}  // namespace
