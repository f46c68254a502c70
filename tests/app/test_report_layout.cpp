/*
 * Runs the program on small logs and checks which line layout it uses, whether found by itself or
 * given with --layout. A test writes its text through LogFile, starts the child, mostly through
 * report(), and checks the exit code and both output streams. Exit code 0 goes with a report, 3
 * with a layout that matches no line and 2 with a layout that cannot be used. The child opens the
 * log by its path, so the LogFile has to stay alive until the run is over.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ChildProcess.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

struct LogFile {
    explicit LogFile(const std::string& content) {
        path = (std::filesystem::temp_directory_path() /
                ("qv-layout-log-" + std::to_string(::getpid()) + "-" + std::to_string(++counter)))
                   .string();
        // The temporary stream closes at the end of the statement, so the child finds the whole
        // content.
        std::ofstream(path, std::ios::binary) << content;
    }
    ~LogFile() { std::filesystem::remove(path); }
    std::string path;
    static inline int counter = 0;
};

// Takes the arguments by value because it puts the binary and --report in front of them.
ChildResult report(std::vector<std::string> args) {
    args.insert(args.begin(), {QUORVANE_BINARY, "--report"});
    return runChild(args);
}

// Python's level names differ from the report's: WARNING comes out as WARN and CRITICAL as FATAL.
// The INFO line is there to be left out.
const std::string PYTHON =
    "2026-12-20 14:03:59,120 - orders - WARNING - Order 12 is late\n"
    "2026-12-20 14:04:00,000 - orders - CRITICAL - Out of stock\n"
    "2026-12-20 14:04:01,000 - orders - INFO - fine\n";

TEST(ReportLayout, TheLayoutIsFoundOrForcedAndNamedAfterTheDayCount) {
    LogFile log(PYTHON);
    const ChildResult found = report({log.path});
    ASSERT_EQ(found.exitCode, 0) << found.err;
    EXPECT_THAT(found.out, HasSubstr("1x WARN orders Order 12 is late | December 20, 2026"));
    EXPECT_THAT(found.out, HasSubstr("\n1x FATAL orders Out of stock | December 20, 2026"));
    EXPECT_THAT(found.out, Not(HasSubstr("fine")));
    // Three log lines and the empty one after the last newline make 4. The layout's name must
    // follow directly after this count.
    EXPECT_THAT(found.err, HasSubstr("Load dates result, lines: 4, dates: 1\nLayout: python\n"));

    // Forced to the default layout, the same file has no entry, and the report says so.
    const ChildResult forced = report({"--layout", "default", log.path});
    EXPECT_EQ(forced.exitCode, 3) << forced.err;
    EXPECT_EQ(forced.out, "");
    EXPECT_THAT(forced.err, HasSubstr("Layout: default\n"));
    EXPECT_THAT(forced.err, HasSubstr("No line matched the layout default; lines look like:\n"
                                      "2026-12-20 14:03:59,120 - orders - WARNING - Order 12 "
                                      "is late\n"));

    // A pattern written out by hand reads the same file, still maps CRITICAL to FATAL, and is
    // named by its own text.
    const ChildResult custom = report({"--layout", "%d - %c - %p - %m", "--json", log.path});
    ASSERT_EQ(custom.exitCode, 0) << custom.err;
    EXPECT_THAT(custom.out, HasSubstr("\"title\": \"FATAL\""));
    EXPECT_THAT(custom.err, HasSubstr("Layout: %d - %c - %p - %m\n"));
}

TEST(ReportLayout, AnInferredLayoutIsNamedWithItsPattern) {
    LogFile log(
        "2026/12/20 14:03:59 [error] 812#812: *3 open() \"/srv/x\" failed\n"
        "2026/12/20 14:04:00 [warn] 812#812: *4 upstream is slow\n"
        "2026/12/20 14:04:01 [notice] 812#812: signal process started\n");
    const ChildResult r = report({log.path});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // In the inferred pattern %X takes "812#812", which keeps it out of the message.
    EXPECT_THAT(r.err, HasSubstr("Load dates result, lines: 4, dates: 1\n"
                                 "Layout: inferred %d{yyyy/MM/dd HH:mm:ss} [%p] %X: %m\n"));
    // The two spaces after ERROR are intended: the pattern has no %c, so the process between them
    // is empty.
    EXPECT_THAT(r.out, HasSubstr("1x ERROR  *3 open() \"/srv/x\" failed | December 20, 2026"));
    EXPECT_THAT(r.out, HasSubstr("1x WARN  *4 upstream is slow"));
}

TEST(ReportLayout, TheDefaultLayoutFoundByItselfPrintsNoLayoutLine) {
    LogFile log("2021-03-04 10:00:00,000 [ERROR] [main] [Worker] - Disk 3 full\n");
    const ChildResult r = report({log.path});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_THAT(r.err, Not(HasSubstr("Layout:")));
}

TEST(ReportLayout, ABadLayoutExitsTwoSayingWhy) {
    LogFile log(PYTHON);
    const std::pair<std::string, std::string> cases[] = {
        {"%d %p %x %m", "quorvane: bad layout: unknown conversion %x"},
        {"log5j", "quorvane: bad layout: the pattern has no date (%d)"},
    };
    for (const auto& [layout, message] : cases) {
        SCOPED_TRACE(layout);
        const ChildResult r = report({"--layout", layout, log.path});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_THAT(r.err, HasSubstr(message));
        // The first newline is also the last character, so there is exactly one line. Empty text
        // would pass too, as both sides are then npos, but the message check above fails on it.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
        EXPECT_EQ(r.out, "");
    }
    // The window checks the option before it opens.
    ChildOptions offscreen;
    // Qt's offscreen platform lets the run without --report start where there is no display.
    offscreen.environment = {"QT_QPA_PLATFORM=offscreen"};
    const ChildResult window =
        runChild({QUORVANE_BINARY, "--layout", "%d %p", log.path}, offscreen);
    EXPECT_EQ(window.exitCode, 2);
    EXPECT_THAT(window.err, HasSubstr("quorvane: bad layout: the pattern has no message (%m)"));
}

}  // namespace
