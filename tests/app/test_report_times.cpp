// Times in the report as a shell user reads them: --since and --until parse the days they
// need, take relative times and a zone, the text report can print ISO times, a range that
// ends before it starts is never printed, nothing found is said in one line, --quiet keeps
// standard error for errors, and an error is one line naming the program.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The last day's "slow response" is stamped back in time by its second line.
const std::string LOG =
    "2021-03-04 10:00:00,000 [ERROR] [main] [Worker] - Disk 3 full\n"
    "2021-03-05 09:30:00,000 [ERROR] [io-7] [Worker] - Disk 12 full\n"
    "2021-03-05 08:30:00,000 [WARN] [main] [Gate] - slow response\n"
    "2021-03-05 09:32:00,000 [FATAL] [main] [Worker] - dead\n"
    "2021-03-05 07:00:00,000 [WARN] [main] [Gate] - slow response\n";

#define NNBSP "\u202f"

class ReportTimes : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = (fs::temp_directory_path() /
                 ("qv-report-times-" + std::to_string(::getpid()) + ".log"))
                    .string();
        std::ofstream(path_, std::ios::binary) << LOG;
    }
    void TearDown() override { fs::remove(path_); }

    ChildResult report(const std::vector<std::string>& options,
                       std::vector<std::string> environment = {}) const {
        std::vector<std::string> args{QUORVANE_BINARY, "--report"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(path_);
        ChildOptions child;
        child.watchdog = std::chrono::seconds(60);
        child.environment = std::move(environment);
        return runChild(args, child);
    }

    std::string path_;
};

std::string lines(const std::vector<std::string>& each) {
    std::string text;
    for (const std::string& line : each) {
        text += line + "\n";
    }
    return text;
}

TEST_F(ReportTimes, OptionsGiveTheirRecordsAndTimes) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> environment;
        std::vector<std::string> out;
        std::string errHas;  // a line standard error must hold, or empty
    };
    const std::string slow = "2x WARN Gate slow response | March 5, 2021 at 7:00" NNBSP
                             "AM - March 5, 2021 at 8:30" NNBSP "AM";
    const std::string dead = "1x FATAL Worker dead | March 5, 2021 at 9:32" NNBSP "AM";
    const Case cases[] = {
        // The last day only, its range from the earliest stamp to the latest.
        {{},
         {},
         {"1x ERROR Worker Disk 12 full | March 5, 2021 at 9:30" NNBSP "AM", slow, dead},
         "Times in UTC\n"},
        // --since alone reaches back to its day; --until alone takes the whole file.
        {{"--since", "2021-03-04"},
         {},
         {"2x ERROR Worker Disk 3 full | March 4, 2021 at 10:00" NNBSP
          "AM - March 5, 2021 at 9:30" NNBSP "AM",
          slow, dead},
         ""},
        {{"--until", "2021-03-05"},
         {},
         {"1x ERROR Worker Disk 3 full | March 4, 2021 at 10:00" NNBSP "AM"},
         ""},
        {{"--since", "2021-03-04", "--until", "2021-03-04T12:00", "--time-format", "iso"},
         {},
         {"1x ERROR Worker Disk 3 full | 2021-03-04T10:00:00.000Z"},
         ""},
        // The range's wall clock and the shown times are Berlin's (UTC+1 in March).
        {{"--tz", "Europe/Berlin", "--time-format", "iso", "--since", "2021-03-05T09:31"},
         {},
         {"1x ERROR Worker Disk 12 full | 2021-03-05T10:30:00.000+01:00",
          "1x FATAL Worker dead | 2021-03-05T10:32:00.000+01:00"},
         ""},
        {{"--tz", "local"},
         {"TZ=Asia/Tokyo"},
         {"1x ERROR Worker Disk 12 full | March 5, 2021 at 6:30" NNBSP "PM",
          "2x WARN Gate slow response | March 5, 2021 at 4:00" NNBSP
          "PM - March 5, 2021 at 5:30" NNBSP "PM",
          "1x FATAL Worker dead | March 5, 2021 at 6:32" NNBSP "PM"},
         "Times in Asia/Tokyo\n"},
        // Relative times are counted back from now, which is long after this log.
        {{"--since", "2h"}, {}, {}, "quorvane: no entry since "},
        {{"--since", "yesterday", "--until", "now"}, {}, {}, "quorvane: no entry between "},
        {{"--from", "2030-01-01"}, {}, {}, "quorvane: no entry from 2030-01-01 on\n"},
        {{"--search", "no such words"}, {}, {}, "quorvane: no entry matches the filter\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const ChildResult r = report(c.options, c.environment);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, lines(c.out));
        if (!c.errHas.empty()) {
            EXPECT_THAT(r.err, HasSubstr(c.errHas));
        }
    }
}

TEST_F(ReportTimes, QuietLeavesOnlyTheRecordsAndErrors) {
    const ChildResult quiet = report({"-q", "--since", "2021-03-05T09:32"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.out, "1x FATAL Worker dead | March 5, 2021 at 9:32" NNBSP "AM\n");
    EXPECT_EQ(quiet.err, "");

    const ChildResult loud = report({"--since", "2021-03-05T09:32"});
    EXPECT_THAT(loud.err, HasSubstr("Load logs result"));

    std::vector<std::string> args{QUORVANE_BINARY, "--report", "--quiet", "/nonexistent/x.log"};
    const ChildResult missing = runChild(args, {});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "quorvane: cannot open '/nonexistent/x.log': No such file or directory\n");
}

TEST_F(ReportTimes, BadZonesAndFormatsAreNamed) {
    struct Case {
        std::vector<std::string> options;
        std::string reason;
    };
    const Case cases[] = {
        {{"--tz", "Mars/Olympus"},
         "unknown time zone 'Mars/Olympus' for '--tz' (expected utc, local or a name such as "
         "Europe/Berlin)"},
        {{"--tz", ""}, "unknown time zone '' for '--tz' (expected utc, local or a name such as "
                       "Europe/Berlin)"},
        {{"--time-format", "rfc"},
         "unknown time format 'rfc' for '--time-format' (expected text or iso)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const ChildResult r = report(c.options);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "quorvane: " + c.reason + "; see 'quorvane --help'\n");
    }
}

TEST(ReportHelp, EveryLineFitsEightyColumns) {
    const ChildResult r = runChild({QUORVANE_BINARY, "--help"}, {});
    ASSERT_EQ(r.exitCode, 0);
    size_t start = 0;
    while (start < r.out.size()) {
        const size_t end = r.out.find('\n', start);
        const std::string line = r.out.substr(start, end - start);
        // Counted in characters: the help is ASCII.
        EXPECT_LE(line.size(), 80u) << line;
        start = end == std::string::npos ? r.out.size() : end + 1;
    }
}

}  // namespace
