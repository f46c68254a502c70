// The headless report's output and exit paths: its last diagnostic, write failures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
namespace fs = std::filesystem;

const std::string SAMPLE = std::string(FIXTURES_DIR) + "/../../samples/sample.log";

// Returns the lowest CPU in this process's affinity mask. CPU 0 may be outside it, for instance in
// a container, and pinning a child there would fail. Falls back to 0 when the mask can't be read.
int firstAllowedCpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set)) {
                return cpu;
            }
        }
    }
    return 0;
}

// The run that hands over the records prints its end after the loop has them; on one CPU the
// exit used to come first in most runs.
TEST(ReportOutput, EveryRunPrintsTheEndOfItsLastBackgroundTask) {
    ChildOptions options;
    options.cpu = firstAllowedCpu();
    // The order of the two threads is up to the scheduler, so a single run could pass by luck.
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const ChildResult r = runChild({QUORVANE_BINARY, "--report", SAMPLE}, options);
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        // The line breaks on both sides require a whole line of its own, not text run together
        // with another message.
        EXPECT_THAT(r.err, HasSubstr("\nEnd of BG task for loadLogs()\n"));
        EXPECT_THAT(r.err, HasSubstr("\nLoad logs result, lines: "));
    }
}

// A log of distinct errors whose report is far larger than a pipe holds.
class LargeReportLog {
  public:
    LargeReportLog() {
        path_ = (fs::temp_directory_path() /
                 ("qv-report-output-" + std::to_string(::getpid()) + ".log"))
                    .string();
        std::ofstream out(path_, std::ios::binary);
        // Three letters tell 26 * 26 * 26 = 17576 events apart: k = 0 gives "aaa", k = 27 gives
        // "bba", and k = 17576 starts again at "aaa". The last 2424 lines therefore repeat earlier
        // events. Letters are used because messages that differ only in a number can share a
        // record, as "Disk 3 full" and "Disk 12 full" do in the triage tests.
        for (int k = 0; k < 20000; ++k) {
            out << "2026-03-04 10:00:00,000 [ERROR] [main] [Worker] - event "
                << static_cast<char>('a' + k % 26) << static_cast<char>('a' + k / 26 % 26)
                << static_cast<char>('a' + k / 676 % 26) << " failed\n";
        }
    }
    ~LargeReportLog() { fs::remove(path_); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

TEST(ReportOutput, AWriteThatFailsIsReportedAndTheExitCodeIsOne) {
    LargeReportLog log;
    struct Case {
        const char* name;
        std::function<void(ChildOptions&)> setUp;
        std::string message;
    };
    const Case cases[] = {
        {"a full disk", [](ChildOptions& o) { o.outputPath = "/dev/full"; },
         "quorvane: cannot write output: No space left on device\n"},
        {"a closed standard output", [](ChildOptions& o) { o.closeOutput = true; },
         "quorvane: cannot write output: Bad file descriptor\n"},
    };
    const std::vector<std::string> commands[] = {
        {QUORVANE_BINARY, "--report", log.path()},
        {QUORVANE_BINARY, "--report", "--json", log.path()},
        {QUORVANE_BINARY, "--help"},
        {QUORVANE_BINARY, "--version"},
    };
    for (const std::vector<std::string>& args : commands) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (" of " + ::testing::PrintToString(args)));
            ChildOptions options;
            c.setUp(options);
            const ChildResult r = runChild(args, options);
            ASSERT_FALSE(r.timedOut || r.signal) << describe(r);
            EXPECT_EQ(r.exitCode, 1) << describe(r);
            EXPECT_THAT(r.err, HasSubstr(c.message));
            // Said once.
            EXPECT_EQ(r.err.find("cannot write output"), r.err.rfind("cannot write output"));
        }
    }
}

// `quorvane --report FILE | head -c 100`: the reader is done, which is not an error to
// report, but the report did not write all it had.
TEST(ReportOutput, APipeClosedEarlyEndsTheReportQuietlyAndNotWithSuccess) {
    LargeReportLog log;
    for (const bool ignored : {false, true}) {
        SCOPED_TRACE(ignored ? "SIGPIPE ignored" : "SIGPIPE as it comes");
        ChildOptions options;
        options.closeOutputAfter = 100;
        options.ignoreSigpipe = ignored;
        const ChildResult r = runChild({QUORVANE_BINARY, "--report", log.path()}, options);
        ASSERT_FALSE(r.timedOut) << describe(r);
        if (ignored) {
            EXPECT_EQ(r.signal, 0) << describe(r);
            EXPECT_EQ(r.exitCode, 1) << describe(r);
        } else {
            EXPECT_EQ(r.signal, SIGPIPE) << describe(r);
        }
        EXPECT_THAT(r.err, Not(HasSubstr("cannot write output")));
        EXPECT_THAT(r.err, HasSubstr("Load logs result, lines: 20001, logs: 17576"));
    }
}

// The whole way from the file to the terminal: nothing of a hostile line acts on the screen.
TEST(ReportOutput, TheTextReportSendsNoControlSequenceToTheTerminal) {
    const std::string path =
        (fs::temp_directory_path() / ("qv-hostile-" + std::to_string(::getpid()) + ".log"))
            .string();
    {
        std::ofstream out(path, std::ios::binary);
        out << "2026-03-04 10:00:00,000 [ERROR] [main] [Gate\x1b[1m] - \x1b]0;owned\x07"
               "\x1b[2J\x1b[3Jwiped\r\n"
               "2026-03-04 10:00:01,000 [WARN] [main] [Worker] - \x9b"
               "31m\xc2\x9d"
               "0;t\x9c red\x7f\x08\x08\n";
    }
    const ChildResult r = runChild({QUORVANE_BINARY, "--report", path});
    fs::remove(path);
    ASSERT_EQ(r.exitCode, 0) << describe(r);
    // ANSI escape sequences are taken off the lines before they are read; other controls
    // are shown as escapes.
    EXPECT_THAT(r.out, HasSubstr("1x ERROR Gate wiped | "));
    EXPECT_THAT(r.out,
                HasSubstr("1x WARN Worker \\u009b31m\\u009d0;t\\u009c red\\x7f\\x08\\x08 | "));
    for (size_t i = 0; i < r.out.size(); ++i) {
        const auto c = static_cast<unsigned char>(r.out[i]);
        EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7F) << "byte " << int(c) << " at " << i;
        EXPECT_FALSE(c == 0xC2 && i + 1 < r.out.size() &&
                     static_cast<unsigned char>(r.out[i + 1]) <= 0x9F)
            << "a C1 control at " << i;
    }
}

}  // namespace
