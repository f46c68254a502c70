/*
 * Feeds log text to the layout detection and checks the layout it names, the kind and fields of
 * single lines, and the records a whole load gives. Some tests call detectLayout on an opened file
 * and ask the returned Layout to classify or date its lines, without a document model. Others go
 * through load, which runs a Data to the end on a ManualDispatcher and hands back what it
 * published. Much of the text is built in loops, so the expected line numbers and counts follow
 * from the loop bounds and must change with them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "InferenceFixtures.h"
#include "TestSupport.h"
#include "core/document/Data.h"
#include "core/layout/Dates.h"
#include "core/layout/Inference.h"
#include "core/layout/Layout.h"
#include "core/layout/Timestamp.h"
#include "core/records/EntryParser.h"

namespace {

// The file's last change: year-less times are of 2026, or of 2025 when later than this.
const double REFERENCE = *readShortDate("2026-12-31") + 12 * 3600;

// A failed open is reported here without ending the test, and the null pointer is still returned.
// Callers therefore assert on the result before they use it.
std::shared_ptr<File> openText(const TempFile& temp) {
    auto file = File::open(temp.path());
    EXPECT_TRUE(file);
    return file;
}

// Each fixture pairs a text with the lines expected from it. Detection sees the whole file, then
// the one layout it chose has to read every listed line, so a layout that fits just part of a
// fixture fails on the rest.
TEST(LayoutInference, EachToolsDefaultOutputReadsWithoutAFlag) {
    for (const inferfixture::Fixture& fixture : inferfixture::fixtures()) {
        SCOPED_TRACE(fixture.name);
        TempFile temp(fixture.text);
        const auto file = openText(temp);
        ASSERT_TRUE(file);
        const Layout layout = detectLayout(file->lines(), REFERENCE);
        SCOPED_TRACE("Layout: " + layout.name());
        TextArena arena;
        // The file may have more lines than the fixture lists, and those extra ones go unchecked.
        // Fewer would make the loop below index past the end, so that case stops the test.
        ASSERT_GE(file->lines().size(), fixture.lines.size());
        for (size_t i = 0; i < fixture.lines.size(); ++i) {
            SCOPED_TRACE("line " + std::to_string(i));
            const inferfixture::Line& want = fixture.lines[i];
            EntryFields f;
            const LineKind kind = layout.classify(file->lines()[i], f, arena);
            const char got = kind == LineKind::entry       ? 'E'
                             : kind == LineKind::discarded ? 'D'
                                                           : 'C';
            EXPECT_EQ(got, want.kind);
            // A continuation has no fields to compare, and after a wrong kind the field checks
            // would only repeat the failure. Discarded lines do go on: their level, thread,
            // process, message and time must be read as well as an entry's.
            if (want.kind == 'C' || got != want.kind) {
                continue;
            }
            EXPECT_EQ(f.level, want.level);
            EXPECT_EQ(f.thread, want.thread);
            EXPECT_EQ(f.process, want.process);
            EXPECT_EQ(f.message, want.message);
            const auto time = readIsoTimestamp(want.time);
            ASSERT_TRUE(time) << want.time;
            EXPECT_DOUBLE_EQ(f.time, *time);
            // The day scan dates the line on the day of its time.
            EXPECT_EQ(layout.dayOf(file->lines()[i]), utcDayOf(*time));
        }
    }
}

}  // namespace

namespace {

// What a load published, taken out while its Data still exists. The tests read it after that Data
// has been destroyed.
struct Loaded {
    std::vector<Log> logs;
    std::string layout;
    Data::LoadResult result;
    std::vector<std::string> diagnostics;
};

// loadFile leaves its work with the dispatcher, and drain runs it until nothing is left, so the
// results are final when they are copied. Day 0 is 1970-01-01, earlier than the lines these tests
// load.
Loaded load(const std::string& content) {
    ManualDispatcher dispatcher;
    DiagnosticCapture diagnostics;
    TempFile file(content);
    Loaded out;
    {
        // The inner block ends the Data before the dispatcher, the capture and the temporary file
        // it works with. The diagnostics are collected after that, so messages written during its
        // destruction would be included.
        Data data;
        data.loadFile(file.path(), EquatableDate{0});
        dispatcher.drain();
        out.logs = data.logArray();
        out.layout = data.layout().name();
        out.result = data.loadResult();
    }
    out.diagnostics = diagnostics.lines();
    return out;
}

TEST(LayoutInference, SpringBootWithAnApplicationNameGivesOneRecordPerKind) {
    // The spring preset would take "[demo]" for the thread and the thread for the logger's
    // start: one record per thread.
    std::string log;
    // The digit k completes the seconds, 40 to 45, so the loop can't go past 10 without breaking
    // the stamp. The threads cycle through exec-0, exec-1 and exec-2, which gives a wrong split by
    // thread something to show up in.
    for (int k = 0; k < 6; ++k) {
        log += "2024-01-15T10:30:4" + std::to_string(k) + ".000Z ERROR 4242 --- [demo] [exec-" +
               std::to_string(k % 3) + "] c.e.Orders : Order " + std::to_string(k) + " failed\n";
        log += "java.lang.IllegalStateException: order " + std::to_string(k) + "\n";
    }
    const Loaded got = load(log);
    EXPECT_THAT(got.layout, ::testing::StartsWith("inferred "));
    ASSERT_EQ(got.logs.size(), 1u);
    const Log& orders = got.logs[0];
    EXPECT_EQ(orders.title, Log::Title::ERROR);
    EXPECT_EQ(orders.process, "c.e.Orders");
    EXPECT_EQ(orders.text, "Order 0 failed");
    EXPECT_EQ(orders.lineNum, (std::vector<int64_t>{0, 2, 4, 6, 8, 10}));
    EXPECT_EQ(orders.threadAtLine[1], "exec-1");
    EXPECT_EQ(orders.traceAtLine[1], "Order 1 failed\njava.lang.IllegalStateException: order 1");
    EXPECT_EQ(orders.dateAtLine[5], *readIsoTimestamp("2024-01-15T10:30:45Z"));
}

// The lines before the real log come to 2 + 400 + 1 + 600 = 1003, and 400 of them are dated in a
// consistent layout. A detection that looked at the first thousand lines alone would settle on the
// wrapper's layout; the 3000 lines at the end have to win.
TEST(LayoutInference, ABannerAThreadDumpAndAWrapperScriptAtTheStartDoNotDecide) {
    std::string log = "=====================================\n  MyService 1.2.3 starting\n";
    // 400 lines of a wrapper script in a layout of its own.
    for (int k = 0; k < 400; ++k) {
        log += "INFO  | jvm 1    | 2024/01/15 10:00:00 | wrapper line " + std::to_string(k) + "\n";
    }
    log += "Full thread dump OpenJDK 64-Bit Server VM:\n";
    for (int k = 0; k < 300; ++k) {
        log += "\"worker-" + std::to_string(k) +
               "\" #12 prio=5 os_prio=0 tid=0x1 waiting\n"
               "   java.lang.Thread.State: WAITING (parking)\n";
    }
    // The seconds run from 10 to 59 and start over, so they keep two digits and the stamp its
    // fixed width. Every tenth line is a WARN, which puts two different level words in that
    // column.
    for (int k = 0; k < 3000; ++k) {
        log += "081109 2036" + std::to_string(10 + k % 50) + " 148 " +
               (k % 10 == 0 ? "WARN" : "INFO") + " dfs.DataNode$PacketResponder: Packet " +
               std::to_string(k) + " done\n";
    }
    TempFile temp(log);
    const auto file = File::open(temp.path());
    ASSERT_TRUE(file);
    const Layout layout = detectLayout(file->lines(), REFERENCE);
    EXPECT_EQ(layout.name(), "inferred %d{yyMMdd HHmmss} %X %p %c: %m");
}

TEST(LayoutInference, TheDefaultLayoutAndThePresetsAreStillFoundByName) {
    // A file in the default layout whose other lines another layout would read too.
    const Loaded got = load(
        "2026-12-20 14:03:59,120 [ERROR] [main] [Orders] - Disk 3 full\n"
        "2026-12-20 14:04:00,000 [WARN] [main] [Orders] - Slow\n");
    EXPECT_EQ(got.layout, "default");
    // The lines differ in level and in text, so they stay two records. The process is read without
    // its brackets.
    ASSERT_EQ(got.logs.size(), 2u);
    EXPECT_EQ(got.logs[0].process, "Orders");
}

// Calls inferPattern directly, because detectLayout would still answer with a named layout when
// nothing fits. The sample has numbers, JSON and brackets but no time; the 20-digit number must
// not pass for a count of seconds or milliseconds since 1970.
TEST(LayoutInference, NothingIsInferredFromLinesWithoutATime) {
    const std::vector<std::string_view> sample = {
        "just text", "more text 12", "{\"a\": 1}", "", "[x] [y]", "12345678901234567890"};
    EXPECT_FALSE(inferPattern(sample, REFERENCE));
}

}  // namespace

namespace {

TEST(LayoutInference, LinesOfAnotherLayoutAreEntriesOfTheirOwn) {
    // A service's log4j lines, and between them the lines its launcher writes in its own
    // layout: those are entries, not the traces of the entry before them.
    std::string log;
    for (int k = 0; k < 8; ++k) {
        log += "2024-01-15 10:30:4" + std::to_string(k) + ",000 ERROR [main] c.e.Orders - Order " +
               std::to_string(k) + " failed\n";
        log += "\tat c.e.Orders.run(Orders.java:" + std::to_string(k) + ")\n";
        if (k % 2 == 0) {
            log += "[2024-01-15 10:31:0" + std::to_string(k) + " +0000] [77] [WARNING] Worker " +
                   std::to_string(k) + " is slow\n";
        }
    }
    const Loaded got = load(log);
    EXPECT_EQ(got.layout, "log4j");
    ASSERT_EQ(got.logs.size(), 2u);
    const Log& orders = got.logs[0];
    EXPECT_EQ(orders.lineNum.size(), 8u);
    EXPECT_EQ(orders.traceAtLine[0], "Order 0 failed\n\tat c.e.Orders.run(Orders.java:0)");
    const Log& worker = got.logs[1];
    EXPECT_EQ(worker.title, Log::Title::WARN);
    EXPECT_EQ(worker.text, "Worker 0 is slow");
    // An even k writes three lines and an odd k two, so each pair takes five. The launcher's line
    // is the third of its pair, at 2, 7, 12 and 17. Its second entry comes from k = 2, hence the
    // time 10:31:02 below.
    EXPECT_EQ(worker.lineNum, (std::vector<int64_t>{2, 7, 12, 17}));
    EXPECT_EQ(worker.dateAtLine[1], *readIsoTimestamp("2024-01-15T10:31:02Z"));
}

// Both kinds have six lines, yet the file's layout is still named jsonl. The plain lines have
// neither thread nor logger and must form a record of their own; the first JSON entry's trace is
// its message alone, so the plain line after it was not appended.
TEST(LayoutInference, TheJvmsPlainLinesBetweenJsonLines) {
    std::string log;
    for (int k = 0; k < 6; ++k) {
        log += "{\"@timestamp\":\"2024-01-15T10:30:4" + std::to_string(k) +
               ".000Z\",\"level\":\"ERROR\",\"logger_name\":\"db\",\"message\":\"Pool " +
               std::to_string(k) + " empty\"}\n";
        log += "2024-01-15 10:31:0" + std::to_string(k) + " ERROR GC overhead limit " +
               std::to_string(k) + "\n";
    }
    const Loaded got = load(log);
    EXPECT_EQ(got.layout, "jsonl");
    ASSERT_EQ(got.logs.size(), 2u);
    EXPECT_EQ(got.logs[0].lineNum.size(), 6u);
    EXPECT_EQ(got.logs[0].traceAtLine[0], "Pool 0 empty");
    EXPECT_EQ(got.logs[1].text, "GC overhead limit 0");
    EXPECT_EQ(got.logs[1].lineNum.size(), 6u);
}

}  // namespace

namespace {

TEST(LayoutInference, AFileOfMixedGarbageReadsWhatItCanAndCountsTheRest) {
    static constexpr char GARBAGE[] = "\x00\x01\xff\xfe\x7f garbage \x1b[31m";
    std::string log;
    for (int k = 0; k < 20; ++k) {
        log += "081109 2036" + std::to_string(10 + k) + " 148 WARN dfs.DataNode: Block " +
               std::to_string(k) + " lost\n";
        // Over 20 rounds each of the first three cases occurs four times. Only the cut line of
        // case 1 starts with a date, so the diagnostic expected below counts 4 lines and not 12.
        // None of the stray lines may split or end the record of 20 entries.
        switch (k % 5) {
            case 0:
                // Sized from the array: the text holds a NUL byte.
                log += std::string(GARBAGE, sizeof GARBAGE - 1) + "\n";
                break;
            case 1:
                log += "081109 203620 148\n";  // cut after its pid
                break;
            case 2:
                log += "][ ][ ::: ---- <<>> \"\"\n";
                break;
            default:
                break;
        }
    }
    const Loaded got = load(log);
    EXPECT_EQ(got.layout, "inferred %d{yyMMdd HHmmss} %X %p %c: %m");
    ASSERT_EQ(got.logs.size(), 1u);
    EXPECT_EQ(got.logs[0].lineNum.size(), 20u);
    EXPECT_THAT(got.diagnostics, ::testing::Contains("Dated lines that could not be read: 4"));
}

}  // namespace

namespace {

// The December lines at index 1 and 5 are the same text but belong to different years, and so do
// the January lines at 2 and 6. The text alone can't give the year, so dayOf is passed the file's
// own line views and not copies of their text.
TEST(LayoutInference, AYearlessTimeStepsBackAYearWhereTheMonthsRunBackwards) {
    // Two years and a bit of syslog, last changed in February 2027: each December is of the
    // year before the January after it; a line a little out of order is not a new year.
    std::string log;
    const char* months[] = {"Nov", "Dec", "Jan", "Mar", "Jun", "Dec", "Jan", "Feb"};
    for (const char* month : months) {
        log += std::string(month) + " 14 10:00:00 host app[1]: tick\n";
    }
    log += "Jan 31 23:59:59 host app[1]: late\n";
    log += "Feb  2 09:00:00 host app[1]: last\n";
    TempFile temp(log);
    const auto file = File::open(temp.path());
    ASSERT_TRUE(file);
    const Layout layout = detectLayout(file->lines(), *readIsoTimestamp("2027-02-03T00:00:00Z"));
    ASSERT_TRUE(layout.isInferred()) << layout.name();
    // Read from the end: Feb 2 and Jan 31 are of 2027. Going back from Jan 31 to Feb 14 is one
    // month forward, too little for a new year, so that line stays in 2027 too. From January back
    // to December is a large jump, which gives 2026, and the next such jump gives 2025.
    const char* expected[] = {"2025-11-14", "2025-12-14", "2026-01-14", "2026-03-14", "2026-06-14",
                              "2026-12-14", "2027-01-14", "2027-02-14", "2027-01-31", "2027-02-02"};
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(layout.dayOf(file->lines()[i]), readShortDate(expected[i]));
    }
}

}  // namespace
