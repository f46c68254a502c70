// The report's triage options through the real program: a time range trims every record to
// its occurrences inside it, exclude terms and patterns filter as in the window, the JSON
// says what was kept, and a bad value is named in one line with exit code 2.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "JsonReader.h"

namespace {

namespace fs = std::filesystem;

// Every expected value below is worked out from these six lines. The two Disk entries differ only
// in their number and become one record; the tab-led line is the first one's trace. Lines count
// from 0, trace included, so Disk stands at 0 and 3, Gate at 4 and dead at 5. The INFO entry
// appears in no expected report. Adding or moving a line shifts the ids and line numbers the JSON
// test checks.
const std::string SAMPLE =
    "2021-03-04 10:00:00,000 [ERROR] [main] [Worker] - Disk 3 full\n"
    "\tat quoted frame\n"
    "2021-03-04 10:00:01,250 [INFO] [main] [Worker] - started\n"
    "2021-03-05 09:30:00,000 [ERROR] [io-7] [Worker] - Disk 12 full\n"
    "2021-03-05 09:31:00,000 [WARN] [main] [Gate] - slow response\n"
    "2021-03-05 09:32:00,000 [FATAL] [main] [Worker] - dead\n";

// A record with several occurrences shows its first and last time, one with a single occurrence
// just that time. A narrow no-break space, U+202F, stands before AM, so an ordinary space here
// would not match.
const std::string DISK_BOTH =
    "2x ERROR Worker Disk 3 full | March 4, 2021 at 10:00\u202fAM - March 5, 2021 at 9:30\u202fAM";
const std::string DISK_FIRST = "1x ERROR Worker Disk 3 full | March 4, 2021 at 10:00\u202fAM";
// The occurrence left is "Disk 12 full", yet the line reads "Disk 3": a record keeps the message
// of its first occurrence even when the range drops that one.
const std::string DISK_SECOND = "1x ERROR Worker Disk 3 full | March 5, 2021 at 9:30\u202fAM";
const std::string SLOW = "1x WARN Gate slow response | March 5, 2021 at 9:31\u202fAM";
const std::string DEAD = "1x FATAL Worker dead | March 5, 2021 at 9:32\u202fAM";

class ReportTriage : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time off each other's file.
        path_ = (fs::temp_directory_path() /
                 ("qv-report-triage-" + std::to_string(::getpid()) + ".log"))
                    .string();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before a child reads it.
        std::ofstream(path_, std::ios::binary) << SAMPLE;
    }
    // Runs after a failed ASSERT too, so the file does not stay behind.
    void TearDown() override { fs::remove(path_); }

    // The report of the whole sample with these options.
    ChildResult report(const std::vector<std::string>& options) const {
        // The load starts on the sample's first day, so both days are read and whatever is missing
        // from a report was taken out by the options under test.
        std::vector<std::string> args{QUORVANE_BINARY, "--report", "--from", "2021-03-04"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back(path_);
        ChildOptions child;
        child.watchdog = std::chrono::seconds(60);
        return runChild(args, child);
    }

    std::string path_;
};

// Ends each line with a line break. An empty list gives an empty string, which is what a text
// report with no records left must print.
std::string lines(const std::vector<std::string>& each) {
    std::string text;
    for (const std::string& line : each) {
        text += line + "\n";
    }
    return text;
}

TEST_F(ReportTriage, OptionsNarrowTheRecordsAndTheirOccurrences) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> lines;
    };
    // The expected lines are in output order. The range's upper end is open: until 09:31 keeps
    // Disk's 9:30 but drops Gate at exactly 9:31. Excluding "12" removes nothing, as the record's
    // message says "Disk 3", while the pattern "Disk 1\d" finds the later occurrence once traces
    // are searched. Sorting by last puts the latest first: 9:32, 9:31, 9:30. From March 5 on each
    // count is 1, so sorting by count leaves the order of first sight.
    const Case cases[] = {
        {{}, {DISK_BOTH, SLOW, DEAD}},
        // Occurrences outside [since, until) leave their record; a record with none left goes.
        {{"--since", "2021-03-05"}, {DISK_SECOND, SLOW, DEAD}},
        {{"--since", "2021-03-04T10:00:00.001"}, {DISK_SECOND, SLOW, DEAD}},
        {{"--until", "2021-03-05"}, {DISK_FIRST}},
        {{"--until", "2021-03-05T09:31"}, {DISK_BOTH}},
        {{"--since", "2021-03-05T09:31", "--until", "2021-03-05T09:32"}, {SLOW}},
        {{"--since", "2021-03-05T09:32:00.000Z"}, {DEAD}},
        {{"--since", "2030-01-01"}, {}},
        // The traces searched are those of the kept occurrences only.
        {{"--traces", "--search", "quoted"}, {DISK_BOTH}},
        {{"--traces", "--search", "quoted", "--since", "2021-03-05"}, {}},
        // Exclude terms: process or message, the search's case rule, repeatable, commas.
        {{"--exclude", "worker"}, {SLOW}},
        {{"--exclude", "DISK", "--exclude", "dead"}, {SLOW}},
        {{"--exclude", "disk, slow"}, {DEAD}},
        {{"--exclude", "DEAD", "--case-sensitive"}, {DISK_BOTH, SLOW, DEAD}},
        {{"--exclude", "12"}, {DISK_BOTH, SLOW, DEAD}},
        {{"--search", "worker", "--exclude", "disk"}, {DEAD}},
        // Patterns.
        {{"--regex", "--search", "^d(isk|ead)"}, {DISK_BOTH, DEAD}},
        {{"--regex", "--search", "^D", "--case-sensitive"}, {DISK_BOTH}},
        {{"--regex", "--search", "Disk 1\\d", "--traces"}, {DISK_BOTH}},
        {{"--search", "^d(isk|ead)"}, {}},
        {{"--regex", "--search", "s.*w", "--exclude", "gate", "--until", "2021-03-05"}, {}},
        // Orders: ties keep the order of first sight.
        {{"--sort", "first"}, {DISK_BOTH, SLOW, DEAD}},
        {{"--sort", "last"}, {DEAD, SLOW, DISK_BOTH}},
        {{"--sort", "level"}, {DEAD, DISK_BOTH, SLOW}},
        {{"--sort", "count", "--exclude", "disk"}, {SLOW, DEAD}},
        {{"--sort=count", "--since", "2021-03-05"}, {DISK_SECOND, SLOW, DEAD}},
        {{"--sort", "last", "--until", "2021-03-05"}, {DISK_FIRST}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const ChildResult r = report(c.options);
        // A failed run ends the whole test, while a wrong report below still lets the remaining
        // cases run.
        ASSERT_EQ(r.exitCode, 0) << describe(r);
        EXPECT_EQ(r.out, lines(c.lines));
    }
}

TEST_F(ReportTriage, AnUnknownOrderIsNamed) {
    const ChildResult r = report({"--sort", "newest"});
    EXPECT_EQ(r.exitCode, 2);
    // Just the part naming the value and its option is compared; the rest of the message is left
    // open.
    EXPECT_NE(r.err.find("invalid order 'newest' for '--sort'"), std::string::npos) << r.err;
}

TEST_F(ReportTriage, JsonSaysWhatWasKeptAndIdsStay) {
    const ChildResult whole = report({"--json", "--since", "2021-03-05"});
    ASSERT_EQ(whole.exitCode, 0) << describe(whole);
    std::string error;
    const std::optional<Json> json = JsonReader::read(whole.out, &error);
    ASSERT_TRUE(json) << error;
    // The load's own numbers do not change with the range.
    EXPECT_EQ((*json)["logs"].integer(), 3);
    // Refers into the parsed document, which must outlive the stream comparison at the end of this
    // test.
    const Json& records = (*json)["records"];
    ASSERT_EQ(records.items.size(), 3u);
    const Json& disk = records[0];
    // The id of the whole record, though its first occurrence is left out.
    EXPECT_EQ(disk["id"].integer(), 0);
    EXPECT_EQ(disk["count"].integer(), 1);
    EXPECT_EQ(disk["first"].text, "2021-03-05T09:30:00.000Z");
    EXPECT_EQ(disk["last"].text, "2021-03-05T09:30:00.000Z");
    ASSERT_EQ(disk["occurrences"].items.size(), 1u);
    EXPECT_EQ(disk["occurrences"][0]["line"].integer(), 3);
    // In this sample an id equals the line of the record's first occurrence: 0, 4 and 5.
    EXPECT_EQ(records[1]["id"].integer(), 4);
    EXPECT_EQ(records[2]["id"].integer(), 5);

    const ChildResult all = report({"--json"});
    ASSERT_EQ(all.exitCode, 0) << describe(all);
    // Taken as a copy because the parsed document is a temporary that ends with this statement; a
    // reference into it would dangle.
    const Json first = (*JsonReader::read(all.out))["records"][0];
    EXPECT_EQ(first["count"].integer(), 2);
    EXPECT_EQ(first["first"].text, "2021-03-04T10:00:00.000Z");
    EXPECT_EQ(first["last"].text, "2021-03-05T09:30:00.000Z");

    // JSON Lines: the same records, one object a line, and nothing else.
    const ChildResult stream = report({"--json", "--ndjson", "--since", "2021-03-05"});
    ASSERT_EQ(stream.exitCode, 0) << describe(stream);
    std::istringstream in(stream.out);
    std::string line;
    size_t k = 0;
    while (std::getline(in, line)) {
        const std::optional<Json> record = JsonReader::read(line, &error);
        ASSERT_TRUE(record) << error << ": " << line;
        // Keeps records[k] within bounds should the stream hold more lines than the array.
        ASSERT_LT(k, records.items.size());
        EXPECT_EQ((*record)["id"].integer(), records[k]["id"].integer());
        EXPECT_EQ((*record)["count"].integer(), records[k]["count"].integer());
        EXPECT_EQ((*record)["occurrences"].items.size(), records[k]["occurrences"].items.size());
        ++k;
    }
    // The loop alone would accept a stream that stops early.
    EXPECT_EQ(k, 3u);
    // Checked apart because getline also accepts a last line without its line break.
    EXPECT_EQ(stream.out.back(), '\n');
    // With no records left, not even an empty line is written.
    EXPECT_EQ(report({"--json", "--ndjson", "--since", "2030-01-01"}).out, "");
}

TEST_F(ReportTriage, BadValuesNameTheirOption) {
    struct Case {
        std::vector<std::string> options;
        std::string reason;
    };
    // Shared ending of the messages for times that cannot be read.
    const std::string expected =
        " (expected YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS[.mmm]], now, today, yesterday or an age "
        "such as 2h)";
    // A space in place of the T, hour 24 and the unit y are all refused. Equal ends are refused as
    // well, since the range would hold nothing, and the order in which the two options are given
    // makes no difference. An exclude value of just commas and blanks counts as empty.
    const Case cases[] = {
        {{"--since", "the day before"}, "invalid time 'the day before' for '--since'" + expected},
        {{"--since", "-2h"}, "invalid time '-2h' for '--since'" + expected},
        {{"--since", "2y"}, "invalid time '2y' for '--since'" + expected},
        {{"--until", "2021-03-04 10:00"},
         "invalid time '2021-03-04 10:00' for '--until'" + expected},
        {{"--until", "2021-03-04T24:00"},
         "invalid time '2021-03-04T24:00' for '--until'" + expected},
        {{"--since", ""}, "invalid time '' for '--since'" + expected},
        {{"--since", "2021-03-05", "--until", "2021-03-05"},
         "'--until' must be later than '--since'"},
        {{"--until", "2021-03-04", "--since", "2021-03-05"},
         "'--until' must be later than '--since'"},
        {{"--exclude", ""}, "empty text '' for '--exclude'"},
        {{"--exclude", " , "}, "empty text ' , ' for '--exclude'"},
        {{"--regex", "--search", "(disk"},
         "invalid regular expression '(disk' for '--search': missing ): (disk"},
        {{"--search", "a{2,1}", "--regex"},
         "invalid regular expression 'a{2,1}' for '--search': invalid repetition size: {2,1}"},
        {{"--ndjson"}, "'--ndjson' needs --json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.options));
        const ChildResult r = report(c.options);
        EXPECT_EQ(r.exitCode, 2);
        // The whole error output is compared, so a second line would fail as well.
        EXPECT_EQ(r.err, "quorvane: " + c.reason + "; see 'quorvane --help'\n");
        EXPECT_EQ(r.out, "");
    }
    // Without --report they are refused like the other report options.
    for (const char* option : {"--since", "--until", "--exclude"}) {
        ChildOptions child;
        // The value is a valid date, so the refusal can come only from the absent --report.
        const ChildResult r = runChild({QUORVANE_BINARY, option, "2021-03-04", path_}, child);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.err, "quorvane: '" + std::string(option) +
                             "' needs --report; see 'quorvane --help'\n");
    }
}

}  // namespace
